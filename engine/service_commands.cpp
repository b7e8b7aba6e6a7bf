/*
 * Builds the argument lists for sox, mp3splt and curl, the curl config text that carries the key
 * and URL, the request URLs built from a typed base, and the JSON bodies the services take. Every
 * service command goes through CurlCall, which fixes the order: method and config file first, then
 * the request's own arguments, then the answer file, the status write-out, the size bound and
 * CurlLimits. Every URL builder starts from ServiceUrl, so trimming and blank encoding happen in
 * one place, and every body builder escapes its text through JsonEscaped. The config, body and
 * answer names used here are the same names the call side writes, reads and removes in the same
 * workspace.
 */
#include "engine/service_commands.h"

#include "common/file_helpers.h"
#include "platform/native_path.h"
#include "platform/resource_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace parlavent {

namespace {

// Joins with the platform separator; a workspace that already ends in one would give a doubled
// separator.
QString InWorkspace(const QString &workspace, const QString &name) {
  return workspace + Sep() + name;
}

// The installed tool, never a copy in the working folder.
ToolCommand Tool(int id, const QStringList &arguments) {
  return ToolCommand{ResourcePath(id), arguments};
}

// A path that starts with '-' would read as an option.
QString NotAnOption(const QString &path) {
  // Example: "-song.mp3" becomes "./-song.mp3"; any path not starting with '-' passes unchanged.
  return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

// Only http and https, a bound on connecting, a stall limit generous
// enough for a long recognition (the service answers only when done), and
// a bound on the whole call.
const QStringList CurlLimits = {
    QStringLiteral("--proto"),           QStringLiteral("=http,https"),
    QStringLiteral("--connect-timeout"), QStringLiteral("30"),
    QStringLiteral("--speed-limit"),     QStringLiteral("1"),
    QStringLiteral("--speed-time"),      QString::number(StallSecondsLimit),
    QStringLiteral("--max-time"),        QString::number(CallSecondsLimit)};

// A service call: the key's config, the request's own arguments, then
// where the answer goes, curl quiet but for its errors, the HTTP status on
// standard output, and the answer's bound.
ToolCommand CurlCall(const QString &workspace, const QStringList &request,
                     const QString &answerName, qint64 answerLimit) {
  // The URL reaches curl only through the config file named after -K, so no URL ever stands among
  // the arguments.
  QStringList arguments = {QStringLiteral("-X"), QStringLiteral("POST"),
                           QStringLiteral("-K"),
                           InWorkspace(workspace, KeyConfigName)};
  // --output names the answer file that the call side deletes before each call; -w prints only the
  // status, which the tool runner keeps in the status file; --max-filesize takes the same bound
  // the call side checks the file against, e.g. 16777216 for TextAnswerLimit.
  arguments << request << QStringLiteral("--output")
            << InWorkspace(workspace, answerName) << QStringLiteral("-sS")
            << QStringLiteral("-w") << QStringLiteral("%{http_code}")
            << QStringLiteral("--max-filesize") << QString::number(answerLimit)
            << CurlLimits;
  return Tool(ResCurl, arguments);
}

// A request of the given headers whose body is the file at bodyPath.
QStringList BodyRequest(const QStringList &headers, const QString &bodyPath) {
  // Each header becomes its own --header pair; --data-binary with "@" makes curl send the file's
  // bytes unchanged, without the line-break stripping that plain --data applies.
  QStringList arguments;
  for (const QString &header : headers)
    arguments << QStringLiteral("--header") << header;
  arguments << QStringLiteral("--data-binary")
            << QStringLiteral("@") + bodyPath;
  return arguments;
}

QByteArray JsonBody(const QByteArray &prefix, const QByteArray &text,
                    const QByteArray &suffix) {
  // Only text is escaped, so the prefix must end inside an open JSON string and the suffix must
  // close it.
  return prefix + JsonEscaped(text) + suffix;
}

// Inside a quoted value of curl's config: backslash and quote escaped, and
// the control characters curl knows by name.
QByteArray CurlConfigEscaped(const QByteArray &value) {
  // Works byte by byte, so UTF-8 sequences pass through as they are; e.g. ab"c\d becomes ab\"c\\d.
  QByteArray out;
  for (const char c : value) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\v':
      out += "\\v";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace

QString ServiceUrl(const QString &typed) {
  qsizetype first = 0;
  qsizetype last = typed.size();
  while (first < last && typed.at(first) == QLatin1Char(' '))
    ++first;
  while (last > first && (typed.at(last - 1) == QLatin1Char(' ') ||
                          typed.at(last - 1) == QLatin1Char('/')))
    --last;
  QString url = typed.mid(first, last - first);
  url.replace(QLatin1Char(' '), QLatin1String("%20"));
  return url;
}

QString WithoutUserinfo(const QString &text) {
  // Up to the last "@" before the host's end, as a password may hold one.
  static const QRegularExpression userinfo(
      QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^\\s/?#]*@"));
  QString shown = text;
  shown.replace(userinfo, QStringLiteral("\\1***@"));
  return shown;
}

// Goes through UTF-16, so bytes that are not UTF-8 come back as U+FFFD.
QByteArray WithoutUserinfo(const QByteArray &text) {
  return WithoutUserinfo(QString::fromUtf8(text)).toUtf8();
}

// Wrapping the text in a one-element array lets Qt's writer do the escaping; e.g. a"b is written
// as ["a\"b"], and dropping two bytes at each end leaves a\"b.
QByteArray JsonEscaped(const QByteArray &text) {
  const QByteArray array = QJsonDocument(QJsonArray{QString::fromUtf8(text)})
                               .toJson(QJsonDocument::Compact);
  // ["<text>"]: the string without its brackets and quotes.
  return array.mid(2, array.size() - 4);
}

ToolCommand SoxCommand(const QString &workspace, const QString &sourcePath) {
  // sox knows a file's type by its extension; a source without one is read
  // as the MP3 it is meant to be.
  const QString name = FileNameOf(sourcePath);
  QStringList arguments;
  // When StripExtension leaves the name as it is, the input type is forced; otherwise sox goes by
  // the extension.
  if (StripExtension(name) == name)
    arguments << QStringLiteral("-t") << QStringLiteral("mp3");
  // The output is always message.flac in the workspace, resampled to 16 kHz; that is the file
  // Mp3spltCommand splits.
  arguments << NotAnOption(sourcePath)
            << InWorkspace(workspace, MessageFlacName) << QStringLiteral("rate")
            << QStringLiteral("16k");
  return Tool(ResSox, arguments);
}

ToolCommand Mp3spltCommand(const QString &workspace, const QString &pieceTime) {
  // pieceTime is joined to -t in one argument, not passed as a separate one.
  return Tool(ResMp3splt, {QStringLiteral("-t") + pieceTime,
                           InWorkspace(workspace, MessageFlacName)});
}

// Each line is option = "value" with the value escaped, so a key or URL holding a quote or
// backslash stays one value. For Basic and key k, the text is user = "apikey:k" followed by the
// url line. InBody, and Bearer with an empty key, write only the url line; DeeplKey writes its
// header even when the key is empty.
QByteArray CurlConfig(const QString &key, const QString &url,
                      ServiceAuth auth) {
  QByteArray config;
  const auto line = [&](const char *option, const QByteArray &value) {
    config += QByteArray(option) + " = \"" + CurlConfigEscaped(value) + "\"\n";
  };
  switch (auth) {
  case ServiceAuth::Basic:
    line("user", "apikey:" + key.toUtf8());
    break;
  case ServiceAuth::Bearer:
    if (!key.isEmpty())
      line("header", "Authorization: Bearer " + key.toUtf8());
    break;
  case ServiceAuth::DeeplKey:
    line("header", "Authorization: DeepL-Auth-Key " + key.toUtf8());
    break;
  case ServiceAuth::InBody:
    break;
  }
  // The url line comes last in every case, and the URL is written as given, so callers pass the
  // fully built request URL.
  line("url", url.toUtf8());
  return config;
}

// Checks UTF-16 units: below 0x20 covers tab, CR and LF, and 0x7F is DEL; anything above 0x7F is
// let through. An empty key has no units and so gives no problem.
QByteArray HeaderKeyProblem(const QString &key) {
  for (const QChar c : key)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return "the key holds a line break or another control character, "
             "which cannot be sent in a header; type it again";
  return {};
}

QString RecognizeUrl(const QString &typedUrl, bool wordTimes) {
  return ServiceUrl(typedUrl) +
         QStringLiteral("/v1/recognize?model=en-US_NarrowbandModel%20") +
         (wordTimes ? QStringLiteral("&timestamps=true") : QString());
}

QString TranslateUrl(const QString &typedUrl) {
  return ServiceUrl(typedUrl) +
         QStringLiteral("/v3/translate?version=2018-05-01");
}

QString SynthesizeUrl(const QString &typedUrl) {
  return ServiceUrl(typedUrl) +
         QStringLiteral("/v1/synthesize?voice=es-ES_EnriqueV3Voice");
}

namespace {

// The typed URL, without the API's version at its end, then the route.
QString VersionedUrl(const QString &typedUrl, const QString &version,
                     const QString &route) {
  QString base = ServiceUrl(typedUrl);
  if (base.endsWith(version, Qt::CaseInsensitive))
    base.chop(version.size());
  return base + version + route;
}

// Unlike JsonEscaped alone, adds the enclosing quotes, for values that stand by themselves after a
// key.
QByteArray JsonString(const QString &text) {
  return '"' + JsonEscaped(text.toUtf8()) + '"';
}

} // namespace

QString TranscriptionsUrl(const QString &typedUrl) {
  return VersionedUrl(typedUrl, QStringLiteral("/v1"),
                      QStringLiteral("/audio/transcriptions"));
}

QString OpenAiSpeechUrl(const QString &typedUrl) {
  return VersionedUrl(typedUrl, QStringLiteral("/v1"),
                      QStringLiteral("/audio/speech"));
}

// Nothing is stripped or added here beyond /translate after the trimmed base.
QString LibreTranslateUrl(const QString &typedUrl) {
  return ServiceUrl(typedUrl) + QStringLiteral("/translate");
}

QString DeeplTranslateUrl(const QString &typedUrl) {
  return VersionedUrl(typedUrl, QStringLiteral("/v2"),
                      QStringLiteral("/translate"));
}

// The object is left open after "format" so that api_key can be appended before the closing brace;
// with an empty key no api_key member appears.
QByteArray LibreTranslateBody(const QByteArray &text, const QString &key) {
  QByteArray body = JsonBody("{\"q\":\"", text,
                             "\",\"source\":\"en\",\"target\":\"es\","
                             "\"format\":\"text\"");
  if (!key.isEmpty())
    body += ",\"api_key\":" + JsonString(key);
  return body + '}';
}

QByteArray DeeplBody(const QByteArray &text) {
  return JsonBody("{\"text\":[\"", text,
                  "\"],\"source_lang\":\"EN\",\"target_lang\":\"ES\"}");
}

QByteArray OpenAiSpeechBody(const QString &model, const QString &voice,
                            const QByteArray &text) {
  // model and voice go through JsonString and the text through JsonEscaped inside fixed quotes, so
  // all three are escaped the same way.
  return "{\"model\":" + JsonString(model) + ",\"input\":\"" +
         JsonEscaped(text) + "\",\"voice\":" + JsonString(voice) +
         ",\"response_format\":\"mp3\"}";
}

namespace {

// ["<a>","<b>",...]
QByteArray JsonList(const QList<QByteArray> &texts) {
  // The first item opens with a quote alone and later ones with a comma first, e.g. a and b"c give
  // ["a","b\"c"]; an empty list gives [].
  QByteArray list = "[";
  for (qsizetype i = 0; i < texts.size(); ++i)
    list += (i == 0 ? "\"" : ",\"") + JsonEscaped(texts.at(i)) + '"';
  return list + ']';
}

} // namespace

QByteArray TranslateListBody(const QList<QByteArray> &texts) {
  return "{\"text\": " + JsonList(texts) + ", \"model_id\":\"en-es\"}";
}

QByteArray LibreTranslateListBody(const QList<QByteArray> &texts,
                                  const QString &key) {
  QByteArray body = "{\"q\":" + JsonList(texts) +
                    ",\"source\":\"en\",\"target\":\"es\","
                    "\"format\":\"text\"";
  if (!key.isEmpty())
    body += ",\"api_key\":" + JsonString(key);
  return body + '}';
}

QByteArray DeeplListBody(const QList<QByteArray> &texts) {
  return "{\"text\":" + JsonList(texts) +
         ",\"source_lang\":\"EN\",\"target_lang\":\"ES\"}";
}

// The same shape as TranslateListBody with a single text.
QByteArray TranslateBody(const QByteArray &text) {
  return JsonBody("{\"text\": [\"", text, "\"], \"model_id\":\"en-es\"}");
}

QByteArray SynthesizeBody(const QByteArray &text) {
  return JsonBody("{\"text\":\"", text, "\"}");
}

// The FLAC file itself is the body, read by curl through "@"; the answer goes to message.txt under
// the text bound.
ToolCommand RecognizeCommand(const QString &workspace,
                             const QString &audioPath) {
  return CurlCall(
      workspace,
      BodyRequest({QStringLiteral("Content-Type: audio/flac")}, audioPath),
      MessageTextName, TextAnswerLimit);
}

ToolCommand TranscriptionCommand(const QString &workspace,
                                 const QString &audioPath,
                                 const QString &model) {
  // The file's name is quoted, so no ';' or ',' in a path reads as a form
  // option; the other fields are sent as strings, never read as files.
  QString quoted = audioPath;
  // Backslashes are doubled before quotes are escaped; in the other order, a"b would become a\"b
  // and then a\\"b, and the quote would end the quoted name early.
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
  // --form-string sends each of these values verbatim, so a model name starting with '@' or '<'
  // goes as text.
  const QStringList form = {QStringLiteral("--form"),
                            QStringLiteral("file=@\"") + quoted +
                                QStringLiteral("\";type=audio/flac"),
                            QStringLiteral("--form-string"),
                            QStringLiteral("model=") + model,
                            QStringLiteral("--form-string"),
                            QStringLiteral("language=en"),
                            QStringLiteral("--form-string"),
                            QStringLiteral("response_format=verbose_json")};
  return CurlCall(workspace, form, MessageTextName, TextAnswerLimit);
}

ToolCommand TranslateCommand(const QString &workspace) {
  // The body is always the workspace's request.json, which the call side writes from
  // ServiceRequest::body before curl starts.
  return CurlCall(workspace,
                  BodyRequest({QStringLiteral("Content-Type:application/json")},
                              InWorkspace(workspace, RequestBodyName)),
                  MessageTextName, TextAnswerLimit);
}

ToolCommand SynthesizeCommand(const QString &workspace, bool acceptMp3) {
  // Only the Accept header depends on acceptMp3; the answer goes to message.mp3 under the larger
  // audio bound of 200 MB.
  QStringList headers = {QStringLiteral("Content-Type:application/json")};
  if (acceptMp3)
    headers << QStringLiteral("Accept: audio/mp3");
  return CurlCall(workspace,
                  BodyRequest(headers, InWorkspace(workspace, RequestBodyName)),
                  MessageMp3Name, AudioAnswerLimit);
}

} // namespace parlavent
