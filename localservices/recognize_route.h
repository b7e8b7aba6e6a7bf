#pragma once

#include "localservices/service_reply.h"

#include <string_view>

namespace parlavent::services {

class RecognizerPool;

// POST /v1/recognize: a FLAC body to English text, one result per
// utterance, in the Speech to Text layout.
Reply HandleRecognize(RecognizerPool &recognizer, std::string_view body);

} // namespace parlavent::services
