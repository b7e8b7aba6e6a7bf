#pragma once

#include "localservices/service_reply.h"

namespace parlavent::services {

class RecognizerPool;
class RecordingBytes;

// POST /v1/recognize: a FLAC body to English text, one result per
// utterance, in the Speech to Text layout. The body is read twice, a block
// at a time, and never held whole.
Reply HandleRecognize(RecognizerPool &recognizer, const RecordingBytes &body);

} // namespace parlavent::services
