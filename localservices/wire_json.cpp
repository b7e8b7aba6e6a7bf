/*
 * Builds the services' response bodies as hand-laid text, with fixed blanks and line breaks around
 * values that JsonString, ConfidenceText and SecondsText produce. RecognitionBody and
 * SpeechErrorBody use the three-space layout, and TranslationBody and TranslatorErrorBody use the
 * two-space one. ShiftTimes and TimeFromWords set an utterance's times before RecognitionBody
 * writes them: TimeFromWords takes its bounds within a piece, and ShiftTimes moves them onto the
 * recording's clock.
 */
#include "localservices/wire_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace parlavent::services {

std::string JsonString(std::string_view utf8) {
  // nlohmann's writer, the services' one JSON library; bytes that are not
  // UTF-8 become U+FFFD rather than an exception.
  return nlohmann::json(std::string(utf8))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ConfidenceText(double confidence) {
  // NaN would pass through std::clamp unchanged and print as "nan", so NaN and infinities become 0
  // first.
  if (!std::isfinite(confidence))
    confidence = 0.0;
  confidence = std::clamp(confidence, 0.0, 1.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", confidence);
  std::string text = buf;
  // The loop stops at three characters, so at least "x.y" remains: 0.870 gives "0.87", 1.000 gives
  // "1.0" and 0.000 gives "0.0".
  while (text.size() > 3 && text.back() == '0')
    text.pop_back();
  return text;
}

std::string_view StatusDescription(int code) {
  switch (code) {
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 404:
    return "Not Found";
  case 406:
    return "Not Acceptable";
  case 413:
    return "Payload Too Large";
  case 415:
    return "Unsupported Media Type";
  case 431:
    return "Request Header Fields Too Large";
  case 408:
    return "Request Timeout";
  case 503:
    return "Service Unavailable";
  case 504:
    return "Gateway Timeout";
  default:
    return "Internal Server Error";
  }
}

void ShiftTimes(Utterance &utterance, double seconds) {
  utterance.start += seconds;
  utterance.end += seconds;
  for (TimedWord &w : utterance.words) {
    w.start += seconds;
    w.end += seconds;
  }
}

void TimeFromWords(Utterance &utterance, double begin, double end) {
  // Without words, the caller's bounds are used as they are.
  if (utterance.words.empty()) {
    utterance.start = begin;
    utterance.end = end;
    return;
  }
  // This relies on the words being in time order: the first word's start and the last word's end.
  utterance.start = utterance.words.front().start;
  utterance.end = utterance.words.back().end;
}

namespace {

// Seconds as Watson writes them: to the hundredth, "1.5", "3.0".
std::string SecondsText(double seconds) {
  char buf[32];
  // Negative times are written as 0.
  std::snprintf(buf, sizeof buf, "%.2f", std::max(0.0, seconds));
  std::string text = buf;
  // A zero is dropped only while the character before it is not the dot: 1.50 gives "1.5", 3.00
  // gives "3.0" and 12.34 stays "12.34".
  while (text.size() > 3 && text.back() == '0' && text[text.size() - 2] != '.')
    text.pop_back();
  return text;
}

std::string TimestampsText(const std::vector<TimedWord> &words) {
  // Each word becomes an array of word, start and end, one item per line at fixed indents, with ",
  // \n" between items.
  std::string out = "\n               \"timestamps\": [";
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += i == 0 ? "\n" : ", \n";
    out += "                  [\n                     " +
           JsonString(words[i].word) + ", \n                     " +
           SecondsText(words[i].start) + ", \n                     " +
           SecondsText(words[i].end) + "\n                  ]";
  }
  // An empty list closes on the same line, giving "timestamps": [].
  out += words.empty() ? "]" : "\n               ]";
  return out;
}

} // namespace

std::string RecognitionBody(const std::vector<Utterance> &utterances,
                            bool timestamps) {
  // With no utterances, an empty results array is returned in the same layout.
  if (utterances.empty())
    return "{\n   \"results\": [], \n   \"result_index\": 0\n}";
  std::string out = "{\n   \"results\": [\n";
  for (std::size_t i = 0; i < utterances.size(); ++i) {
    out += "      {\n"
           "         \"alternatives\": [\n"
           "            {\n"
           "               \"confidence\": ";
    out += ConfidenceText(utterances[i].confidence);
    out += ", \n               \"transcript\": ";
    out += JsonString(utterances[i].transcript);
    // The timestamps key follows the transcript after ", ", and TimestampsText supplies its own
    // line break and indent.
    if (timestamps)
      out += ", " + TimestampsText(utterances[i].words);
    out += "\n"
           "            }\n"
           "         ], \n"
           "         \"final\": true\n"
           "      }";
    // A comma goes only between results, never after the last one.
    out += i + 1 < utterances.size() ? ", \n" : "\n";
  }
  out += "   ], \n   \"result_index\": 0\n}";
  return out;
}

std::string SpeechErrorBody(int code, std::string_view message) {
  std::string out = "{\n   \"code_description\": ";
  // An unlisted code is described as "Internal Server Error", while "code" still carries its own
  // number.
  out += JsonString(StatusDescription(code));
  out += ", \n   \"code\": " + std::to_string(code);
  out += ", \n   \"error\": " + JsonString(message) + "\n}";
  return out;
}

std::string TranslationBody(const std::vector<std::string> &translations,
                            std::size_t wordCount, std::size_t characterCount) {
  std::string out = "{\n  \"translations\" : [ ";
  // Dropping the blank after "[" makes an empty list read "[ ]" rather than "[  ]"; a filled one
  // reads "[ {...}, {...} ]".
  if (translations.empty())
    out.pop_back();
  for (std::size_t i = 0; i < translations.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += "{\n    \"translation\" : " + JsonString(translations[i]) + "\n  }";
  }
  out += " ],\n  \"word_count\" : " + std::to_string(wordCount);
  out += ",\n  \"character_count\" : " + std::to_string(characterCount);
  out += "\n}";
  return out;
}

std::string TranslatorErrorBody(int code, std::string_view message) {
  return "{\n  \"code\" : " + std::to_string(code) +
         ",\n  \"error\" : " + JsonString(message) + "\n}";
}

} // namespace parlavent::services
