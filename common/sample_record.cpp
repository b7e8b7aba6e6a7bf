/*
 * Records the full paths of the files in the program's Samples folder as one setting and reads
 * them back, scrambling the text with a repeating byte key on the way. The paths are joined with
 * '|', turned into UTF-8 bytes, scrambled byte by byte, and stored as Latin-1 text so each byte
 * becomes one character. Reading reverses each step and splits on '|', dropping empty parts.
 */
#include "common/sample_record.h"

#include "common/file_helpers.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/native_path.h"
#include "platform/program_folder.h"

namespace parlavent {

namespace {

constexpr int CodeSpan = 255;

template <class Combine>
QByteArray WalkWithKey(const QByteArray &text, const QByteArray &key,
                       const EventPump &pump, Combine combine) {
  // With no key the text is returned unchanged.
  if (key.isEmpty())
    return text;
  QByteArray result;
  result.reserve(text.size());
  qsizetype p = 0;
  for (const char byte : text) {
    if (pump)
      pump();
    const int a = static_cast<unsigned char>(byte);
    const int b = static_cast<unsigned char>(key.at(p));
    // The key repeats: after its last byte, p goes back to 0.
    p = (p + 1) % key.size();
    result.append(static_cast<char>(combine(a, b)));
  }
  return result;
}

} // namespace

QByteArray ScrambleText(const QByteArray &text, const QByteArray &key,
                        const EventPump &pump) {
  // Each output byte is the text byte plus the key byte, brought back into range by subtracting
  // CodeSpan: 200 and 100 give 300, stored as 45.
  return WalkWithKey(text, key, pump, [](int a, int b) {
    const int c = a + b;
    return c > CodeSpan ? c - CodeSpan : c;
  });
}

QByteArray UnscrambleText(const QByteArray &text, const QByteArray &key,
                          const EventPump &pump) {
  // Undoes the sum: 45 minus 100 is -55, below 1, so CodeSpan is added back to give 200.
  return WalkWithKey(text, key, pump, [](int a, int b) {
    const int c = a - b;
    return c < 1 ? c + CodeSpan : c;
  });
}

QString ScrambleRecord(const QString &record, const EventPump &pump) {
  return QString::fromLatin1(
      ScrambleText(record.toUtf8(), SampleRecordKey, pump));
}

QString UnscrambleRecord(const QString &stored, const EventPump &pump) {
  return QString::fromUtf8(
      UnscrambleText(stored.toLatin1(), SampleRecordKey, pump));
}

QString SamplesFolder() {
  return ProgramFolder() + PathSeparator + QStringLiteral("Samples");
}

QString SampleRecordText() {
  const QString folder = SamplesFolder() + PathSeparator;
  QStringList paths;
  // ListFiles sorts names with runs of digits compared by value, so the record keeps that order.
  for (const QString &name : ListFiles(SamplesFolder(), QStringLiteral("*.*")))
    paths.append(folder + name);
  return paths.join(QLatin1Char('|'));
}

void RecordSamples(const EventPump &pump) {
  SaveSetting(SettingsApplication, SettingsSection, setting_names::SampleRecord,
              ScrambleRecord(SampleRecordText(), pump));
}

QStringList RecordedSamples(const EventPump &pump) {
  const QString stored = GetSetting(SettingsApplication, SettingsSection,
                                    setting_names::SampleRecord, QString());
  QStringList paths;
  for (const QString &part : UnscrambleRecord(stored, pump)
                                 .split(QLatin1Char('|'), Qt::SkipEmptyParts))
    paths.append(part);
  return paths;
}

} // namespace parlavent
