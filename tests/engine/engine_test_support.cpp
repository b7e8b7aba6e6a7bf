#include "tests/engine/engine_test_support.h"

#include "common/settings_store.h"

#include <QProcess>
#include <stdexcept>

namespace parlavent::test {

void StoreServiceSetting(const QString &keyName, const QString &value) {
  SaveSetting(SettingsApplication, SettingsSection, keyName, value);
}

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
  if (!process.waitForFinished(120000) ||
      process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error(
        (program + QStringLiteral(" ") + arguments.join(QLatin1Char(' ')) +
         QStringLiteral(" failed: ") + process.errorString() +
         QStringLiteral(" ") +
         QString::fromLocal8Bit(process.readAllStandardError()))
            .toStdString());
}

QString MakeSpeechWav(const QString &path) {
  RunProgram(QStringLiteral("flite"),
             {QStringLiteral("-t"),
              QStringLiteral("good morning today we will learn about the "
                             "weather"),
              QStringLiteral("-o"), path});
  return path;
}

int FlacSampleRate(const QByteArray &flac) {
  // "fLaC", a 4-byte block header, then STREAMINFO: the rate is the 20 bits
  // after its first 10 bytes.
  if (flac.size() < 21 || !flac.startsWith("fLaC") || (flac.at(4) & 0x7F) != 0)
    return 0;
  const auto byte = [&](int i) {
    return int(static_cast<unsigned char>(flac.at(i)));
  };
  return (byte(18) << 12) | (byte(19) << 4) | (byte(20) >> 4);
}

} // namespace parlavent::test
