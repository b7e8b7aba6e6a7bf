#pragma once

#include "localservices/service_reply.h"
#include "localservices/wire_json.h"

#include <string>
#include <vector>

namespace parlavent::services {

class RecognitionCache;
class RecognizerPool;
class RecordingBytes;

// A recording's utterances with their times, or why it cannot be heard
// (status 400 or 413 and a message).
struct Recognition {
  int status = 200;
  std::string error;
  std::vector<Utterance> utterances;
  double seconds = 0.0; // the recording's length
};

// A FLAC recording to English text, one utterance per stretch of speech.
// The bytes are read twice, a block at a time, and never held whole. A short
// recording heard lately is answered from `recent` when one is given.
Recognition RecognizeRecording(RecognizerPool &recognizer,
                               const RecordingBytes &body,
                               RecognitionCache *recent = nullptr);

// POST /v1/recognize: the recognition in the Speech to Text layout, with
// each alternative's word times when asked.
Reply HandleRecognize(RecognizerPool &recognizer, const RecordingBytes &body,
                      bool timestamps = false,
                      RecognitionCache *recent = nullptr);

} // namespace parlavent::services
