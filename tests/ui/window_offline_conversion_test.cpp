// The whole job from the window: the real main window (offscreen) converts
// two samples through the real parlavent-services, once beside the
// originals and once into a folder chosen with "...". "Done." is answered
// through the message service; the pauses come through the seam.
#include "common/app_state.h"
#include "platform/program_folder.h"
#include "tests/engine/engine_test_support.h"
#include "tests/localservices/service_process.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"
#include "tests/ui/converting_window.h"
#include "tests/ui/window_test_main.h"
#include "ui/conversion_run.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// A Dialogs whose folder chooser answers with the folder given at construction, whatever its title
// or start folder, and whose file chooser answers with no files.
class ChosenFolder : public Dialogs {
public:
  explicit ChosenFolder(QString folder) : folder_(std::move(folder)) {}
  QStringList openFiles(QWidget *, const QString &, const QString &,
                        const QString &) override {
    return {};
  }
  QString chooseFolder(QWidget *, const QString &, const QString &) override {
    return folder_;
  }

private:
  QString folder_;
};

// Seconds of audio as sox reads them; 0 when it is no audio sox can read.
double AudioSeconds(const QString &file) {
  // Runs "sox --i -D", which prints the length in seconds; it waits at most a minute, and a
  // nonzero exit gives 0, which then fails the range check in checkResult.
  QProcess sox;
  sox.start(QStringLiteral("sox"),
            {QStringLiteral("--i"), QStringLiteral("-D"), file});
  sox.waitForFinished(60000);
  return sox.exitCode() == 0 ? sox.readAllStandardOutput().trimmed().toDouble()
                             : 0.0;
}

bool LooksLikeMp3(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  // Three bytes are enough for both forms: an ID3 tag at the start, or an MPEG frame whose first
  // eleven bits are all set (0xFF, then the top three bits of the next byte).
  const QByteArray head = f.read(3);
  // The size check keeps a one-byte file from reading past its end.
  return head == "ID3" ||
         (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
          (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0);
}

} // namespace

class WindowOfflineConversionTest : public QObject {
  Q_OBJECT

  void checkResult(const QString &source, const QString &result) {
    QVERIFY2(QFileInfo::exists(result), qPrintable(result));
    QVERIFY2(LooksLikeMp3(result), qPrintable(result));
    // The result must run between 0.3 and 3 times the source: a 60 s source accepts a result
    // longer than 18 s and shorter than 180 s.
    const double english = AudioSeconds(source);
    const double spanish = AudioSeconds(result);
    QVERIFY2(spanish > english * 0.3 && spanish < english * 3.0,
             qPrintable(QStringLiteral("%1: %2 s from %3 s")
                            .arg(result)
                            .arg(spanish)
                            .arg(english)));
  }

private slots:
  void twoSamplesBesideTheOriginalsThenIntoAChosenFolder() {
    ServiceProcess service;
    QVERIFY2(service.ready(), service.errors().constData());
    // The service's address and key are stored before the window is made, so the run reads them.
    StoreServiceSettings(service.url(), QString::fromStdString(service.key()));
    SetProgramFolderForTesting(BuildDir()); // test.flac lies there

    QTemporaryDir files;
    const QString a = files.filePath("talks/city_trip.mp3");
    const QString b = files.filePath("more talks/team meeting.mp3");
    QDir().mkpath(QFileInfo(a).path());
    QDir().mkpath(QFileInfo(b).path());
    QVERIFY(QFile::copy(SourceDir() + "/Samples/city_trip.mp3", a));
    QVERIFY(QFile::copy(SourceDir() + "/Samples/team_meeting.mp3", b));

    QList<int> pauses;
    // Each pause the run asks for is recorded in seconds, so the count and range can be checked
    // after both runs.
    SetRunPausesForTesting({nullptr, [&](int seconds) {
                              pauses.append(seconds);
                              return 0;
                            }});
    ScriptedMessages messages;
    ConvertingWindow converting({a, b});
    converting.saveBesideOriginals();
    MainWindow &window = converting.window;
    window.startButton()->click();
    // Both files pass through the real services, so the wait allows up to four minutes.
    QTRY_VERIFY_WITH_TIMEOUT(!converting.run().running(), 240000);
    // Two folders: the end says the results are beside their originals.
    QCOMPARE(messages.texts(),
             QStringList{"Done.\r\n\r\nThe results are beside their "
                         "original files."});
    checkResult(a, files.filePath("talks/city_trip_Es.mp3"));
    checkResult(b, files.filePath("more talks/team meeting_Es.mp3"));

    const QString chosen = files.filePath("Spanish");
    QDir().mkpath(chosen);
    ChosenFolder dialog(chosen);
    // The chooser is installed only around the "..." click and removed before the dialog leaves
    // scope, so nothing keeps pointing at it afterwards.
    SetDialogs(&dialog);
    // The folder option is picked first, then "..." asks the chooser, which answers with the
    // chosen folder.
    window.outputChoice()->saveToFolderOption()->click();
    window.outputChoice()->browseButton()->click();
    SetDialogs(nullptr);
    // Cleared so the second run's "Done." is compared on its own.
    messages.clear();
    window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!converting.run().running(), 240000);
    QCOMPARE(messages.texts(),
             QStringList{"Done.\r\n\r\nThe results are in the folder " +
                         chosen + "/"});
    checkResult(a, chosen + "/city_trip_Es.mp3");
    checkResult(b, chosen + "/team meeting_Es.mp3");

    // One pause between the two files of each run, none after the last.
    QCOMPARE(pauses.size(), 2);
    for (int pause : pauses)
      QVERIFY(pause >= 3 && pause <= 6);
    QVERIFY(!IsBusy());
    // The seams are reset so later tests start with the program's own pauses and folder.
    SetRunPausesForTesting({});
    SetProgramFolderForTesting(QString());
  }
};

PARLAVENT_WINDOW_TEST_MAIN(WindowOfflineConversionTest)
#include "window_offline_conversion_test.moc"
