#pragma once

#include "tests/support/loopback_services.h"
#include "tests/support/recording_bar.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// The sample rate in a FLAC file's stream info; 0 when it is no FLAC.
int FlacSampleRate(const QByteArray &flac);

} // namespace parlavent::test
