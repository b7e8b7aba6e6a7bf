/*
 * Serves OpenAI-style audio endpoints using this service's own recognizer and synthesizer.
 * HandleTranscription parses the multipart form with FormBoundary and ReadFormParts and checks its
 * fields. It then passes the file's byte range to RecognizeRecording and renders the Recognition
 * as JSON, verbose JSON, plain text, SubRip or WebVTT. HandleSpeech checks a JSON body and passes
 * the text, a mapped voice, the format and the speed to the synthesizer. Every failure goes
 * through Error, so it carries OpenAI's error envelope and a matching status. The model endpoints
 * answer from one fixed list that is rebuilt on each call.
 */
#include "localservices/openai_routes.h"

#include "localservices/multipart_form.h"
#include "localservices/recognize_route.h"
#include "localservices/speech_synthesizer.h"
#include "localservices/translate_route.h"
#include "localservices/wire_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace parlavent::services {

namespace {

using nlohmann::json;

// When the service's models were first offered (OpenAI lists a date).
constexpr long long kModelsCreated = 1735689600; // 2025-01-01
constexpr std::size_t kMaxFieldBytes = 64 * 1024;

// Wraps OpenAiErrorBody in a Reply, so the JSON error and the HTTP status always agree.
Reply Error(int status, std::string_view message, std::string_view param = {}) {
  return {status, "application/json", OpenAiErrorBody(status, message, param)};
}

std::string Dump(const json &value) {
  // Produces compact output. error_handler_t::replace substitutes invalid UTF-8, for example in a
  // transcript or an echoed field name, instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Milliseconds, so the numbers read as the recognizer's own.
double Seconds(double seconds) {
  // Negative times become zero and the rest round to three decimals: 1.23456 gives 1.235.
  return std::round(std::max(0.0, seconds) * 1000.0) / 1000.0;
}

std::string Trimmed(const std::string &text) {
  // Only spaces, tabs and newlines are stripped; a carriage return stays.
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\n");
  return text.substr(first, last - first + 1);
}

// Non-empty transcripts are joined with single spaces; empty ones are dropped without leaving a
// double space.
std::string WholeText(const std::vector<Utterance> &utterances) {
  std::string text;
  for (const Utterance &u : utterances) {
    const std::string t = Trimmed(u.transcript);
    if (t.empty())
      continue;
    if (!text.empty())
      text += ' ';
    text += t;
  }
  return text;
}

// SubRip numbers its cues from 1 and uses a comma before the milliseconds; WebVTT has a header, no
// numbers and a dot. Only cues actually written are numbered, so skipped empty utterances leave no
// gaps.
std::string Subtitles(const std::vector<Utterance> &utterances, bool vtt) {
  std::string out = vtt ? "WEBVTT\n\n" : "";
  int number = 0;
  for (const Utterance &u : utterances) {
    const std::string text = Trimmed(u.transcript);
    if (text.empty())
      continue;
    if (!vtt)
      out += std::to_string(++number) + "\n";
    out += SubtitleTime(u.start, vtt ? '.' : ',') + " --> " +
           SubtitleTime(u.end, vtt ? '.' : ',') + "\n" + text + "\n\n";
  }
  return out;
}

json VerboseBody(const Recognition &r, bool words, bool segments) {
  json body = {{"task", "transcribe"},
               {"language", "english"},
               {"duration", Seconds(r.seconds)},
               {"text", WholeText(r.utterances)}};
  if (segments) {
    json list = json::array();
    for (const Utterance &u : r.utterances) {
      const std::string text = Trimmed(u.transcript);
      if (text.empty())
        continue;
      // The clamp keeps the log finite: a confidence of 0 would give negative infinity, which JSON
      // cannot hold, while 1e-6 gives about -13.8.
      const double confidence = std::clamp(u.confidence, 1e-6, 1.0);
      // id is the number of segments already added, so ids stay consecutive when empty utterances
      // are skipped. seek is the start in truncated hundredths of a second: 2.345 s gives 234.
      list.push_back({{"id", list.size()},
                      {"seek", static_cast<long long>(u.start * 100)},
                      {"start", Seconds(u.start)},
                      {"end", Seconds(u.end)},
                      {"text", text},
                      {"tokens", json::array()},
                      {"temperature", 0.0},
                      {"avg_logprob", std::log(confidence)},
                      {"compression_ratio", 1.0},
                      {"no_speech_prob", 0.0}});
    }
    body["segments"] = std::move(list);
  }
  if (words) {
    json list = json::array();
    for (const Utterance &u : r.utterances) {
      // Words are listed for every utterance, including those whose transcript trims to nothing.
      for (const TimedWord &w : u.words)
        list.push_back({{"word", w.word},
                        {"start", Seconds(w.start)},
                        {"end", Seconds(w.end)}});
    }
    body["words"] = std::move(list);
  }
  return body;
}

bool IsFemaleName(const std::string &voice) {
  for (const char *name : {"nova", "shimmer", "coral", "sage"}) {
    if (voice == name)
      return true;
  }
  return false;
}

} // namespace

std::string OpenAiErrorBody(int status, std::string_view message,
                            std::string_view param) {
  // Any status below 500 maps to invalid_request_error, and 500 and above map to server_error.
  const char *type = status == 401   ? "invalid_request_error"
                     : status >= 500 ? "server_error"
                                     : "invalid_request_error";
  json error = {{"message", std::string(message)},
                {"type", type},
                {"param", nullptr},
                {"code", nullptr}};
  if (!param.empty())
    error["param"] = std::string(param);
  return Dump(json{{"error", std::move(error)}});
}

std::string SubtitleTime(double seconds, char decimalMark) {
  // The time is rounded to whole milliseconds, then split. For example, 62.3454 s becomes 62345
  // ms, printed as 00:01:02,345. Hours are not capped at two digits.
  const long long ms = std::llround(std::max(0.0, seconds) * 1000.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld%c%03lld", ms / 3600000,
                ms / 60000 % 60, ms / 1000 % 60, decimalMark, ms % 1000);
  return buf;
}

Reply HandleTranscription(RecognizerPool &recognizer,
                          const std::string &contentType,
                          const RecordingBytes &body,
                          RecognitionCache *recent) {
  const auto boundary = FormBoundary(contentType);
  if (!boundary)
    return Error(400, "The request must be multipart/form-data with a "
                      "boundary in its Content-Type.");
  std::vector<FormPart> parts;
  std::string malformed;
  if (!ReadFormParts(body, *boundary, parts, malformed))
    return Error(400, "Malformed multipart form: " + malformed + ".");

  const FormPart *file = nullptr;
  std::string language;
  std::string format = "json";
  bool words = false;
  bool segments = false;
  bool granularities = false;
  for (const FormPart &part : parts) {
    if (part.name == "file") {
      if (!part.isFile)
        return Error(400, "The 'file' part must be an uploaded file.", "file");
      // Only the first 'file' part is used; later ones are skipped after the file check.
      if (file == nullptr)
        file = &part;
      continue;
    }
    if (part.isFile)
      continue; // files under other names are not ours to read
    // Every non-file field, including those ignored below, is read up to kMaxFieldBytes, so an
    // oversized unknown field still fails the request.
    const auto text = PartText(body, part, kMaxFieldBytes);
    if (!text)
      return Error(400, "The form field '" + part.name + "' is too long.",
                   part.name);
    if (part.name == "language") {
      language = *text;
    } else if (part.name == "response_format") {
      format = *text;
    } else if (part.name == "timestamp_granularities[]" ||
               part.name == "timestamp_granularities") {
      // Each granularity field adds to the set, so sending both a word field and a segment field
      // turns on both.
      granularities = true;
      if (*text == "word")
        words = true;
      else if (*text == "segment")
        segments = true;
      else
        return Error(400,
                     "Invalid timestamp granularity '" + *text +
                         "': use 'word' or 'segment'.",
                     "timestamp_granularities");
    }
    // model, prompt, temperature and the rest: the engine has its own.
  }
  if (file == nullptr)
    return Error(400, "Missing required parameter: 'file'.", "file");
  if (!language.empty() && language != "en")
    return Error(400,
                 "Unsupported language '" + language +
                     "': this service recognizes English only (en).",
                 "language");
  if (format != "json" && format != "verbose_json" && format != "text" &&
      format != "srt" && format != "vtt")
    return Error(400,
                 "Unsupported response_format '" + format +
                     "': use json, verbose_json, text, srt or vtt.",
                 "response_format");
  // With no granularity given, verbose_json includes segments but no words; naming only 'word'
  // leaves segments out.
  if (!granularities)
    segments = true;
  const std::uint64_t size = file->end - file->begin;
  // This limits the file part itself, after the form has been parsed, with kMaxTranscriptionFile
  // rather than the body limit.
  if (size > kMaxTranscriptionFile)
    return Error(413,
                 "Maximum content size limit (" +
                     std::to_string(kMaxTranscriptionFile) + ") exceeded (" +
                     std::to_string(size) + " bytes read).",
                 "file");

  // ByteRange reads through to body, so the recognizer sees only the file's bytes; it must not
  // outlive body.
  const ByteRange recording(body, file->begin, file->end);
  const Recognition r = RecognizeRecording(recognizer, recording, recent);
  // A failed recognition keeps its own status and message, reported against 'file'.
  if (r.status != 200)
    return Error(r.status, r.error, "file");
  if (format == "json")
    return {200, "application/json",
            Dump(json{{"text", WholeText(r.utterances)}})};
  if (format == "verbose_json")
    return {200, "application/json", Dump(VerboseBody(r, words, segments))};
  if (format == "text")
    return {200, "text/plain; charset=utf-8", WholeText(r.utterances) + "\n"};
  // Once validation has passed, only srt or vtt can remain here.
  return {200, "text/plain; charset=utf-8",
          Subtitles(r.utterances, format == "vtt")};
}

std::string ServiceVoiceFor(const std::string &voice) {
  // A name the synthesizer already maps to an engine voice is used as it is. Any other name gets
  // the female voice if IsFemaleName lists it, and the male voice otherwise.
  if (!SpeechSynthesizer::EngineVoice(voice).empty())
    return voice;
  return IsFemaleName(voice) ? "es-ES_LauraV3Voice" : "es-ES_EnriqueV3Voice";
}

Reply HandleSpeech(SpeechSynthesizer &synthesizer, std::string_view body) {
  // Size is checked before parsing, so an oversized body is never parsed. The message names input
  // because kMaxSpeechBody is derived from kMaxSpeechInput.
  if (body.size() > kMaxSpeechBody)
    return Error(400,
                 "The request is too large: 'input' may have at most " +
                     std::to_string(kMaxSpeechInput) + " characters.",
                 "input");
  // Exceptions are off, so a syntax error yields a discarded value instead of throwing.
  const json request = json::parse(body.begin(), body.end(), nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return Error(400, "The body must be a JSON object.");
  const auto input = request.find("input");
  if (input == request.end() || !input->is_string())
    return Error(400, "Missing required parameter: 'input'.", "input");
  const std::string &text = input->get_ref<const std::string &>();
  // The limit counts characters as CountCharacters counts them, not bytes.
  const std::size_t characters = CountCharacters(text);
  if (characters > kMaxSpeechInput)
    return Error(400,
                 "'input' has " + std::to_string(characters) +
                     " characters; the most is " +
                     std::to_string(kMaxSpeechInput) + ".",
                 "input");
  // Input made only of whitespace is refused, after the length check.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return Error(400, "'input' is empty.", "input");

  std::string voice;
  const auto v = request.find("voice");
  // voice may be a string or an object with a string "id". Leaving it out or sending null leaves
  // it empty, and any other type is an error.
  if (v != request.end() && v->is_string())
    voice = v->get<std::string>();
  else if (v != request.end() && v->is_object() && v->contains("id") &&
           (*v)["id"].is_string())
    voice = (*v)["id"].get<std::string>();
  else if (v != request.end() && !v->is_null())
    return Error(400, "'voice' must be a name.", "voice");

  std::string format = "mp3";
  const auto f = request.find("response_format");
  // An explicit null means the default mp3, the same as leaving the field out.
  if (f != request.end() && !f->is_null()) {
    if (!f->is_string())
      return Error(400, "'response_format' must be mp3 or wav.",
                   "response_format");
    format = f->get<std::string>();
  }
  if (format != "mp3" && format != "wav")
    return Error(400,
                 "Unsupported response_format '" + format +
                     "': this service answers mp3 or wav.",
                 "response_format");

  double speed = 1.0;
  const auto s = request.find("speed");
  if (s != request.end() && !s->is_null()) {
    // The bounds are inclusive, so 0.25 and 4.0 are accepted; a numeric string such as "1.5" is
    // refused.
    if (!s->is_number() || s->get<double>() < 0.25 || s->get<double>() > 4.0)
      return Error(400, "'speed' must be a number from 0.25 to 4.0.", "speed");
    speed = s->get<double>();
  }

  auto audio = synthesizer.synthesize(ServiceVoiceFor(voice), text,
                                      format == "wav", speed);
  // A missing result and an empty one are both reported as the same generic 500.
  if (!audio || audio->empty())
    return Error(500, "Speech synthesis failed.");
  return {200, format == "wav" ? "audio/wav" : "audio/mpeg", std::move(*audio)};
}

namespace {

// Four entries in a fixed order; only the third depends on the recognizer: whisper.cpp when its
// name is "whisper", pocketsphinx-en-us otherwise.
json ModelList(const std::string &recognizerName) {
  json data = json::array();
  // The names clients send by default, then the engines that answer them.
  for (const std::string &id :
       {std::string("whisper-1"), std::string("tts-1"),
        std::string(recognizerName == "whisper" ? "whisper.cpp"
                                                : "pocketsphinx-en-us"),
        std::string("espeak-ng")})
    data.push_back({{"id", id},
                    {"object", "model"},
                    {"created", kModelsCreated},
                    {"owned_by", "parlavent-services"}});
  return data;
}

} // namespace

Reply OpenAiModels(const std::string &recognizerName) {
  return {200, "application/json",
          Dump(json{{"object", "list"}, {"data", ModelList(recognizerName)}})};
}

Reply OpenAiModel(const std::string &recognizerName, const std::string &id) {
  for (const json &model : ModelList(recognizerName)) {
    // The id must match exactly, including case.
    if (model["id"] == id)
      return {200, "application/json", Dump(model)};
  }
  return Error(404, "The model '" + id + "' does not exist.", "model");
}

} // namespace parlavent::services
