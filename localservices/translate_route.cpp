/*
 * Turns a translation request into a Reply and provides the word and character counts it reports.
 * The body is size-checked and parsed, one or more texts are collected, and a model id is found.
 * Then every text's bytes, words and characters are totalled and checked against the limit before
 * any text is translated. Texts are translated in order, and the first failure ends the whole
 * request with no partial result.
 */
#include "localservices/translate_route.h"

#include "localservices/apertium_translator.h"
#include "localservices/english_casing.h"
#include "localservices/wire_json.h"

#include <nlohmann/json.hpp>

namespace parlavent::services {

namespace {

Reply Error(int code, std::string_view message) {
  return {code, "application/json", TranslatorErrorBody(code, message)};
}

Reply TooLong() {
  return Error(400, "Exceeded max content length for translate request, "
                    "max allowed is 50 KiB");
}

// The same six characters isspace accepts in the C locale, without depending on the locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

} // namespace

// A word starts at each non-blank following a blank or the start: "  a bc\td " gives 3.
std::size_t CountWords(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (const char c : text) {
    if (IsSpace(c)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "año" is 4 bytes and 3
// characters.
std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++count;
  }
  return count;
}

Reply HandleTranslate(const ApertiumTranslator &translator,
                      std::string_view body) {
  if (body.size() > kMaxTranslateBody)
    return TooLong();
  const nlohmann::json request =
      nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return Error(400, "Invalid JSON input");

  std::vector<std::string> texts;
  const auto text = request.find("text");
  // "text" may be one string or a non-empty array of strings; a missing field or an empty array is
  // "No text provided", and any non-string item is invalid JSON.
  if (text != request.end() && text->is_string()) {
    texts.push_back(text->get<std::string>());
  } else if (text != request.end() && text->is_array() && !text->empty()) {
    for (const auto &item : *text) {
      if (!item.is_string())
        return Error(400, "Invalid JSON input");
      texts.push_back(item.get<std::string>());
    }
  } else {
    return Error(400, "No text provided");
  }

  std::string model;
  const auto modelId = request.find("model_id");
  const auto source = request.find("source");
  const auto target = request.find("target");
  // "model_id" wins over "source" and "target"; with neither, the empty model id goes to hasModel
  // as it is.
  if (modelId != request.end() && modelId->is_string()) {
    model = modelId->get<std::string>();
  } else if (source != request.end() && source->is_string() &&
             target != request.end() && target->is_string()) {
    model = source->get<std::string>() + "-" + target->get<std::string>();
  }
  if (!translator.hasModel(model))
    return Error(404, "Unable to find model for specified languages");

  // Totals over all texts, so the byte limit applies to the request as a whole.
  std::size_t bytes = 0;
  std::size_t words = 0;
  std::size_t characters = 0;
  for (const auto &t : texts) {
    bytes += t.size();
    words += CountWords(t);
    characters += CountCharacters(t);
  }
  if (bytes > kMaxTranslateBytes)
    return TooLong();

  std::vector<std::string> translations;
  // Recognized English comes in lower case and unpunctuated; Apertium needs
  // some words cased and a few turns said its way.
  const bool fromEnglish = model.rfind("en-", 0) == 0;
  for (const auto &t : texts) {
    bool timedOut = false;
    std::string why;
    auto translated = translator.translate(
        model, fromEnglish ? PrepareEnglishForTranslation(t) : t, &timedOut,
        &why);
    // The timeout flag alone separates 504 from 500; the reason text is only appended to the 500
    // message.
    if (!translated && timedOut)
      return Error(504, "Translation took too long and was stopped");
    if (!translated)
      return Error(500, why.empty() ? "Translation failed"
                                    : "Translation failed: " + why);
    translations.push_back(std::move(*translated));
  }
  return {200, "application/json",
          TranslationBody(translations, words, characters)};
}

} // namespace parlavent::services
