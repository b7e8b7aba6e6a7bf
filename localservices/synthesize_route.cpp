/*
 * Turns a synthesis request into a Reply, checking the cheapest things first: body size, then
 * voice, then the Accept header, and only then parsing the JSON. An empty voice becomes
 * "en-US_MichaelV3Voice". A voice the engine cannot speak gets 404 before the body is parsed, so a
 * bad voice with malformed JSON still answers 404. Only an MP3 that is present and non-empty is
 * returned as 200.
 */
#include "localservices/synthesize_route.h"

#include "localservices/speech_synthesizer.h"
#include "localservices/wire_json.h"

#include <nlohmann/json.hpp>

namespace parlavent::services {

namespace {

Reply Error(int code, const std::string &message) {
  return {code, "application/json", SpeechErrorBody(code, message)};
}

Reply TooLong(std::size_t length) {
  return Error(400, "Payload length " + std::to_string(length) +
                        " exceeds the payload limit " +
                        std::to_string(kMaxSynthesisBytes) + " bytes.");
}

// MP3 is the only format offered: the request must accept it.
bool AcceptsMp3(const std::string &accept) {
  if (accept.empty())
    return true;
  for (const char *type : {"audio/mp3", "audio/mpeg", "audio/*", "*/*"}) {
    if (accept.find(type) != std::string::npos)
      return true;
  }
  return false;
}

} // namespace

Reply HandleSynthesize(SpeechSynthesizer &synthesizer, std::string_view body,
                       const std::string &voice, const std::string &accept) {
  // Limits the raw body before parsing; the decoded text is limited again below, since JSON
  // escapes make the two sizes differ.
  if (body.size() > kMaxSynthesisBody)
    return TooLong(body.size());
  const std::string serviceVoice =
      voice.empty() ? "en-US_MichaelV3Voice" : voice;
  if (SpeechSynthesizer::EngineVoice(serviceVoice).empty())
    return Error(404, "Model " + serviceVoice + " not found");
  if (!AcceptsMp3(accept))
    return Error(406, "Unsupported accept type " + accept);

  // Without exceptions, malformed JSON comes back as a discarded value instead of throwing.
  const nlohmann::json request =
      nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return Error(400, "Invalid JSON input");
  const auto text = request.find("text");
  if (text == request.end() || !text->is_string())
    return Error(400, "Required parameter 'text' is missing");
  const std::string &words = text->get_ref<const std::string &>();
  if (words.size() > kMaxSynthesisBytes)
    return TooLong(words.size());
  // Text made only of blanks is refused before the engine is started.
  if (words.find_first_not_of(" \t\r\n") == std::string::npos)
    return Error(400, "The text to synthesize is empty");

  auto mp3 = synthesizer.synthesizeMp3(serviceVoice, words);
  if (!mp3 || mp3->empty())
    return Error(500, "Synthesis failed");
  return {200, "audio/mpeg", std::move(*mp3)};
}

} // namespace parlavent::services
