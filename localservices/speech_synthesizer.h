#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace parlavent::services {

// Speech from text with espeak-ng, encoded to MP3 with LAME. espeak-ng keeps
// global state, so one text is spoken at a time; the encoding of a text runs
// on its own thread while espeak-ng goes on speaking, so the two engines
// share the cores.
class SpeechSynthesizer {
public:
  // Initializes espeak-ng; throws std::runtime_error when it cannot.
  SpeechSynthesizer();
  ~SpeechSynthesizer();
  SpeechSynthesizer(const SpeechSynthesizer &) = delete;
  SpeechSynthesizer &operator=(const SpeechSynthesizer &) = delete;

  // The espeak-ng voice for a service voice name ("es-ES_EnriqueV3Voice"),
  // empty when the service does not offer it.
  static std::string EngineVoice(const std::string &serviceVoice);

  // The MP3 file of `text` (UTF-8) spoken by the service voice; nullopt when
  // the engine fails.
  std::optional<std::string> synthesizeMp3(const std::string &serviceVoice,
                                           const std::string &text) {
    return synthesize(serviceVoice, text, false, 1.0);
  }
  // The same as MP3 or as a 16-bit mono WAV file, spoken `speed` times as
  // fast as usual (0.25 to 4, within what the engine can say).
  std::optional<std::string> synthesize(const std::string &serviceVoice,
                                        const std::string &text, bool wav,
                                        double speed);

  // Stops the text being spoken and refuses later ones: the service is
  // stopping.
  void cancel();

private:
  std::mutex engine_; // espeak-ng is not thread-safe
  int sampleRate_ = 22050;
};

} // namespace parlavent::services
