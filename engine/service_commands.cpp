#include "engine/service_commands.h"

#include "common/file_helpers.h"
#include "platform/command_line.h"
#include "platform/native_path.h"
#include "platform/resource_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace parlavent {

namespace {

QString InWorkspace(const QString &workspace, const QString &name) {
  return workspace + Sep() + name;
}

QString Quoted(const QString &value) { return QuoteArgument(value); }

// The installed tool, never a copy in the working folder.
QString Tool(int id) { return Quoted(ResourcePath(id)); }

// A path that starts with '-' would read as an option.
QString NotAnOption(const QString &path) {
  return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

// Only http and https, a bound on connecting, a stall limit generous
// enough for a long recognition (the service answers only when done), and
// a bound on the whole call.
const QString CurlLimits =
    QStringLiteral(" --proto =http,https --connect-timeout 30"
                   " --speed-limit 1 --speed-time ") +
    QString::number(StallSecondsLimit) + QStringLiteral(" --max-time ") +
    QString::number(CallSecondsLimit);

// The part every service call starts with: the tool and the key's config.
QString CurlWithKey(const QString &workspace) {
  return Tool(ResCurl) + QStringLiteral("  -X POST -K ") +
         Quoted(InWorkspace(workspace, KeyConfigName));
}

// Where the answer goes, curl quiet but for its errors, the HTTP status on
// standard output, and the answer's bound.
QString ToAnswerFile(const QString &workspace, const QString &name,
                     qint64 limit) {
  return QStringLiteral(" --output ") + Quoted(InWorkspace(workspace, name)) +
         QStringLiteral(" -sS -w %{http_code} --max-filesize ") +
         QString::number(limit) + CurlLimits;
}

QString JsonBodyFile(const QString &workspace) {
  return QStringLiteral(" --data-binary @") +
         Quoted(InWorkspace(workspace, RequestBodyName));
}

QByteArray JsonBody(const QByteArray &prefix, const QByteArray &text,
                    const QByteArray &suffix) {
  return prefix + JsonEscaped(text) + suffix;
}

// Inside a quoted value of curl's config: backslash and quote escaped, and
// the control characters curl knows by name.
QByteArray CurlConfigEscaped(const QByteArray &value) {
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

QByteArray WithoutUserinfo(const QByteArray &text) {
  return WithoutUserinfo(QString::fromUtf8(text)).toUtf8();
}

QByteArray JsonEscaped(const QByteArray &text) {
  const QByteArray array = QJsonDocument(QJsonArray{QString::fromUtf8(text)})
                               .toJson(QJsonDocument::Compact);
  // ["<text>"]: the string without its brackets and quotes.
  return array.mid(2, array.size() - 4);
}

QString SoxCommandLine(const QString &workspace, const QString &sourcePath) {
  // sox knows a file's type by its extension; a source without one is read
  // as the MP3 it is meant to be.
  const QString name = FileNameOf(sourcePath);
  const QString type =
      StripExtension(name) == name ? QStringLiteral("-t mp3 ") : QString();
  return Tool(ResSox) + QStringLiteral("  ") + type +
         Quoted(NotAnOption(sourcePath)) + QStringLiteral(" ") +
         Quoted(InWorkspace(workspace, MessageFlacName)) +
         QStringLiteral("   rate 16k ");
}

QString Mp3spltCommandLine(const QString &workspace, const QString &pieceTime) {
  return Tool(ResMp3splt) + QStringLiteral("  -t") + pieceTime +
         QStringLiteral(" ") + Quoted(InWorkspace(workspace, MessageFlacName));
}

QByteArray CurlConfig(const QString &key, const QString &url) {
  return "user = \"" + CurlConfigEscaped("apikey:" + key.toUtf8()) +
         "\"\nurl = \"" + CurlConfigEscaped(url.toUtf8()) + "\"\n";
}

QString RecognizeUrl(const QString &typedUrl) {
  return ServiceUrl(typedUrl) +
         QStringLiteral("/v1/recognize?model=en-US_NarrowbandModel%20");
}

QString TranslateUrl(const QString &typedUrl) {
  return ServiceUrl(typedUrl) +
         QStringLiteral("/v3/translate?version=2018-05-01");
}

QString SynthesizeUrl(const QString &typedUrl) {
  return ServiceUrl(typedUrl) +
         QStringLiteral("/v1/synthesize?voice=es-ES_EnriqueV3Voice");
}

QByteArray TranslateBody(const QByteArray &text) {
  return JsonBody("{\"text\": [\"", text, "\"], \"model_id\":\"en-es\"}");
}

QByteArray SynthesizeBody(const QByteArray &text) {
  return JsonBody("{\"text\":\"", text, "\"}");
}

QString RecognizeCommandLine(const QString &workspace,
                             const QString &audioPath) {
  return CurlWithKey(workspace) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type: audio/flac")) +
         QStringLiteral(" --data-binary @") + Quoted(audioPath) +
         ToAnswerFile(workspace, MessageTextName, TextAnswerLimit);
}

QString TranslateCommandLine(const QString &workspace) {
  return CurlWithKey(workspace) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type:application/json")) +
         JsonBodyFile(workspace) +
         ToAnswerFile(workspace, MessageTextName, TextAnswerLimit);
}

QString SynthesizeCommandLine(const QString &workspace) {
  return CurlWithKey(workspace) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type:application/json")) +
         QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Accept: audio/mp3")) + JsonBodyFile(workspace) +
         ToAnswerFile(workspace, MessageMp3Name, AudioAnswerLimit);
}

} // namespace parlavent
