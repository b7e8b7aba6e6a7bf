#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// The command lines of the audio tools and of the three service calls.
// Every value goes through QuoteArgument, so no path, key, URL or text can
// add or change an argument; for plain values the lines read exactly as the
// tools were always called. workspace is the tool folder without a trailing
// separator.

// A service URL as typed: blanks at both ends removed, and any "/" at its
// end (the service paths add their own); any blank left inside is sent as
// %20, since curl refuses a URL that holds a blank.
QString ServiceUrl(const QString &typed);

// Text made safe inside a JSON string: backslash, double quote and control
// characters escaped; every other byte unchanged.
QByteArray JsonEscaped(const QByteArray &text);

// "<sox>"  "<source>" "<ws>/message.flac"   rate 16k (ends in a
// blank); "-t mp3 " before the source when its name has no extension.
QString SoxCommandLine(const QString &workspace, const QString &sourcePath);

// "<mp3splt>"  -t<pieceTime> "<ws>/message.flac" (the installed tools)
QString Mp3spltCommandLine(const QString &workspace, const QString &pieceTime);

// Working files of a service call, in the workspace. The key reaches curl
// through a config file (mode 0600) and each JSON body through a file, so
// neither a key nor a text ever shows in a process list or meets the
// argument length limit.
inline const QString KeyConfigName = QStringLiteral("apikey.conf");
inline const QString RequestBodyName = QStringLiteral("request.json");

// Largest answer kept from each service; curl stops a download that says it
// is larger, and the clients refuse a file that grew larger anyway.
inline constexpr qint64 TextAnswerLimit = 16 * 1024 * 1024;
inline constexpr qint64 AudioAnswerLimit = 200 * 1024 * 1024;

// Curl's config text that sends the key by HTTP Basic authentication, user
// "apikey", the key exactly as typed.
QByteArray CurlKeyConfig(const QString &key);

// The request bodies, the text escaped for JSON:
// {"text": ["<text>"], "model_id":"en-es"} and {"text":"<text>"}.
QByteArray TranslateBody(const QByteArray &text);
QByteArray SynthesizeBody(const QByteArray &text);

// Speech to Text: uploads the FLAC file at audioPath; answer in message.txt.
QString RecognizeCommandLine(const QString &workspace, const QString &typedUrl,
                             const QString &audioPath);

// Language Translator, model en-es, body in request.json; answer in
// message.txt.
QString TranslateCommandLine(const QString &workspace, const QString &typedUrl);

// Text to Speech, voice es-ES_EnriqueV3Voice, body in request.json; answer
// in message.mp3.
QString SynthesizeCommandLine(const QString &workspace,
                              const QString &typedUrl);

} // namespace parlavent
