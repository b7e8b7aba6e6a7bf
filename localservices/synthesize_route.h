#pragma once

#include "localservices/service_reply.h"

#include <string>
#include <string_view>

namespace parlavent::services {

class SpeechSynthesizer;

// POST /v1/synthesize?voice=...: {"text": "..."} to MP3 speech, or an error
// in the Speech to Text layout. An empty voice means the service default;
// an empty accept means anything.
Reply HandleSynthesize(SpeechSynthesizer &synthesizer, std::string_view body,
                       const std::string &voice, const std::string &accept);

} // namespace parlavent::services
