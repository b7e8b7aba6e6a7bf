#include "engine/service_commands.h"

#include "common/file_helpers.h"
#include "platform/command_line.h"
#include "platform/native_path.h"
#include "platform/resource_store.h"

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

// Only http and https, a bound on connecting, and a stall limit generous
// enough for a long recognition (the service answers only when done).
const QString CurlLimits =
    QStringLiteral(" --proto =http,https --connect-timeout 30"
                   " --speed-limit 1 --speed-time 3600");

// The part every service call starts with: the tool and the key's config.
QString CurlWithKey(const QString &workspace) {
  return Tool(ResCurl) + QStringLiteral("  -X POST -K ") +
         Quoted(InWorkspace(workspace, KeyConfigName));
}

// Where the answer goes, curl quiet but for its errors, and the answer's
// bound.
QString ToAnswerFile(const QString &workspace, const QString &name,
                     qint64 limit) {
  return QStringLiteral(" --output ") + Quoted(InWorkspace(workspace, name)) +
         QStringLiteral(" -sS --max-filesize ") + QString::number(limit) +
         CurlLimits;
}

QString JsonBodyFile(const QString &workspace) {
  return QStringLiteral(" --data-binary @") +
         Quoted(InWorkspace(workspace, RequestBodyName));
}

// JSON bodies hold UTF-8; bytes that are not UTF-8 become U+FFFD here, which
// keeps the body valid JSON.
QByteArray JsonBody(const QByteArray &prefix, const QByteArray &text,
                    const QByteArray &suffix) {
  return QString::fromUtf8(prefix + JsonEscaped(text) + suffix).toUtf8();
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

QByteArray JsonEscaped(const QByteArray &text) {
  static const char hex[] = "0123456789abcdef";
  QByteArray out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (u < 0x20) {
        out += "\\u00";
        out += hex[u >> 4];
        out += hex[u & 0x0f];
      } else {
        out += c;
      }
    }
  }
  return out;
}

QString SoxCommandLine(const QString &workspace, const QString &sourcePath) {
  // sox knows a file's type by its extension; a source without one is read
  // as the MP3 it is meant to be.
  const QString name = FileNameOf(sourcePath);
  const QString type =
      StripExtension(name) == name ? QStringLiteral("-t mp3 ") : QString();
  return Tool(ResSox) + QStringLiteral("  ") + type +
         Quoted(NotAnOption(sourcePath)) + QStringLiteral(" ") +
         Quoted(InWorkspace(workspace, QStringLiteral("message.flac"))) +
         QStringLiteral("   rate 16k ");
}

QString Mp3spltCommandLine(const QString &workspace, const QString &pieceTime) {
  return Tool(ResMp3splt) + QStringLiteral("  -t") + pieceTime +
         QStringLiteral(" ") +
         Quoted(InWorkspace(workspace, QStringLiteral("message.flac")));
}

QByteArray CurlKeyConfig(const QString &key) {
  return "user = \"" + CurlConfigEscaped("apikey:" + key.toUtf8()) + "\"\n";
}

QByteArray TranslateBody(const QByteArray &text) {
  return JsonBody("{\"text\": [\"", text, "\"], \"model_id\":\"en-es\"}");
}

QByteArray SynthesizeBody(const QByteArray &text) {
  return JsonBody("{\"text\":\"", text, "\"}");
}

QString RecognizeCommandLine(const QString &workspace, const QString &typedUrl,
                             const QString &audioPath) {
  return CurlWithKey(workspace) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type: audio/flac")) +
         QStringLiteral(" --data-binary @") + Quoted(audioPath) +
         QStringLiteral(" ") +
         Quoted(
             ServiceUrl(typedUrl) +
             QStringLiteral("/v1/recognize?model=en-US_NarrowbandModel%20")) +
         ToAnswerFile(workspace, QStringLiteral("message.txt"),
                      TextAnswerLimit);
}

QString TranslateCommandLine(const QString &workspace,
                             const QString &typedUrl) {
  return CurlWithKey(workspace) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type:application/json")) +
         JsonBodyFile(workspace) + QStringLiteral(" ") +
         Quoted(ServiceUrl(typedUrl) +
                QStringLiteral("/v3/translate?version=2018-05-01")) +
         ToAnswerFile(workspace, QStringLiteral("message.txt"),
                      TextAnswerLimit);
}

QString SynthesizeCommandLine(const QString &workspace,
                              const QString &typedUrl) {
  return CurlWithKey(workspace) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type:application/json")) +
         QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Accept: audio/mp3")) + JsonBodyFile(workspace) +
         QStringLiteral(" ") +
         Quoted(ServiceUrl(typedUrl) +
                QStringLiteral("/v1/synthesize?voice=es-ES_EnriqueV3Voice")) +
         ToAnswerFile(workspace, QStringLiteral("message.mp3"),
                      AudioAnswerLimit);
}

} // namespace parlavent
