#pragma once

#include <string>
#include <string_view>
#include <vector>

// The response bodies of the three services, laid out byte for byte as the
// cloud sends them: the clients scan the raw text for markers, so blanks and
// line breaks matter as much as the values.
namespace parlavent::services {

// A word heard and when, in seconds.
struct TimedWord {
  std::string word;
  double start = 0.0;
  double end = 0.0;
};

struct Utterance {
  std::string transcript;
  double confidence = 0.0;
  // Seconds: from a piece's start while recognized, then from the
  // recording's. Where the words were heard, else the piece's bounds.
  double start = 0.0;
  double end = 0.0;
  std::vector<TimedWord> words;
};

// Times moved by `seconds`, as a piece's utterances become the recording's.
void ShiftTimes(Utterance &utterance, double seconds);
// start and end from the words when there are any, else [begin, end].
void TimeFromWords(Utterance &utterance, double begin, double end);

// The gateway's answers, no newline at the end.
inline constexpr std::string_view kUnauthorizedBody =
    R"({"code":401, "error": "Unauthorized"})";
inline constexpr std::string_view kNotFoundBody =
    R"({"code":404, "error": "Not Found"})";

// Speech to Text success: one result per utterance, three-space indent.
// With `timestamps`, each alternative also lists its words as
// ["word", start, end].
std::string RecognitionBody(const std::vector<Utterance> &utterances,
                            bool timestamps = false);
// The Speech to Text error layout, also used by Text to Speech.
std::string SpeechErrorBody(int code, std::string_view message);
// Language Translator success: two-space indent, blanks around colons.
std::string TranslationBody(const std::vector<std::string> &translations,
                            std::size_t wordCount, std::size_t characterCount);
std::string TranslatorErrorBody(int code, std::string_view message);

// A JSON string literal with UTF-8 kept raw; only quote, backslash and
// control characters are escaped, and bytes that are not UTF-8 become
// U+FFFD.
std::string JsonString(std::string_view utf8);
// Up to three decimals, trailing zeros dropped ("0.87", "1.0").
std::string ConfidenceText(double confidence);
// "Bad Request" for 400 and so on.
std::string_view StatusDescription(int code);

} // namespace parlavent::services
