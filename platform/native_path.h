#pragma once

#include <QChar>
#include <QString>

namespace parlavent {

// The one place that knows the platform's path separator. The pure path
// functions take it from here, so a Windows build changes only this line.
inline constexpr QChar PathSeparator = QLatin1Char('/');

inline QString Sep() { return QString(PathSeparator); }

} // namespace parlavent
