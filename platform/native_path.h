#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

namespace parlavent {

// The one place that knows the platform's path separator. The pure path
// functions take it from here, so a Windows build changes only this line.
inline constexpr QChar PathSeparator = QLatin1Char('/');

inline QString Sep() { return QString(PathSeparator); }

// File names here are bytes. A name in UTF-8 reads as Qt reads it; each
// byte that is no part of valid UTF-8 becomes the lone surrogate U+DC80 +
// byte, so EncodeName gives back exactly the bytes DecodeName was given
// (Qt's own decoding turns them into U+FFFD, and the file is lost).
QString DecodeName(const QByteArray &bytes);
QByteArray EncodeName(const QString &name);

// True when Qt's own file classes and QProcess reach the file of this name;
// false for a name that holds bytes that are no UTF-8.
bool QtReachesName(const QString &name);

} // namespace parlavent
