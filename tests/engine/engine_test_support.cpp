/*
 * Helpers shared by the engine tests. They write service settings, build audio fixtures with sox
 * and flite, find stretches of sound in decoded audio, read a FLAC header's sample rate, collect
 * what a run reports, and set environment variables for a scope. Fixtures go through RunProgram,
 * so a failing tool becomes a std::runtime_error carrying its error output. RunRecorder copies
 * events out of the run's queue under its own mutex, so tests can read them while the run reports
 * from another thread.
 */
#include "tests/engine/engine_test_support.h"

#include "common/settings_store.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace parlavent::test {

void StoreServiceSetting(const QString &keyName, const QString &value) {
  SaveSetting(SettingsApplication, SettingsSection, keyName, value);
}

// Writes the same key and URL under the plain, "2" and "3" names (SID/URLID, SID2/URLID2,
// SID3/URLID3), so all three services point at one server.
void StoreServiceSettings(const QString &url, const QString &key) {
  for (const QString &suffix :
       {QString(), QStringLiteral("2"), QStringLiteral("3")}) {
    StoreServiceSetting(QStringLiteral("SID") + suffix, key);
    StoreServiceSetting(QStringLiteral("URLID") + suffix, url);
  }
}

void RunProgram(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.start(program, arguments);
  // Fails when the child does not finish within 120 s, crashes, or exits non-zero; the exception
  // holds the command line, Qt's error string and the child's stderr.
  if (!process.waitForFinished(120000) ||
      process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error(
        (program + QStringLiteral(" ") + arguments.join(QLatin1Char(' ')) +
         QStringLiteral(" failed: ") + process.errorString() +
         QStringLiteral(" ") +
         QString::fromLocal8Bit(process.readAllStandardError()))
            .toStdString());
}

SpeechRecordings::SpeechRecordings() {
  const QString wav = MakeSpeechWav(dir.filePath("speech.wav"));
  mp3 = dir.filePath("speech.mp3");
  RunProgram("sox", {wav, mp3});
  longFlac = dir.filePath("long.flac");
  // Resamples to 16 kHz and pads 450 s of silence at the end, so most of this FLAC's length is
  // silence.
  RunProgram("sox", {wav, "-r", "16000", longFlac, "pad", "0", "450"});
}

double SoxSeconds(const QString &audioFile) {
  QProcess sox;
  sox.start(QStringLiteral("sox"),
            {QStringLiteral("--i"), QStringLiteral("-D"), audioFile});
  sox.waitForFinished(60000);
  return sox.exitCode() == 0 ? sox.readAllStandardOutput().trimmed().toDouble()
                             : 0.0;
}

QString MakeSpeechWav(const QString &path) {
  RunProgram(QStringLiteral("flite"),
             {QStringLiteral("-t"),
              QStringLiteral("good morning today we will learn about the "
                             "weather"),
              QStringLiteral("-o"), path});
  return path;
}

QList<Sound> SoundsIn(const QString &audio, const QString &scratch,
                      double minPause) {
  const QString raw = scratch + QStringLiteral("/decoded.raw");
  // Decodes to headerless 8 kHz mono 16-bit signed samples, so each sample is two bytes and a
  // sample's time is its index / 8000.
  RunProgram(QStringLiteral("sox"),
             {audio, "-t", "raw", "-r", "8000", "-e", "signed-integer", "-b",
              "16", "-c", "1", raw});
  const QByteArray bytes = ReadFile(raw);
  QFile::remove(raw);
  const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
  const qsizetype count = bytes.size() / 2;
  constexpr int Window = 80;
  QList<Sound> sounds;
  // Windows of 80 samples are 10 ms; n trims the last one to what remains, so 170 samples give
  // windows of 80, 80 and 10.
  for (qsizetype w = 0; w * Window < count; ++w) {
    double energy = 0;
    const qsizetype n = std::min<qsizetype>(Window, count - w * Window);
    for (qsizetype k = 0; k < n; ++k)
      energy += double(samples[w * Window + k]) * samples[w * Window + k];
    // About -40 dB.
    if (std::sqrt(energy / double(n)) < 300)
      continue;
    // Window 5 starts at 5 × 80 / 8000 = 0.05 s. With minPause 0.1, a stretch ending at 1.00 s
    // absorbs a loud window starting at 1.05 s instead of opening a new one.
    const double start = double(w) * Window / 8000;
    const double end = start + double(n) / 8000;
    if (!sounds.isEmpty() && start - sounds.last().end < minPause)
      sounds.last().end = end;
    else
      sounds.append({start, end});
  }
  return sounds;
}

int FlacSampleRate(const QByteArray &flac) {
  // "fLaC", a 4-byte block header, then STREAMINFO: the rate is the 20 bits
  // after its first 10 bytes.
  if (flac.size() < 21 || !flac.startsWith("fLaC") || (flac.at(4) & 0x7F) != 0)
    return 0;
  // Goes through unsigned char so bytes of 0x80 and above do not sign-extend into the shifted
  // rate.
  const auto byte = [&](int i) {
    return int(static_cast<unsigned char>(flac.at(i)));
  };
  // For 16000 Hz (0x03E80) byte 18 is 0x03, byte 19 is 0xE8 and byte 20's high nibble is 0, giving
  // 12288 + 3712 + 0 = 16000.
  return (byte(18) << 12) | (byte(19) << 4) | (byte(20) >> 4);
}

RunRecorder::RunRecorder(RunContext &run) {
  // The direct connection runs the lambda on the thread that emits waiting, and the mutex guards
  // events_ against the test thread's reads; listener_ as context ends the connection when the
  // recorder is destroyed.
  QObject::connect(
      run.events(), &RunEvents::waiting, &listener_,
      [this, events = run.events()] {
        QMutexLocker lock(&mutex_);
        for (const RunEvent &event : events->take())
          events_.append(event);
      },
      Qt::DirectConnection);
}

QList<RunEvent> RunRecorder::events() const {
  QMutexLocker lock(&mutex_);
  return events_;
}

QList<RunEvent> RunRecorder::of(RunEvent::Kind kind) const {
  QList<RunEvent> found;
  for (const RunEvent &event : events())
    if (event.kind == kind)
      found.append(event);
  return found;
}

QList<Message> RunRecorder::messages() const {
  QList<Message> found;
  for (const RunEvent &event : of(RunEvent::Kind::Message))
    found.append(event.message);
  return found;
}

QStringList RunRecorder::messageTexts() const {
  QStringList texts;
  for (const Message &message : messages())
    texts.append(message.text);
  return texts;
}

QStringList RunRecorder::barTexts() const {
  QStringList texts;
  for (const RunEvent &event : events())
    if (event.kind == RunEvent::Kind::Status ||
        event.kind == RunEvent::Kind::BarText)
      texts.append(event.text);
  return texts;
}

QStringList RunRecorder::statuses() const {
  QStringList texts;
  for (const RunEvent &event : of(RunEvent::Kind::Status))
    texts.append(event.text);
  return texts;
}

QList<double> RunRecorder::progress() const {
  QList<double> values;
  for (const RunEvent &event : of(RunEvent::Kind::Progress))
    values.append(event.value);
  return values;
}

// Records the old value and whether the variable existed, so the destructor can tell an empty
// variable from an unset one. name is kept as a pointer, so it must outlive the object.
ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
  qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    qputenv(name_, old_);
  else
    qunsetenv(name_);
}

} // namespace parlavent::test
