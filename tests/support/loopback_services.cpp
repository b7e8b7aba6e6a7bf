#include "tests/support/loopback_services.h"

#include <QMap>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

namespace parlavent::test {

using Answer = std::function<ServiceReply(const RecordedRequest &)>;

// Refusal returns this for every path that falls through to Basic authentication.
const QByteArray LoopbackServices::UnauthorizedBody =
    R"({"code":401, "error": "Unauthorized"})";

namespace {

const QByteArray NotFoundBody = R"({"code":404, "error": "Not Found"})";

// The request's "text" values: a string, or every string of an array.
QList<QByteArray> JsonTexts(const QByteArray &body) {
  // This throws on malformed JSON, a missing "text" key, or a non-string value; the default
  // answers that call it catch std::exception and send their API's 400.
  const nlohmann::json json = nlohmann::json::parse(body.toStdString());
  const nlohmann::json &text = json.at("text");
  QList<QByteArray> texts;
  if (text.is_array()) {
    for (const auto &item : text)
      texts.append(QByteArray::fromStdString(item.get<std::string>()));
  } else {
    texts.append(QByteArray::fromStdString(text.get<std::string>()));
  }
  return texts;
}

QByteArray JsonString(const QByteArray &text) {
  // Escaping goes through nlohmann::json, so quotes, backslashes and control characters come out
  // valid, and the result includes the surrounding quotes.
  return QByteArray::fromStdString(nlohmann::json(text.toStdString()).dump());
}

ServiceReply DefaultRecognition(const RecordedRequest &request) {
  // bodySize is checked rather than body, so an upload over KeptBodyLimit, whose body is not kept,
  // still counts as large enough.
  if (request.bodySize < 100)
    return {400, LoopbackServices::SpeechErrorBody(
                     400, "Bad Request",
                     "Stream was " + QByteArray::number(request.bodySize) +
                         " bytes but needs to be at least 100 bytes.")};
  return {200, LoopbackServices::RecognitionBody(
                   {"good morning today we will learn about the weather ",
                    "it is going to rain tomorrow "})};
}

// The translator's own error layout (blanks on both sides of the colons).
QByteArray TranslatorErrorBody(int code, const QByteArray &error) {
  return "{\n  \"code\" : " + QByteArray::number(code) +
         ",\n  \"error\" : " + JsonString(error) + "\n}";
}

ServiceReply DefaultTranslation(const RecordedRequest &request) {
  QList<QByteArray> texts;
  try {
    texts = JsonTexts(request.body);
  } catch (const std::exception &) {
    return {400, TranslatorErrorBody(400, "Invalid JSON request body")};
  }
  // The prefix is added to each text, so ["hi","yo"] comes back as "es: hi" and "es: yo".
  for (QByteArray &text : texts)
    text = "es: " + text;
  return {200, LoopbackServices::TranslationBody(texts)};
}

ServiceReply DefaultSynthesis(const RecordedRequest &request) {
  try {
    // jsonText throws both on a bad body and on an empty text array, and both cases land in the
    // 400 below.
    return {200, LoopbackServices::AudioFor(request.jsonText()), "audio/mp3"};
  } catch (const std::exception &) {
    return {400, LoopbackServices::SpeechErrorBody(400, "Bad Request",
                                                   "Invalid JSON input")};
  }
}

RecordedRequest Record(const httplib::Request &request) {
  RecordedRequest r;
  r.method = QByteArray::fromStdString(request.method);
  r.target = QByteArray::fromStdString(request.target);
  // The path stops before the first '?', so /v1/recognize?model=x gives /v1/recognize; a target
  // without '?' is kept whole.
  r.path = r.target.left(r.target.indexOf('?') < 0 ? r.target.size()
                                                   : r.target.indexOf('?'));
  for (const auto &[name, value] : request.headers)
    r.headers.append(
        {QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
  const QByteArray auth = r.header("Authorization");
  // Only the first colon splits the decoded text, so a password may contain colons; with no colon,
  // everything becomes the user and the password stays empty.
  if (auth.startsWith("Basic ")) {
    const QByteArray decoded = QByteArray::fromBase64(auth.mid(6));
    const qsizetype colon = decoded.indexOf(':');
    r.user = decoded.left(colon < 0 ? decoded.size() : colon);
    if (colon >= 0)
      r.password = decoded.mid(colon + 1);
  }
  for (const auto &[name, part] : request.files)
    r.parts.insert(QByteArray::fromStdString(name),
                   {QByteArray::fromStdString(part.filename),
                    QByteArray::fromStdString(part.content_type),
                    QByteArray::fromStdString(part.content)});
  r.bodySize = qint64(request.body.size());
  // Bodies over the limit are counted but not stored, so huge uploads do not pile up in the
  // recorded list.
  if (r.bodySize <= LoopbackServices::KeptBodyLimit)
    r.body = QByteArray::fromStdString(request.body);
  return r;
}

using Path = LoopbackServices;

ServiceReply DefaultTranscription(const RecordedRequest &request) {
  // Only the presence of a "file" part is checked, and the transcript is fixed whatever audio was
  // sent.
  if (!request.parts.contains("file"))
    return {400,
            LoopbackServices::OpenAiErrorBody("Could not parse multipart form",
                                              "invalid_request_error")};
  return {200, R"({"task":"transcribe","language":"english","duration":4.2,)"
               R"("text":" good morning today we will learn about the )"
               R"(weather it is going to rain tomorrow","segments":[)"
               R"({"id":0,"start":0.0,"end":2.5,"text":" good morning today )"
               R"(we will learn about the weather"},{"id":1,"start":2.5,)"
               R"("end":4.2,"text":" it is going to rain tomorrow"}]})"};
}

ServiceReply DefaultOpenAiSpeech(const RecordedRequest &request) {
  try {
    const nlohmann::json json =
        nlohmann::json::parse(request.body.toStdString());
    // This API carries its text in "input", while the other synthesis path reads "text".
    return {200,
            LoopbackServices::AudioFor(
                QByteArray::fromStdString(json.at("input").get<std::string>())),
            "audio/mpeg"};
  } catch (const std::exception &) {
    return {400, LoopbackServices::OpenAiErrorBody("Invalid JSON body",
                                                   "invalid_request_error")};
  }
}

ServiceReply DefaultLibreTranslation(const RecordedRequest &request) {
  try {
    const nlohmann::json json =
        nlohmann::json::parse(request.body.toStdString());
    const nlohmann::json &q = json.at("q");
    nlohmann::json translated;
    // The reply keeps the shape of q: "hi" gives "es: hi", and ["a","b"] gives ["es: a","es: b"].
    if (q.is_array()) {
      translated = nlohmann::json::array();
      for (const auto &item : q)
        translated.push_back("es: " + item.get<std::string>());
    } else {
      translated = "es: " + q.get<std::string>();
    }
    const nlohmann::json answer = {{"translatedText", translated}};
    return {200, QByteArray::fromStdString(answer.dump())};
  } catch (const std::exception &) {
    // Every parse failure, a missing q, or a non-string item ends up here.
    return {400, R"({"error":"Invalid request: missing q parameter"})"};
  }
}

ServiceReply DefaultDeeplTranslation(const RecordedRequest &request) {
  QList<QByteArray> texts;
  try {
    texts = JsonTexts(request.body);
  } catch (const std::exception &) {
    return {400, R"({"message":"Invalid request: Expected a JSON body"})"};
  }
  nlohmann::json translations = nlohmann::json::array();
  for (const QByteArray &text : texts)
    translations.push_back({{"detected_source_language", "EN"},
                            {"text", "es: " + text.toStdString()}});
  return {200, QByteArray::fromStdString(
                   nlohmann::json{{"translations", translations}}.dump())};
}

// Whether the request carries key as the API on its path expects, and if
// not, that API's answer.
std::optional<ServiceReply> Refusal(const RecordedRequest &request,
                                    const QString &key) {
  const QByteArray &path = request.path;
  if (path == Path::TranscriptionsPath || path == Path::OpenAiSpeechPath) {
    const QByteArray auth = request.header("Authorization");
    // An empty key means these paths accept only a request with no Authorization header at all;
    // otherwise the header must be exactly "Bearer " plus the key.
    if (key.isEmpty() ? auth.isEmpty() : auth == "Bearer " + key.toUtf8())
      return std::nullopt;
    return ServiceReply{
        401, LoopbackServices::OpenAiErrorBody(
                 "Incorrect API key provided. You can find your API key at "
                 "https://platform.openai.com/account/api-keys.",
                 "invalid_request_error")};
  }
  if (path == Path::DeeplPath) {
    if (request.header("Authorization") == "DeepL-Auth-Key " + key.toUtf8())
      return std::nullopt;
    return ServiceReply{403, R"({"message":"Wrong endpoint. Use )"
                             R"(https://api.deepl.com"})"};
  }
  if (path == Path::LibreTranslatePath) {
    std::string given;
    try {
      const nlohmann::json json =
          nlohmann::json::parse(request.body.toStdString());
      if (json.contains("api_key"))
        given = json.at("api_key").get<std::string>();
    } catch (const std::exception &) {
    }
    if (given == key.toStdString())
      return std::nullopt;
    return ServiceReply{403, R"({"error":"Invalid API key"})"};
  }
  // Every other path, including any path added through answerWith, needs Basic user "apikey" with
  // the key as password; a path with no key set compares against an empty key.
  if (request.user == "apikey" && request.password == key.toUtf8())
    return std::nullopt;
  return ServiceReply{401, LoopbackServices::UnauthorizedBody};
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const {
  // Headers are scanned in arrival order, so the first of repeated headers wins.
  for (const auto &[key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  return {};
}

QByteArray RecordedRequest::param(const QByteArray &name) const {
  const qsizetype mark = target.indexOf('?');
  if (mark < 0)
    return {};
  // The value is fully percent-decoded, so lang=en%20US gives "en US"; a missing parameter gives
  // empty.
  const QUrlQuery query(QString::fromUtf8(target.mid(mark + 1)));
  return query.queryItemValue(QString::fromUtf8(name), QUrl::FullyDecoded)
      .toUtf8();
}

QByteArray RecordedRequest::jsonText() const {
  const QList<QByteArray> texts = JsonTexts(body);
  if (texts.isEmpty())
    throw std::runtime_error("the JSON text array is empty");
  return texts.first();
}

struct LoopbackServices::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // The mutex guards keys, answers and requests, which both the server thread and the test thread
  // touch; chunkedBytes is atomic instead.
  mutable std::mutex mutex;
  QMap<QByteArray, QString> keys;
  QMap<QByteArray, Answer> answers;
  QList<RecordedRequest> requests;
  std::atomic<qint64> chunkedBytes{0};

  void serve(const httplib::Request &request, httplib::Response &response) {
    RecordedRequest recorded = Record(request);
    Answer answer;
    QString key;
    {
      // Only the copies happen under the lock, and the answer runs after the lock is released, so
      // a slow answer does not block setKey, answerWith or requests().
      std::lock_guard lock(mutex);
      requests.append(recorded);
      answer = answers.value(recorded.path);
      key = keys.value(recorded.path);
    }
    ServiceReply reply;
    // A request is recorded even when it gets this 404, which covers an unscripted path or any
    // method other than POST.
    if (!answer || recorded.method != "POST")
      reply = {404, NotFoundBody};
    else if (const auto refused = Refusal(recorded, key))
      reply = *refused;
    else
      reply = answer(recorded);
    response.status = reply.status;
    if (!reply.chunked && !reply.endless) {
      response.set_content(reply.body.toStdString(),
                           reply.contentType.toStdString());
      return;
    }
    // The body is shared with the provider lambda, which outlives this call and runs once per
    // chunk.
    const auto body = std::make_shared<std::string>(reply.body.toStdString());
    response.set_chunked_content_provider(
        reply.contentType.toStdString(),
        [this, body, endless = reply.endless, offset = std::size_t(0)](
            std::size_t, httplib::DataSink &sink) mutable {
          // An endless reply rewinds to the start each time the whole body has been sent.
          if (endless && offset == body->size())
            offset = 0;
          // Each call sends at most 1 << 20 bytes, so a 2.5 MiB body goes out as 1, 1 and 0.5 MiB.
          const std::size_t n =
              std::min<std::size_t>(1 << 20, body->size() - offset);
          // A failed write means the client stopped reading; returning false stops the provider.
          if (n > 0 && !sink.write(body->data() + offset, n))
            return false;
          chunkedBytes += qint64(n);
          offset += n;
          // A finite body finishes after its last byte; an endless one never finishes unless its
          // body is empty, which would otherwise write nothing forever.
          if (offset == body->size() && (!endless || body->empty()))
            sink.done();
          return true;
        });
  }
};

LoopbackServices::LoopbackServices(const QString &key)
    : state_(std::make_unique<State>()) {
  // curl has to reach the loopback server directly, whatever proxy the
  // environment names.
  qputenv("no_proxy", "127.0.0.1,localhost");
  qputenv("NO_PROXY", "127.0.0.1,localhost");
  // Keys and answers are in place before the server starts, so the first request already sees the
  // defaults.
  setKey(key);
  restoreDefaultAnswers();
  State *state = state_.get();
  const auto handler = [state](const httplib::Request &request,
                               httplib::Response &response) {
    state->serve(request, response);
  };
  state->server.Post(".*", handler);
  state->server.Get(".*", handler);
  state->server.Put(".*", handler);
  state->server.Delete(".*", handler);
  state->port = state->server.bind_to_any_port("127.0.0.1");
  if (state->port <= 0)
    throw std::runtime_error("cannot bind a port on 127.0.0.1");
  state->thread = std::thread([state] { state->server.listen_after_bind(); });
  // The constructor waits until the server thread is listening, so a test can send requests as
  // soon as the constructor returns.
  while (!state->server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServices::~LoopbackServices() {
  // stop makes listen_after_bind return so the thread can be joined; state_ itself is destroyed
  // only after this body has run.
  state_->server.stop();
  if (state_->thread.joinable())
    state_->thread.join();
}

QString LoopbackServices::url() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(state_->port);
}

int LoopbackServices::port() const { return state_->port; }

void LoopbackServices::setKey(const QString &key) {
  for (const char *path :
       {RecognizePath, TranslatePath, SynthesizePath, TranscriptionsPath,
        OpenAiSpeechPath, LibreTranslatePath, DeeplPath})
    setKey(path, key);
}

void LoopbackServices::setKey(const char *path, const QString &key) {
  std::lock_guard lock(state_->mutex);
  state_->keys[QByteArray(path)] = key;
}

void LoopbackServices::answer(const char *path, int status,
                              const QByteArray &body,
                              const QByteArray &contentType) {
  // Copies of status, body and type are captured, and every request on the path gets the same
  // reply.
  answerWith(path, [=](const RecordedRequest &) {
    return ServiceReply{status, body, contentType};
  });
}

void LoopbackServices::answerWith(const char *path, Answer reply) {
  std::lock_guard lock(state_->mutex);
  state_->answers[QByteArray(path)] = std::move(reply);
}

void LoopbackServices::restoreDefaultAnswers() {
  answerWith(RecognizePath, DefaultRecognition);
  answerWith(TranslatePath, DefaultTranslation);
  answerWith(SynthesizePath, DefaultSynthesis);
  answerWith(TranscriptionsPath, DefaultTranscription);
  answerWith(OpenAiSpeechPath, DefaultOpenAiSpeech);
  answerWith(LibreTranslatePath, DefaultLibreTranslation);
  answerWith(DeeplPath, DefaultDeeplTranslation);
}

qint64 LoopbackServices::chunkedBytesSent() const {
  // No lock is needed here because the counter is atomic; it grows on the server thread as chunks
  // are written.
  return state_->chunkedBytes;
}

QList<RecordedRequest> LoopbackServices::requests() const {
  std::lock_guard lock(state_->mutex);
  // A copy is returned, so the caller can iterate while the server keeps appending.
  return state_->requests;
}

QList<RecordedRequest> LoopbackServices::requests(const char *path) const {
  QList<RecordedRequest> matching;
  // This filters a snapshot by path, which is the target without its query.
  for (const RecordedRequest &request : requests())
    if (request.path == path)
      matching.append(request);
  return matching;
}

void LoopbackServices::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

QByteArray
LoopbackServices::RecognitionBody(const QList<QByteArray> &transcripts) {
  // The layout is written by hand to keep the service's exact spacing, and each transcript becomes
  // one final result with confidence 0.912.
  QByteArray body = "{\n   \"results\": [";
  for (qsizetype i = 0; i < transcripts.size(); ++i) {
    body += i == 0 ? "\n" : ", \n";
    body += "      {\n"
            "         \"alternatives\": [\n"
            "            {\n"
            "               \"confidence\": 0.912, \n"
            "               \"transcript\": " +
            JsonString(transcripts.at(i)) +
            "\n"
            "            }\n"
            "         ], \n"
            "         \"final\": true\n"
            "      }";
  }
  // An empty list gives "results": [] on a single line.
  body += transcripts.isEmpty() ? "], \n" : "\n   ], \n";
  body += "   \"result_index\": 0\n}";
  return body;
}

QByteArray
LoopbackServices::TranslationBody(const QList<QByteArray> &translations) {
  QByteArray body = "{\n  \"translations\" : [ ";
  for (qsizetype i = 0; i < translations.size(); ++i) {
    body += i == 0 ? "{\n" : "}, {\n";
    body += "    \"translation\" : " + JsonString(translations.at(i)) + "\n  ";
  }
  body += translations.isEmpty() ? "],\n" : "} ],\n";
  // character_count counts UTF-16 units across all translations, and word_count is that number
  // divided by 5 with integer division: "es: hi" and "es: yo" give 12 and 2.
  qsizetype characters = 0;
  for (const QByteArray &t : translations)
    characters += QString::fromUtf8(t).size();
  body += "  \"word_count\" : " + QByteArray::number(characters / 5) +
          ",\n  \"character_count\" : " + QByteArray::number(characters) +
          "\n}";
  return body;
}

QByteArray LoopbackServices::SpeechErrorBody(int code,
                                             const QByteArray &description,
                                             const QByteArray &error) {
  return "{\n   \"code_description\": " + JsonString(description) +
         ", \n   \"code\": " + QByteArray::number(code) +
         ", \n   \"error\": " + JsonString(error) + "\n}";
}

QByteArray LoopbackServices::OpenAiErrorBody(const QByteArray &message,
                                             const QByteArray &type) {
  // param and code are always null.
  return "{\n  \"error\": {\n    \"message\": " + JsonString(message) +
         ",\n    \"type\": " + JsonString(type) +
         ",\n    \"param\": null,\n    \"code\": null\n  }\n}\n";
}

QByteArray LoopbackServices::AudioFor(const QByteArray &text) {
  QByteArray audio;
  audio.reserve(1000 + text.size());
  // Repeated MPEG audio frame headers stand in for the sound.
  while (audio.size() < 1000)
    audio += QByteArray("\xFF\xFB\x50\xC4", 4);
  // The filler is exactly 1000 bytes, 250 copies of the 4-byte header, so the text always starts
  // at offset 1000.
  audio.truncate(1000);
  return audio + text;
}

} // namespace parlavent::test
