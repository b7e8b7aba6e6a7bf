#pragma once

#include "localservices/service_reply.h"

#include <string>

namespace parlavent::services {

class ApertiumTranslator;

// What Watson's own client libraries ask the services for before they
// recognize, translate or speak. `base` is the service's address as the
// client reached it ("http://host:port"), for the models' url fields.

// GET /v1/models and /v1/models/{name} on Speech to Text.
Reply WatsonSpeechModels(const std::string &base);
Reply WatsonSpeechModel(const std::string &base, const std::string &name);
// GET /v1/voices and /v1/voices/{name} on Text to Speech.
Reply WatsonVoices(const std::string &base);
Reply WatsonVoice(const std::string &base, const std::string &name);
// GET /v3/models on Language Translator.
Reply WatsonTranslationModels(const ApertiumTranslator &translator);

} // namespace parlavent::services
