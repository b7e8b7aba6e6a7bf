#include "engine/service_commands.h"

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

// The part every service call starts with: the tool and the key.
QString CurlWithKey(const QString &workspace, const QString &key) {
  (void)workspace;
  return Tool(ResCurl) + QStringLiteral("  -X POST -u ") +
         Quoted(QStringLiteral("apikey:") + key);
}

// JSON bodies hold UTF-8; bytes that are not UTF-8 become U+FFFD here, which
// keeps the body valid JSON.
QString JsonBody(const QByteArray &prefix, const QByteArray &text,
                 const QByteArray &suffix) {
  return QString::fromUtf8(prefix + JsonEscaped(text) + suffix);
}

} // namespace

QString ServiceUrl(const QString &typed) {
  qsizetype first = 0;
  qsizetype last = typed.size();
  while (first < last && typed.at(first) == QLatin1Char(' '))
    ++first;
  while (last > first && typed.at(last - 1) == QLatin1Char(' '))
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
  return Tool(ResSox) + QStringLiteral("  ") + Quoted(NotAnOption(sourcePath)) +
         QStringLiteral(" ") +
         Quoted(InWorkspace(workspace, QStringLiteral("message.flac"))) +
         QStringLiteral("   rate 16k ");
}

QString Mp3spltCommandLine(const QString &workspace, const QString &pieceTime) {
  return Tool(ResMp3splt) + QStringLiteral("  -t") + pieceTime +
         QStringLiteral(" ") +
         Quoted(InWorkspace(workspace, QStringLiteral("message.flac")));
}

QString RecognizeCommandLine(const QString &workspace, const QString &key,
                             const QString &typedUrl,
                             const QString &audioPath) {
  return CurlWithKey(workspace, key) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type: audio/flac")) +
         QStringLiteral(" --data-binary @") + Quoted(audioPath) +
         QStringLiteral(" ") +
         Quoted(
             ServiceUrl(typedUrl) +
             QStringLiteral("/v1/recognize?model=en-US_NarrowbandModel%20")) +
         QStringLiteral(" --output ") +
         Quoted(InWorkspace(workspace, QStringLiteral("message.txt"))) +
         CurlLimits;
}

QString TranslateCommandLine(const QString &workspace, const QString &key,
                             const QString &typedUrl, const QByteArray &text) {
  return CurlWithKey(workspace, key) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type:application/json")) +
         QStringLiteral(" --data ") +
         Quoted(
             JsonBody("{\"text\": [\"", text, "\"], \"model_id\":\"en-es\"}")) +
         QStringLiteral(" ") +
         Quoted(ServiceUrl(typedUrl) +
                QStringLiteral("/v3/translate?version=2018-05-01")) +
         QStringLiteral(" --output ") +
         Quoted(InWorkspace(workspace, QStringLiteral("message.txt"))) +
         CurlLimits;
}

QString SynthesizeCommandLine(const QString &workspace, const QString &key,
                              const QString &typedUrl, const QByteArray &text) {
  return CurlWithKey(workspace, key) + QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Content-Type:application/json")) +
         QStringLiteral(" --header ") +
         Quoted(QStringLiteral("Accept: audio/mp3")) +
         QStringLiteral(" --data ") +
         Quoted(JsonBody("{\"text\":\"", text, "\"}")) + QStringLiteral(" ") +
         Quoted(ServiceUrl(typedUrl) +
                QStringLiteral("/v1/synthesize?voice=es-ES_EnriqueV3Voice")) +
         QStringLiteral(" --output ") +
         Quoted(InWorkspace(workspace, QStringLiteral("message.mp3"))) +
         CurlLimits;
}

} // namespace parlavent
