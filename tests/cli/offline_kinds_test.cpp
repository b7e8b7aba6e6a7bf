// The whole job offline through the standard APIs: Parlavent in command mode
// asks the real parlavent-services through OpenAI's audio API and
// LibreTranslate's, alone and mixed with the Watson routes.
#include "cli/command_mode.h"
#include "tests/cli/parlavent_process.h"
#include "tests/engine/engine_test_support.h"
#include "tests/localservices/service_process.h"
#include "tests/support/test_env.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Request lines of the service's log that name path with status 200.
int Answered(const QByteArray &log, const QByteArray &path) {
  int count = 0;
  for (const QByteArray &line : log.split('\n'))
    if (line.contains(" POST " + path + " 200 "))
      ++count;
  return count;
}

TEST(OfflineKinds, EachKindAloneAndMixedConverts) {
  struct Case {
    const char *speech, *translator, *synthesis;
    const char *recognizePath, *translatePath, *synthesizePath;
  };
  const Case cases[] = {
      {"openai", "libretranslate", "openai", "/v1/audio/transcriptions",
       "/translate", "/v1/audio/speech"},
      {"watson", "libretranslate", "openai", "/v1/recognize", "/translate",
       "/v1/audio/speech"},
      {"openai", "watson", "watson", "/v1/audio/transcriptions",
       "/v3/translate", "/v1/synthesize"},
  };
  const QString sample =
      SourceDir() + QStringLiteral("/Samples/weather_report.mp3");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.speech) + " " + c.translator + " " +
                 c.synthesis);
    ServiceProcess service;
    ASSERT_TRUE(service.ready()) << service.errors().toStdString();
    StoreServiceSettings(service.url(), QString::fromStdString(service.key()));
    StoreServiceSetting(QStringLiteral("SpeechKind"), c.speech);
    StoreServiceSetting(QStringLiteral("TranslatorKind"), c.translator);
    StoreServiceSetting(QStringLiteral("SynthesisKind"), c.synthesis);
    QTemporaryDir workspace, output;

    const ProgramRun r = RunParlavent({sample, output.path()}, workspace.path(),
                                      qEnvironmentVariable("XDG_CONFIG_HOME"));
    ASSERT_EQ(r.exitCode, ExitDone) << r.err.toStdString();
    const double spanish =
        SoxSeconds(output.filePath(QStringLiteral("weather_report_Es.mp3")));
    EXPECT_GT(spanish, SoxSeconds(sample) * 0.5);

    ASSERT_TRUE(service.stop());
    // The key check's call and the file's, each through the chosen route.
    const QByteArray log = service.errors();
    EXPECT_EQ(Answered(log, c.recognizePath), 2) << log.toStdString();
    EXPECT_EQ(Answered(log, c.translatePath), 2);
    EXPECT_EQ(Answered(log, c.synthesizePath), 2);
  }
}

} // namespace
