/*
 * Answers LibreTranslate-shaped requests with an English-to-Spanish Apertium translator.
 * HandleLibreTranslate reads a form or JSON body into one json value and checks the key. It
 * gathers q into a list of texts, checks source, target, format and total size, then translates
 * each text in order, stopping at the first failure. HTML texts go through TranslateHtml, which
 * translates only the runs between tags. Answers and errors are JSON built through Dump, with
 * errors in the {"error": ...} shape of LibreErrorBody.
 */
#include "localservices/libretranslate_route.h"

#include "localservices/apertium_translator.h"
#include "localservices/basic_auth.h"
#include "localservices/english_casing.h"
#include "localservices/http_server.h"
#include "localservices/translate_route.h"

#include <nlohmann/json.hpp>

namespace parlavent::services {

namespace {

using nlohmann::json;

// Compact JSON with non-ASCII kept as UTF-8; invalid UTF-8 in a string is replaced instead of
// throwing, so a bad byte in a translation still yields an answer.
std::string Dump(const json &value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply Error(int status, std::string_view message) {
  return {status, "application/json", LibreErrorBody(message)};
}

// name=value&... with '+' for blanks; every value of a name in order.
json ParseForm(std::string_view body) {
  json form = json::object();
  while (!body.empty()) {
    const auto end = std::min(body.find('&'), body.size());
    const std::string_view pair = body.substr(0, end);
    // The rest is cut before the empty check, so "a=1&&b=2" skips the empty pair between the
    // ampersands.
    body.remove_prefix(std::min(end + 1, body.size()));
    if (pair.empty())
      continue;
    const auto equals = pair.find('=');
    // Without '=', substr(0, npos) takes the whole pair as the name: "x" gives x with an empty
    // value.
    const std::string name = DecodeUrl(pair.substr(0, equals), true);
    const std::string value = equals == std::string_view::npos
                                  ? std::string()
                                  : DecodeUrl(pair.substr(equals + 1), true);
    // A repeated name becomes an array: a=1&a=2&a=3 gives a as ["1","2","3"]. A name seen once
    // stays a plain string, so q=hi reads as one text, not a list.
    if (!form.contains(name))
      form[name] = value;
    else if (form[name].is_array())
      form[name].push_back(value);
    else
      form[name] = json::array({form[name], value});
  }
  return form;
}

// Empty for a missing member or one that is not a string, so a numeric source, or a form's
// repeated source that became an array, reads as missing.
std::string Text(const json &request, const char *name) {
  const auto it = request.find(name);
  return it != request.end() && it->is_string() ? it->get<std::string>()
                                                : std::string();
}

// The text runs between an HTML text's tags translated, the tags as they
// were; blanks around a run stay where they were.
std::optional<std::string> TranslateHtml(const ApertiumTranslator &translator,
                                         const std::string &html,
                                         bool &timedOut, std::string &why) {
  std::string out;
  std::size_t at = 0;
  while (at < html.size()) {
    if (html[at] == '<') {
      const auto close = html.find('>', at);
      // An unclosed '<' copies the rest of the text unchanged and untranslated.
      const std::size_t end =
          close == std::string::npos ? html.size() : close + 1;
      out.append(html, at, end - at);
      at = end;
      continue;
    }
    const std::size_t end = std::min(html.find('<', at), html.size());
    const std::string run = html.substr(at, end - at);
    at = end;
    const auto first = run.find_first_not_of(" \t\r\n");
    // Runs of blanks alone, such as the line breaks between tags, are copied without calling the
    // translator.
    if (first == std::string::npos) {
      out += run;
      continue;
    }
    const auto last = run.find_last_not_of(" \t\r\n");
    // Only the trimmed run is translated. For "  Hello  ", first=2 and last=6, so "Hello" goes to
    // the translator and the two blanks on each side are put back around its result.
    auto translated = translator.translate(
        "en-es",
        PrepareEnglishForTranslation(run.substr(first, last - first + 1)),
        &timedOut, &why);
    // One failed run fails the whole text; timedOut and why stay as translate set them, for the
    // caller to report.
    if (!translated)
      return std::nullopt;
    out += run.substr(0, first) + *translated + run.substr(last + 1);
  }
  return out;
}

} // namespace

std::string LibreErrorBody(std::string_view message) {
  return Dump(json{{"error", std::string(message)}});
}

Reply HandleLibreTranslate(const ApertiumTranslator &translator,
                           const BasicAuth &auth,
                           const std::string &contentType,
                           std::string_view body) {
  json request;
  // A substring match, so a content type with parameters such as a charset still counts as a form;
  // anything else is parsed as JSON with exceptions off, a parse error showing as a discarded
  // value.
  if (contentType.find("application/x-www-form-urlencoded") !=
      std::string::npos) {
    request = ParseForm(body);
  } else {
    request = json::parse(body.begin(), body.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object())
      return Error(400, "Invalid request: the body is not a JSON object");
  }
  // LibreTranslate's own words for a missing or wrong key.
  if (!auth.acceptsKey(Text(request, "api_key")))
    return Error(403, "Invalid API key");

  std::vector<std::string> texts;
  // Records whether q was a list, so the answer mirrors its shape: a list of one text still
  // answers with a list.
  bool many = false;
  const auto q = request.find("q");
  if (q != request.end() && q->is_string()) {
    texts.push_back(q->get<std::string>());
  } else if (q != request.end() && q->is_array()) {
    many = true;
    for (const auto &item : *q) {
      // One non-string item rejects the whole request.
      if (!item.is_string())
        return Error(400,
                     "Invalid request: q must be a text or a list of texts");
      texts.push_back(item.get<std::string>());
    }
  } else {
    return Error(400, "Invalid request: missing q parameter");
  }
  const std::string source = Text(request, "source");
  const std::string target = Text(request, "target");
  std::string format = Text(request, "format");
  if (source.empty())
    return Error(400, "Invalid request: missing source parameter");
  if (target.empty())
    return Error(400, "Invalid request: missing target parameter");
  // auto is accepted but not detected: the answer later reports English with full confidence.
  if (source != "en" && source != "auto")
    return Error(400, source + " is not supported");
  if (target != "es")
    return Error(400, target + " is not supported");
  if (format.empty())
    format = "text";
  if (format != "text" && format != "html")
    return Error(400, format + " format is not supported");
  // The limit applies to the characters summed over every text, not to each text alone.
  std::size_t characters = 0;
  for (const auto &t : texts)
    characters += CountCharacters(t);
  if (characters > kMaxTranslateBytes)
    return Error(400, "Invalid request: request (" +
                          std::to_string(characters) +
                          ") exceeds text limit (" +
                          std::to_string(kMaxTranslateBytes) + ")");
  if (!translator.hasModel("en-es"))
    return Error(500, "The English to Spanish translator is not installed");

  json translations = json::array();
  for (const auto &t : texts) {
    bool timedOut = false;
    std::string why;
    std::optional<std::string> translated;
    // Texts of blanks alone answer an empty string without calling the translator.
    if (t.find_first_not_of(" \t\r\n") == std::string::npos)
      translated = std::string();
    else if (format == "html")
      translated = TranslateHtml(translator, t, timedOut, why);
    else
      translated = translator.translate(
          "en-es", PrepareEnglishForTranslation(t), &timedOut, &why);
    // A timeout answers 504; any other failure answers 500, with the translator's reason when it
    // gave one.
    if (!translated && timedOut)
      return Error(504, "Translation took too long and was stopped");
    if (!translated)
      return Error(500, why.empty() ? "Translation failed"
                                    : "Translation failed: " + why);
    translations.push_back(std::move(*translated));
  }
  // A single q answers a plain string; a list answers a list, even an empty one.
  json answer = {{"translatedText", many ? translations : translations.at(0)}};
  if (source == "auto") {
    const json detected = {{"confidence", 100.0}, {"language", "en"}};
    // A list gets one detectedLanguage object per text, in the same order.
    answer["detectedLanguage"] =
        many ? json(std::vector<json>(texts.size(), detected)) : detected;
  }
  return {200, "application/json", Dump(answer)};
}

// English, with Spanish as its only target, is listed only when the en-es model is installed;
// Spanish is always listed, with no targets.
Reply LibreLanguages(const ApertiumTranslator &translator) {
  json languages = json::array();
  if (translator.hasModel("en-es"))
    languages.push_back(
        {{"code", "en"}, {"name", "English"}, {"targets", {"es"}}});
  languages.push_back(
      {{"code", "es"}, {"name", "Spanish"}, {"targets", json::array()}});
  return {200, "application/json", Dump(languages)};
}

} // namespace parlavent::services
