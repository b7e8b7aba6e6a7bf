#pragma once

#include "common/tool_command.h"

#include <QByteArray>
#include <QList>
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

// How a service is given its key.
enum class ServiceAuth {
  Basic,    // HTTP Basic, user "apikey": Watson
  Bearer,   // "Authorization: Bearer KEY", none when the key is empty
  DeeplKey, // "Authorization: DeepL-Auth-Key KEY"
  InBody,   // inside the JSON body (LibreTranslate's api_key)
};

// Curl's config text: the key as auth asks, exactly as typed; and the
// request's URL.
QByteArray CurlConfig(const QString &key, const QString &url,
                      ServiceAuth auth = ServiceAuth::Basic);
// A key that cannot go into an HTTP header (a line break or other control
// character in it) gives the reason; empty when it can.
QByteArray HeaderKeyProblem(const QString &key);

// The request bodies, the text escaped for JSON:
// {"text": ["<text>"], "model_id":"en-es"} and {"text":"<text>"}.
QByteArray TranslateBody(const QByteArray &text);
QByteArray SynthesizeBody(const QByteArray &text);
// LibreTranslate: {"q":"<text>","source":"en","target":"es","format":"text"}
// with "api_key" last when a key is given.
QByteArray LibreTranslateBody(const QByteArray &text, const QString &key);
// DeepL: {"text":["<text>"],"source_lang":"EN","target_lang":"ES"}.
QByteArray DeeplBody(const QByteArray &text);
// The same three with a list of texts, translated each on its own and
// answered in the same order: Watson's and DeepL's "text" array,
// LibreTranslate's "q" array.
QByteArray TranslateListBody(const QList<QByteArray> &texts);
QByteArray LibreTranslateListBody(const QList<QByteArray> &texts,
                                  const QString &key);
QByteArray DeeplListBody(const QList<QByteArray> &texts);
// OpenAI-compatible speech:
// {"model":..,"input":"<text>","voice":..,"response_format":"mp3"}.
QByteArray OpenAiSpeechBody(const QString &model, const QString &voice,
                            const QByteArray &text);

// The request URLs, from the URL as typed.
// wordTimes asks Speech to Text for each word's times (timestamps=true).
QString RecognizeUrl(const QString &typedUrl, bool wordTimes = false);
QString TranslateUrl(const QString &typedUrl);
QString SynthesizeUrl(const QString &typedUrl);
// The standard APIs' routes. A typed URL that already ends in the API's
// version ("https://api.openai.com/v1", as its client libraries take it)
// does not get it twice.
QString TranscriptionsUrl(const QString &typedUrl);
QString OpenAiSpeechUrl(const QString &typedUrl);
QString LibreTranslateUrl(const QString &typedUrl);
QString DeeplTranslateUrl(const QString &typedUrl);

// Speech to Text: uploads the FLAC file at audioPath; answer in message.txt.
ToolCommand RecognizeCommand(const QString &workspace,
                             const QString &audioPath);

// OpenAI-compatible speech to text: the FLAC file at audioPath as the form's
// "file", the model, language en and verbose_json answers; answer in
// message.txt.
ToolCommand TranscriptionCommand(const QString &workspace,
                                 const QString &audioPath,
                                 const QString &model);

// A translator (any kind), body in request.json; answer in message.txt.
ToolCommand TranslateCommand(const QString &workspace);

// Text to Speech, body in request.json; answer in message.mp3. Watson is
// asked for MP3 by its Accept header, other kinds in the body.
ToolCommand SynthesizeCommand(const QString &workspace, bool acceptMp3 = true);

} // namespace parlavent
