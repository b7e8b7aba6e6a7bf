#pragma once

#include "localservices/recording_bytes.h"
#include "localservices/service_reply.h"

#include <string>
#include <string_view>

namespace parlavent::services {

class RecognitionCache;
class RecognizerPool;
class SpeechSynthesizer;

// OpenAI's audio API on the service's own engines: whatever model a client
// names, the recognizer and the synthesizer the service runs do the work.

// OpenAI's limit on an uploaded recording, and the most a transcription
// request may weigh with the form around it.
inline constexpr std::size_t kMaxTranscriptionFile = 25 * 1024 * 1024;
inline constexpr std::size_t kMaxTranscriptionBody =
    kMaxTranscriptionFile + 1024 * 1024;
// OpenAI's limit on the text to speak, in characters, and the most its
// request may weigh (every character escaped, and the JSON around it).
inline constexpr std::size_t kMaxSpeechInput = 4096;
inline constexpr std::size_t kMaxSpeechBody = kMaxSpeechInput * 12 + 4096;

// {"error": {"message", "type", "param", "code"}}; `param` null when empty.
std::string OpenAiErrorBody(int status, std::string_view message,
                            std::string_view param = {});

// POST /v1/audio/transcriptions: the multipart form stored in `body`; a
// short recording heard lately is answered from `recent` when one is given.
Reply HandleTranscription(RecognizerPool &recognizer,
                          const std::string &contentType,
                          const RecordingBytes &body,
                          RecognitionCache *recent = nullptr);

// POST /v1/audio/speech: {"model", "input", "voice", "response_format",
// "speed"} to MP3 or WAV.
Reply HandleSpeech(SpeechSynthesizer &synthesizer, std::string_view body);

// GET /v1/models as OpenAI lists them: the names clients send by default
// and the engines behind them.
Reply OpenAiModels(const std::string &recognizerName);
// GET /v1/models/{id}: one of them, or OpenAI's 404.
Reply OpenAiModel(const std::string &recognizerName, const std::string &id);

// The Spanish voice of the service that speaks for an OpenAI voice name:
// a service voice by its own name, else a Castilian one.
std::string ServiceVoiceFor(const std::string &voice);

// SubRip and WebVTT times, "00:01:02,345" and "00:01:02.345".
std::string SubtitleTime(double seconds, char decimalMark);

} // namespace parlavent::services
