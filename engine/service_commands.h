#pragma once

#include "common/tool_command.h"

#include <QByteArray>
#include <QString>

namespace parlavent {

// The commands of the audio tools and of the three service calls. Each value
// is one argument of its own, handed to the tool as it is, so no path, key,
// URL or text can add or change an argument. workspace is the tool folder
// without a trailing separator.

// A service URL as typed: blanks at both ends removed, and any "/" at its
// end (the service paths add their own); any blank left inside is sent as
// %20, since curl refuses a URL that holds a blank.
QString ServiceUrl(const QString &typed);

// Text as it may be shown or printed: the user name and password of every
// address in it ("http://alice:pw@host") replaced by "***".
QString WithoutUserinfo(const QString &text);
QByteArray WithoutUserinfo(const QByteArray &text);

// UTF-8 text as it stands inside a JSON string, written by Qt's JSON writer:
// backslash, double quote and control characters escaped, other characters
// unchanged; bytes that are not UTF-8 become U+FFFD.
QByteArray JsonEscaped(const QByteArray &text);

// The working files of one run, in the workspace.
inline const QString MessageFlacName = QStringLiteral("message.flac");
inline const QString MessageTextName = QStringLiteral("message.txt");
inline const QString MessageMp3Name = QStringLiteral("message.mp3");
inline const QString TestMp3Name = QStringLiteral("test.mp3");

// <sox> <source> <ws>/message.flac rate 16k; -t mp3 before the source when
// its name has no extension, and ./ before a source that starts with '-'.
ToolCommand SoxCommand(const QString &workspace, const QString &sourcePath);

// <mp3splt> -t<pieceTime> <ws>/message.flac (the installed tools)
ToolCommand Mp3spltCommand(const QString &workspace, const QString &pieceTime);

// Working files of a service call, in the workspace. The key and the URL
// reach curl through a config file (mode 0600) and each JSON body through a
// file, so neither a key, a password in a URL nor a text ever shows in a
// process list or meets the argument length limit, and a URL is never taken
// for an option. curl writes the answer's HTTP status to its standard
// output, kept in the status file.
inline const QString KeyConfigName = QStringLiteral("apikey.conf");
inline const QString RequestBodyName = QStringLiteral("request.json");
inline const QString StatusFileName = QStringLiteral("http-status.txt");

// Largest answer kept from each service. curl stops a download that says it
// is larger, and cannot write more than this (plus one byte) into its answer
// file when the size is not announced; the call then fails.
inline constexpr qint64 TextAnswerLimit = 16 * 1024 * 1024;
inline constexpr qint64 AudioAnswerLimit = 200 * 1024 * 1024;
// The longest one service call may take, answer included: six hours, well
// beyond the recognition of the longest recording sent whole.
inline constexpr int CallSecondsLimit = 6 * 60 * 60;
// The longest a call may go without a byte moving: a service answers a
// recognition only when it is done, so this bounds one recognition.
inline constexpr int StallSecondsLimit = 60 * 60;

// Curl's config text: the key by HTTP Basic authentication, user "apikey",
// the key exactly as typed; and the request's URL.
QByteArray CurlConfig(const QString &key, const QString &url);

// The request bodies, the text escaped for JSON:
// {"text": ["<text>"], "model_id":"en-es"} and {"text":"<text>"}.
QByteArray TranslateBody(const QByteArray &text);
QByteArray SynthesizeBody(const QByteArray &text);

// The request URLs, from the URL as typed.
QString RecognizeUrl(const QString &typedUrl);
QString TranslateUrl(const QString &typedUrl);
QString SynthesizeUrl(const QString &typedUrl);

// Speech to Text: uploads the FLAC file at audioPath; answer in message.txt.
ToolCommand RecognizeCommand(const QString &workspace,
                             const QString &audioPath);

// Language Translator, model en-es, body in request.json; answer in
// message.txt.
ToolCommand TranslateCommand(const QString &workspace);

// Text to Speech, voice es-ES_EnriqueV3Voice, body in request.json; answer
// in message.mp3.
ToolCommand SynthesizeCommand(const QString &workspace);

} // namespace parlavent
