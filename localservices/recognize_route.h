#pragma once

#include "localservices/service_reply.h"

#include <string>

namespace parlavent::services {

class RecognizerPool;

// POST /v1/recognize: a FLAC body to English text, one result per
// utterance, in the Speech to Text layout. Takes the body so it can be
// dropped as soon as it is decoded.
Reply HandleRecognize(RecognizerPool &recognizer, std::string body);

} // namespace parlavent::services
