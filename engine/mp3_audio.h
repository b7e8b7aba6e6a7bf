#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace parlavent {

// True when data starts as MP3 audio: an ID3v2 tag, or a valid MPEG audio
// frame header.
bool StartsAsMp3(const QByteArray &head);

// Writes the MP3 files at pieces, in order, as one MP3 file at destination
// (replaced only once all of it is written). Each piece gives its audio
// frames only: ID3 and APE tags and the encoder's info frame (Xing, Info,
// VBRI, which state one piece's length) are left out, so players and sox
// see the length of the whole. False with the reason when a piece holds no
// MP3 frame or the destination cannot be written.
bool JoinMp3Files(const QStringList &pieces, const QString &destination,
                  QString *reason);

} // namespace parlavent
