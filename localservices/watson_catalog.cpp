/*
 * Builds the fixed JSON catalogs of speech models, voices and translation models, plus
 * single-entry lookups. Every URL is formed by prefixing `base` to the entry's path. Voices are
 * listed only when SpeechSynthesizer::EngineVoice maps them, and translation models only when the
 * translator reports them. Unknown names get a 404 in the speech error layout.
 */
#include "localservices/watson_catalog.h"

#include "localservices/apertium_translator.h"
#include "localservices/speech_synthesizer.h"
#include "localservices/wire_json.h"

#include <nlohmann/json.hpp>

namespace parlavent::services {

namespace {

using nlohmann::json;

// Every catalog reply is a 200, pretty-printed with an indent of 2.
Reply Json(const json &value) {
  return {200, "application/json", value.dump(2)};
}

Reply NotFound(const std::string &what) {
  return {404, "application/json",
          SpeechErrorBody(404, "Model " + what + " not found")};
}

struct SpeechModel {
  const char *name;
  int rate;
  const char *description;
};

// The recognizer hears any rate; these are the names clients ask for.
constexpr SpeechModel kSpeechModels[] = {
    {"en-US_BroadbandModel", 16000, "US English broadband model."},
    {"en-US_NarrowbandModel", 8000, "US English narrowband model."},
    {"en-US_Multimedia", 16000, "US English multimedia model."},
};

struct Voice {
  const char *name;
  const char *language;
  const char *gender;
  const char *description;
};

// All three names map to an engine voice in EngineVoice's table, and the lookups below keep this
// list tied to that table.
constexpr Voice kVoices[] = {
    {"es-ES_EnriqueV3Voice", "es-ES", "male",
     "Enrique: Castilian Spanish male voice."},
    {"es-ES_LauraV3Voice", "es-ES", "female",
     "Laura: Castilian Spanish female voice."},
    {"en-US_MichaelV3Voice", "en-US", "male",
     "Michael: American English male voice."},
};

// Every model is reported as US English with every feature false; only the name, rate and
// description vary.
json ModelJson(const std::string &base, const SpeechModel &m) {
  return {{"name", m.name},
          {"language", "en-US"},
          {"rate", m.rate},
          {"url", base + "/v1/models/" + m.name},
          {"supported_features",
           {{"custom_language_model", false},
            {"custom_acoustic_model", false},
            {"speaker_labels", false},
            {"low_latency", false}}},
          {"description", m.description}};
}

json VoiceJson(const std::string &base, const Voice &v) {
  return {{"name", v.name},
          {"language", v.language},
          {"gender", v.gender},
          {"url", base + "/v1/voices/" + v.name},
          {"description", v.description},
          {"customizable", false},
          {"supported_features",
           {{"custom_pronunciation", false}, {"voice_transformation", false}}}};
}

} // namespace

// With base "/api", the first entry's url is "/api/v1/models/en-US_BroadbandModel".
Reply WatsonSpeechModels(const std::string &base) {
  json models = json::array();
  for (const SpeechModel &m : kSpeechModels)
    models.push_back(ModelJson(base, m));
  return Json({{"models", std::move(models)}});
}

// Exact, case-sensitive name match.
Reply WatsonSpeechModel(const std::string &base, const std::string &name) {
  for (const SpeechModel &m : kSpeechModels) {
    if (name == m.name)
      return Json(ModelJson(base, m));
  }
  return NotFound(name);
}

Reply WatsonVoices(const std::string &base) {
  json voices = json::array();
  for (const Voice &v : kVoices) {
    if (!SpeechSynthesizer::EngineVoice(v.name).empty())
      voices.push_back(VoiceJson(base, v));
  }
  return Json({{"voices", std::move(voices)}});
}

// EngineVoice also maps names such as "es-ES_EnriqueVoice" that are missing from kVoices: those
// give 404 here, yet HandleSynthesize accepts them.
Reply WatsonVoice(const std::string &base, const std::string &name) {
  for (const Voice &v : kVoices) {
    if (name == v.name && !SpeechSynthesizer::EngineVoice(v.name).empty())
      return Json(VoiceJson(base, v));
  }
  return NotFound(name);
}

// Two fixed directions; the id "en-es" has the same form HandleTranslate builds from source and
// target, so a listed model is one it accepts.
Reply WatsonTranslationModels(const ApertiumTranslator &translator) {
  json models = json::array();
  for (const auto &[source, target, name] :
       {std::tuple{"en", "es", "English to Spanish"},
        std::tuple{"es", "en", "Spanish to English"}}) {
    const std::string id = std::string(source) + "-" + target;
    if (!translator.hasModel(id))
      continue;
    // All other fields are fixed, and each listed model is marked as the default for its pair.
    models.push_back({{"model_id", id},
                      {"name", name},
                      {"source", source},
                      {"target", target},
                      {"base_model_id", ""},
                      {"domain", "general"},
                      {"customizable", false},
                      {"default_model", true},
                      {"owner", "IBM"},
                      {"status", "available"}});
  }
  return Json({{"models", std::move(models)}});
}

} // namespace parlavent::services
