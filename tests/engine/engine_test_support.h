#pragma once

#include "engine/run_context.h"
#include "tests/support/loopback_services.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace parlavent::test {

// Stores the three keys and URLs in the settings store, as the settings
// window does. URLs and keys are taken as given (blanks and all).
void StoreServiceSettings(const QString &url, const QString &key);
void StoreServiceSetting(const QString &keyName, const QString &value);

// Runs a program of the system and throws with its error output when it
// fails; for making fixtures.
void RunProgram(const QString &program, const QStringList &arguments);

// A few seconds of synthesized English speech as a WAV file (flite).
QString MakeSpeechWav(const QString &path);

// Made once per test program: a short English MP3, and a real 16 kHz FLAC
// recording a little longer than one 7.30 piece.
struct SpeechRecordings {
  SpeechRecordings();
  QTemporaryDir dir;
  QString mp3;
  QString longFlac;
};

// sox's own idea of an audio file's length in seconds (its header's); 0
// when sox cannot read it.
double SoxSeconds(const QString &audioFile);

// A stretch of sound in a recording, in seconds.
struct Sound {
  double start;
  double end;
};

// The stretches of sound in an audio file, by the loudness of 10 ms windows
// of sox's decoding; pauses shorter than minPause seconds do not part them.
// scratch is a folder for the decoding.
QList<Sound> SoundsIn(const QString &audio, const QString &scratch,
                      double minPause = 0.1);

// The sample rate in a FLAC file's stream info; 0 when it is no FLAC.
int FlacSampleRate(const QByteArray &flac);

// Everything a run tells, in order, from the moment it is made: its status
// texts, bar captions and values, and the boxes it tells (which nobody
// answers). Listens on the thread the run tells from.
class RunRecorder {
public:
  explicit RunRecorder(RunContext &run);

  QList<RunEvent> events() const;
  // The boxes told, and their texts.
  QList<Message> messages() const;
  QStringList messageTexts() const;
  // Every caption the bar was given, steps and passing captions alike.
  QStringList barTexts() const;
  // The steps' texts alone.
  QStringList statuses() const;
  QList<double> progress() const;

private:
  QList<RunEvent> of(RunEvent::Kind kind) const;

  QObject listener_;
  mutable QMutex mutex_;
  QList<RunEvent> events_;
};

// An environment variable set for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const QByteArray &value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  const char *name_;
  QByteArray old_;
  bool had_;
};

} // namespace parlavent::test
