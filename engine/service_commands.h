#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// The command lines of the audio tools and of the three service calls.
// Every value goes through QuoteArgument, so no path, key, URL or text can
// add or change an argument; for plain values the lines read exactly as the
// tools were always called. workspace is the tool folder without a trailing
// separator.

// A service URL as typed: blanks at both ends removed; any blank left inside
// is sent as %20, since curl refuses a URL that holds a blank.
QString ServiceUrl(const QString &typed);

// Text made safe inside a JSON string: backslash, double quote and control
// characters escaped; every other byte unchanged.
QByteArray JsonEscaped(const QByteArray &text);

// "<ws>/sox.exe"  "<source>" "<ws>/message.flac"   rate 16k (ends in a blank)
QString SoxCommandLine(const QString &workspace, const QString &sourcePath);

// "<ws>/mp3splt.exe"  -t<pieceTime> "<ws>/message.flac"
QString Mp3spltCommandLine(const QString &workspace, const QString &pieceTime);

// Speech to Text: uploads the FLAC file at audioPath; answer in message.txt.
QString RecognizeCommandLine(const QString &workspace, const QString &key,
                             const QString &typedUrl, const QString &audioPath);

// Language Translator, model en-es; answer in message.txt.
QString TranslateCommandLine(const QString &workspace, const QString &key,
                             const QString &typedUrl, const QByteArray &text);

// Text to Speech, voice es-ES_EnriqueV3Voice; answer in message.mp3.
QString SynthesizeCommandLine(const QString &workspace, const QString &key,
                              const QString &typedUrl, const QByteArray &text);

} // namespace parlavent
