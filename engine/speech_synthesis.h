#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// A synthesis answer of at least this many bytes counts as audio.
inline constexpr qint64 MinimumAudioBytes = 1000;

// Has Text to Speech (voice es-ES_EnriqueV3Voice) speak the Spanish text
// and copies the MP3 audio to destination. True when audio was received
// (the copy was attempted); false otherwise, with the service's error in
// ServiceError. Never throws.
bool SaveResult(const QByteArray &spanish, const QString &destination);

// Copies source over destination when both are given, the source is an
// openable file and the destination's folder exists; every failure is
// silent.
void CopyFileGuarded(const QString &source, const QString &destination);

} // namespace parlavent
