#pragma once

#include "common/folder_walk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace parlavent {

// The key the sample record is scrambled with.
inline const QByteArray SampleRecordKey = QByteArrayLiteral("quorlake");

// Byte-wise scramble with a repeating key: c = a + b, less 255 when over 255.
// Codes stay within 1 to 255, so a text without zero bytes comes back whole
// from UnscrambleText with the same key. The pump runs once per character.
QByteArray ScrambleText(const QByteArray &text, const QByteArray &key,
                        const EventPump &pump = {});
// c = a - b, plus 255 when below 1.
QByteArray UnscrambleText(const QByteArray &text, const QByteArray &key,
                          const EventPump &pump = {});

// The sample record as stored under Snapshot: the UTF-8 bytes of the text,
// scrambled, each code kept as one character (codes 1 to 255), so any file
// name comes back from the settings file as it was.
QString ScrambleRecord(const QString &record, const EventPump &pump = {});
QString UnscrambleRecord(const QString &stored, const EventPump &pump = {});

// The program folder's Samples folder (no trailing separator).
QString SamplesFolder();

// The unscrambled record: the full path of every file in the samples folder,
// in listing order, joined with "|"; empty without files.
QString SampleRecordText();

// RecordSamples: stores the scrambled record under Snapshot. Throws when the
// settings store cannot be written.
void RecordSamples(const EventPump &pump = {});

// The recorded sample paths read back from Snapshot, in recorded order
// (empty parts left out). Throws when the store cannot be read.
QStringList RecordedSamples(const EventPump &pump = {});

} // namespace parlavent
