// deploy/slurm/convert-array.sbatch on a real Slurm: a single-node cluster
// of this machine (deploy/slurm/single-node.sh), with Parlavent against
// services on loopback.
#include "tests/cli/parlavent_process.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/closed_port.h"
#include "tests/support/loopback_services.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Slurm counts as installed only when munged, both Slurm daemons and sbatch are found in /usr/sbin
// or /usr/bin; these searches look only in those two folders, not in PATH.
bool SlurmInstalled() {
  for (const char *tool : {"munged", "slurmctld", "slurmd", "sbatch"})
    if (QStandardPaths::findExecutable(
            QString::fromLatin1(tool),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
      return false;
  return true;
}

class SlurmArray : public ::testing::Test {
protected:
  void SetUp() override {
    if (!SlurmInstalled())
      GTEST_SKIP() << "Slurm is not installed (scripts/install-deps.sh "
                      "installs slurm-wlm)";
    // SLURM_CONF points every Slurm command this test runs at the cluster's configuration in the
    // state folder.
    env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("TEMP"), temp.path());
    env.insert(QStringLiteral("SLURM_CONF"),
               state.path() + QStringLiteral("/slurm.conf"));
    // single-node.sh start gets the state folder and two free loopback ports. running is set only
    // after it succeeds, so TearDown stops only a cluster that started.
    const ProgramRun started = RunToEnd(
        QStringLiteral("bash"),
        {script(QStringLiteral("single-node.sh")), QStringLiteral("start"),
         state.path(), QString::number(FreeLoopbackPort()),
         QString::number(FreeLoopbackPort())},
        env, 120000);
    ASSERT_EQ(started.exitCode, 0) << started.err.toStdString();
    running = true;
    // The synthetic speech WAV is turned into an mp3 by sox, because every source in the test is
    // an mp3.
    const QString wav = MakeSpeechWav(files.filePath(QStringLiteral("s.wav")));
    speech = files.filePath(QStringLiteral("speech.mp3"));
    RunProgram(QStringLiteral("sox"), {wav, speech});
    StoreServiceSettings(services.url(), QStringLiteral("slurm-key"));
  }

  void TearDown() override {
    if (running)
      RunToEnd(QStringLiteral("bash"),
               {script(QStringLiteral("single-node.sh")),
                QStringLiteral("stop"), state.path()},
               env, 120000);
  }

  static QString script(const QString &name) {
    return SourceDir() + QStringLiteral("/deploy/slurm/") + name;
  }

  // Missing parent folders are created first, so nested names such as lessons/week 1/monday.mp3
  // can be copied.
  void source(const QString &name) {
    const QString path = src.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile::copy(speech, path);
  }

  // The array's tasks, once none is pending or running (five minutes at
  // most): "index state exit" each, from scontrol.
  QStringList finishedTasks(const QString &job) {
    QElapsedTimer clock;
    clock.start();
    // squeue -h prints nothing once the job has no pending or running task. After five minutes the
    // loop gives up and reads whatever scontrol reports.
    while (clock.elapsed() < 300000) {
      const ProgramRun queue = RunToEnd(
          QStringLiteral("squeue"),
          {QStringLiteral("-h"), QStringLiteral("-j"), job}, env, 60000);
      if (queue.exitCode == 0 && queue.out.trimmed().isEmpty())
        break;
      QThread::msleep(500);
    }
    const ProgramRun shown =
        RunToEnd(QStringLiteral("scontrol"),
                 {QStringLiteral("-o"), QStringLiteral("show"),
                  QStringLiteral("job"), job},
                 env, 60000);
    QStringList tasks;
    // scontrol -o gives one line per array task; a line holding ArrayTaskId=1 … JobState=FAILED …
    // ExitCode=1:0 becomes "1 FAILED 1:0".
    static const QRegularExpression fields(QStringLiteral(
        R"(ArrayTaskId=(\d+) .*JobState=(\S+) .*ExitCode=(\S+))"));
    for (const QString &line :
         shown.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const auto match = fields.match(line);
      if (match.hasMatch())
        tasks << match.captured(1) + ' ' + match.captured(2) + ' ' +
                     match.captured(3);
    }
    // Sorting fixes the order regardless of scontrol's; it is a string sort, which orders the
    // single-digit indexes used here correctly.
    tasks.sort();
    return tasks;
  }

  // The services are built with the same key that SetUp stores in the settings, so Parlavent's key
  // checks succeed.
  LoopbackServices services{QStringLiteral("slurm-key")};
  QTemporaryDir state, files, src, out, submit, temp;
  QProcessEnvironment env;
  QString speech;
  bool running = false;
};

// Two tasks over three recordings: the tree's shape is kept, a task with a
// file that is not audio fails (and says why in its log) while its sibling
// completes, and convert-archive.sh afterwards skips what the array did and
// reports the rest.
TEST_F(SlurmArray, TasksConvertTheirShareAndFailuresShow) {
  source(QStringLiteral("lessons/friday.mp3"));
  source(QStringLiteral("lessons/week 1/monday.mp3"));
  // notes.mp3 holds only text, so its conversion must fail.
  WriteFile(src.filePath(QStringLiteral("notes.mp3")), "not audio");
  const QString list =
      WriteFile(files.filePath(QStringLiteral("list")),
                "lessons/friday.mp3\nlessons/week 1/monday.mp3\nnotes.mp3\n");
  // Every recognition request answers "good morning ", and the result files are checked to end
  // with that text.
  services.answerWith(
      LoopbackServices::RecognizePath, [](const RecordedRequest &) {
        return ServiceReply{
            200, LoopbackServices::RecognitionBody({"good morning "})};
      });

  QProcessEnvironment job = env;
  // With PER_TASK=2 the three list lines split into two tasks: task 0 is expected to complete, and
  // task 1 holds notes.mp3 and is expected to fail.
  job.insert(QStringLiteral("PER_TASK"), QStringLiteral("2"));
  job.insert(QStringLiteral("PARLAVENT_TREE"), SourceDir());
  job.insert(QStringLiteral("PARLAVENT_PROGRAM"),
             BuildDir() + QStringLiteral("/Parlavent"));
  // sbatch runs in the submit folder, where each task's log parlavent-<id>_<task>.log is read
  // from. --parsable prints the job id, possibly followed by ';' and a cluster name, hence the
  // section before ';'.
  const ProgramRun submitted =
      RunToEnd(QStringLiteral("sbatch"),
               {QStringLiteral("--parsable"), QStringLiteral("--array=0-1"),
                script(QStringLiteral("convert-array.sbatch")), list,
                src.path(), out.path()},
               job, 120000, submit.path());
  ASSERT_EQ(submitted.exitCode, 0) << submitted.err.toStdString();
  const QString id = submitted.out.trimmed().section(QLatin1Char(';'), 0, 0);

  // Task 1 fails with exit code 1 because of notes.mp3, while task 0 completes with 0.
  EXPECT_EQ(finishedTasks(id), QStringList({QStringLiteral("0 COMPLETED 0:0"),
                                            QStringLiteral("1 FAILED 1:0")}));
  for (const char *result :
       {"lessons/friday_Es.mp3", "lessons/week 1/monday_Es.mp3"})
    EXPECT_TRUE(ReadFile(out.filePath(QString::fromUtf8(result)))
                    .endsWith("good morning"))
        << result;
  EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("notes_Es.mp3"))));
  const QString failedLog = QString::fromUtf8(
      ReadFile(submit.filePath(QStringLiteral("parlavent-%1_1.log").arg(id))));
  EXPECT_TRUE(failedLog.contains(QStringLiteral("notes.mp3")))
      << failedLog.toStdString();

  // The sweep afterwards converts nothing the array did.
  const int before =
      int(services.requests(LoopbackServices::RecognizePath).size());
  // convert-archive.sh sweeps the same source and output folders, one conversion at a time.
  const ProgramRun sweep = RunToEnd(
      QStringLiteral("bash"),
      {SourceDir() + QStringLiteral("/scripts/convert-archive.sh"),
       QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--program"),
       BuildDir() + QStringLiteral("/Parlavent"), src.path(), out.path()},
      env, 300000);
  // The sweep exits with 1 because notes.mp3 fails again.
  EXPECT_EQ(sweep.exitCode, 1) << sweep.err.toStdString();
  const QStringList rows =
      QString::fromUtf8(
          ReadFile(out.filePath(QStringLiteral("convert-archive.csv"))))
          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Four rows are expected: a header, then one row per source in the order checked below.
  ASSERT_EQ(rows.size(), 4) << rows.join('\n').toStdString();
  EXPECT_TRUE(rows.at(1).startsWith("lessons/friday.mp3,skipped,"));
  EXPECT_TRUE(rows.at(2).startsWith("lessons/week 1/monday.mp3,skipped,"));
  EXPECT_TRUE(rows.at(3).startsWith("notes.mp3,failed,1,"));
  // Only notes' key check reached a service.
  EXPECT_EQ(int(services.requests(LoopbackServices::RecognizePath).size()) -
                before,
            1);
}

} // namespace
