#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace parlavent::test {

// One request as the server received it.
struct RecordedRequest {
  QByteArray method;
  QByteArray target; // path and query exactly as sent
  QByteArray path;   // without the query
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray user; // from Basic authentication
  QByteArray password;
  qint64 bodySize = 0;
  QByteArray body; // whole up to KeptBodyLimit bytes, else empty
  // A multipart form's parts by name: its file name, type and bytes.
  struct Part {
    QByteArray fileName;
    QByteArray contentType;
    QByteArray content;
  };
  QMap<QByteArray, Part> parts;

  // First header of that name (any letter case), or empty.
  QByteArray header(const QByteArray &name) const;
  // A query parameter, percent-decoded.
  QByteArray param(const QByteArray &name) const;
  // The JSON body's "text" (a string, or the first string of an array),
  // from a real JSON parse; throws when the body is not such JSON.
  QByteArray jsonText() const;
};

struct ServiceReply {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  // Sent in chunks, without a length announced in advance.
  bool chunked = false;
  // Sent in chunks, body after body, until the client stops reading.
  bool endless = false;
};

// The three cloud services on 127.0.0.1 (a free port, served from a thread
// of its own) answering in the real services' shapes, and the standard
// APIs beside them: OpenAI's transcriptions and speech, LibreTranslate and
// DeepL. Every request is recorded. Each path checks its key as its API
// does (Watson: Basic, user "apikey"; OpenAI: Bearer, none needed when its
// key is empty; DeepL: its own header; LibreTranslate: "api_key" in the
// body) and answers a wrong key in that API's words. Defaults: recognition
// gives two utterances (the service's 400 error for a body under 100
// bytes), a transcription the same words in verbose_json; translation gives
// "es: " + each text; synthesis gives AudioFor(text). Each path can be
// scripted.
class LoopbackServices {
public:
  static constexpr const char *RecognizePath = "/v1/recognize";
  static constexpr const char *TranslatePath = "/v3/translate";
  static constexpr const char *SynthesizePath = "/v1/synthesize";
  static constexpr const char *TranscriptionsPath = "/v1/audio/transcriptions";
  static constexpr const char *OpenAiSpeechPath = "/v1/audio/speech";
  static constexpr const char *LibreTranslatePath = "/translate";
  static constexpr const char *DeeplPath = "/v2/translate";
  static constexpr qint64 KeptBodyLimit = 16 * 1024 * 1024;

  // 401 body of every service for a wrong key, exactly as the gateway sends.
  static const QByteArray UnauthorizedBody;

  explicit LoopbackServices(const QString &key = QStringLiteral("test-key"));
  ~LoopbackServices();
  LoopbackServices(const LoopbackServices &) = delete;
  LoopbackServices &operator=(const LoopbackServices &) = delete;

  // "http://127.0.0.1:<port>", without a trailing separator.
  QString url() const;
  int port() const;

  // The key every service accepts, or the key of one service path.
  void setKey(const QString &key);
  void setKey(const char *path, const QString &key);

  // A fixed answer for a path, or one computed from each request.
  void answer(const char *path, int status, const QByteArray &body,
              const QByteArray &contentType = "application/json");
  void answerWith(const char *path,
                  std::function<ServiceReply(const RecordedRequest &)> reply);
  void restoreDefaultAnswers();

  // Bytes of chunked bodies sent so far.
  qint64 chunkedBytesSent() const;

  QList<RecordedRequest> requests() const;
  QList<RecordedRequest> requests(const char *path) const;
  void clearRequests();

  // Response bodies in the real layouts.
  static QByteArray RecognitionBody(const QList<QByteArray> &transcripts);
  static QByteArray TranslationBody(const QList<QByteArray> &translations);
  static QByteArray SpeechErrorBody(int code, const QByteArray &description,
                                    const QByteArray &error);
  // OpenAI's error layout.
  static QByteArray OpenAiErrorBody(const QByteArray &message,
                                    const QByteArray &type);
  // 1000 bytes of MP3 frame filler followed by the text: audio by size, and
  // a test can read back which text it was made from.
  static QByteArray AudioFor(const QByteArray &text);

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace parlavent::test
