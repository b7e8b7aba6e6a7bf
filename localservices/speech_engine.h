#pragma once

#include "localservices/utterance_splitter.h"
#include "localservices/wire_json.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace parlavent::services {

// One recognizer of the pool: owned by one worker thread, so it need not be
// thread-safe. Each call starts from the state it was loaded in, so a piece
// is recognized alike whatever came before it.
class PieceRecognizer {
public:
  virtual ~PieceRecognizer() = default;
  // 16 kHz mono samples to text; an empty transcript when nothing was heard.
  virtual Utterance recognize(const std::int16_t *samples,
                              std::size_t count) = 0;
  // A piece the splitter joined from shorter utterances (`parts`: their
  // sample ranges within it, in order; fewer than two when it is one
  // utterance): what was heard, in time order, empty transcripts allowed.
  // By default one result for the whole piece, and when the whole gives no
  // words (it can start inside a word), each part's words one after the
  // other.
  virtual std::vector<Utterance>
  recognizeJoined(const std::int16_t *samples, std::size_t count,
                  const std::vector<Span> &parts);
};

// A speech model loaded once, from which each worker of the pool makes its
// own recognizer.
class SpeechEngine {
public:
  virtual ~SpeechEngine() = default;
  // Throws std::runtime_error when no recognizer can be made. `stopping`
  // turns true when the service stops: a long recognition may end early.
  virtual std::unique_ptr<PieceRecognizer>
  newRecognizer(const std::atomic<bool> &stopping) = 0;
  // How recordings are cut into the pieces its recognizers take.
  virtual SplitSettings splitSettings() const { return ServiceSplitSettings(); }
};

} // namespace parlavent::services
