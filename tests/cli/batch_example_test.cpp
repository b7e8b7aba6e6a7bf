#include "cli/batch_example.h"
#include "platform/native_path.h"
#include "tests/support/recording_bar.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// The message a click shows when there is nothing to write.
const QString NoFiles =
    QStringLiteral("No files added. Please add files first.");

// One click with the given list, samples and Text2, answered by `answer`.
struct Click {
  QStringList list;
  QStringList samples;
  // A default output folder; tests that check folder creation pass one inside the temporary
  // folder.
  QString outputFolder = QStringLiteral("/out/");
  QString program = QStringLiteral("/prog/Parlavent");
  // Queued as the answer to the next message before the window runs.
  MessageAnswer answer = MessageAnswer::No;

  ScriptedMessages messages;
  RecordingBar bar;
  QStringList opened;
  // One entry per setWaitPointer call, in the order the calls were made.
  QList<bool> pointer;

  // A new window for each run, so two clicks share nothing but the data folder and its batch.sh.
  void run() {
    messages.answerNext(answer);
    BatchExampleWindow window;
    window.outputFolder = outputFolder;
    window.listItems = [this] { return list; };
    window.recordedSamples = [this] { return samples; };
    window.programPath = program;
    window.progressBar = &bar;
    window.setWaitPointer = [this](bool on) { pointer.append(on); };
    window.openWithDesktop = [this](const QString &path) {
      opened.append(path);
    };
    CreateAndShowBatch(window);
  }
};

class BatchExample : public ::testing::Test {
protected:
  // A failed ASSERT here stops the test before anything is written outside the temporary folder.
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    oldData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", oldData_); }

  QString batchFile() const {
    return data_.filePath("Zentrika/Parlavent/batch.sh");
  }
  // The first lines of every batch.sh the clicks write.
  QByteArray head() const {
    return "#!/bin/sh\n" + BatchHeader("/prog/Parlavent", BatchLogPath());
  }
  QString outFolder(const QString &name) const {
    return data_.filePath(name) + "/";
  }

  QTemporaryDir data_;
  QByteArray oldData_;
};

TEST_F(BatchExample, WritesOneShellLinePerListedFile) {
  Click click;
  click.list = {"/a/x.mp3", "/d/y z.mp3"};
  click.outputFolder = outFolder("new out");
  click.run();

  EXPECT_EQ(BatchFilePath(), batchFile());
  EXPECT_EQ(ReadFile(batchFile()), head() + "'/prog/Parlavent' '/a/x.mp3' '" +
                                       QFile::encodeName(click.outputFolder) +
                                       "'\n"
                                       "'/prog/Parlavent' '/d/y z.mp3' '" +
                                       QFile::encodeName(click.outputFolder) +
                                       "'\n");
  // The 0x7777 mask keeps all four groups of permission bits Qt reports. The expected result is
  // read, write and execute for the owner and user, and read and execute for group and others.
  EXPECT_EQ(QFileInfo(batchFile()).permissions() & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                QFileDevice::ExeOwner | QFileDevice::ReadUser |
                QFileDevice::WriteUser | QFileDevice::ExeUser |
                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::ExeOther);
  // The output folder did not exist: the click made it. No work file stays.
  EXPECT_TRUE(QFileInfo(click.outputFolder).isDir());
  EXPECT_FALSE(QFile::exists(data_.filePath("Zentrika/Parlavent/batch.txt")));

  ASSERT_EQ(click.messages.shown().size(), 1);
  const Message &question = click.messages.shown().at(0);
  EXPECT_EQ(question.buttons, MessageButtons::YesNo);
  EXPECT_EQ(question.icon, MessageIcon::None);
  EXPECT_EQ(question.text,
            "Once you get this software running through this interface "
            "successfully you can start using it by command line. Please see "
            "batch.sh for an example.\r\nWould you like to see batch file "
            "now?");
  EXPECT_TRUE(click.opened.isEmpty()); // answered No

  // Hourglass on, then off; the bar walks up and is reset at the end.
  EXPECT_EQ(click.pointer, QList<bool>({true, false}));
  // Two files give three steps of a third each, then a reset to 0.
  EXPECT_EQ(click.bar.values,
            QList<double>({100.0 / 3, 200.0 / 3, 100.0, 0.0}));
  EXPECT_EQ(click.bar.text(), "Progress Bar");
}

TEST_F(BatchExample, YesOpensTheFolderAndTheFile) {
  Click click;
  click.list = {"/a/x.mp3"};
  click.outputFolder = outFolder("out");
  click.answer = MessageAnswer::Yes;
  click.run();
  // Yes opens the folder first, then the file.
  EXPECT_EQ(click.opened,
            QStringList({data_.filePath("Zentrika/Parlavent"), batchFile()}));
}

TEST_F(BatchExample, ASecondClickReplacesTheFile) {
  Click first;
  first.list = {"/a/one.mp3", "/a/two.mp3"};
  first.outputFolder = outFolder("out");
  first.run();
  Click second;
  second.list = {"/b/three.mp3"};
  second.outputFolder = first.outputFolder;
  second.run();
  // The second click's single line replaces the first click's two; nothing is appended.
  EXPECT_EQ(ReadFile(batchFile()), head() +
                                       "'/prog/Parlavent' "
                                       "'/b/three.mp3' '" +
                                       QFile::encodeName(first.outputFolder) +
                                       "'\n");
}

// With an empty list the recorded samples are used in their recorded order, and a missing file is
// not filtered out.
TEST_F(BatchExample, AnEmptyListTakesTheRecordedSamplesInOrder) {
  // Whether they still exist or not, as the record has them.
  Click click;
  click.samples = {"/prog/Samples/b.mp3", "/prog/Samples/gone.mp3",
                   "/prog/Samples/a.mp3"};
  click.outputFolder = outFolder("out");
  click.run();
  const QByteArray folder = QFile::encodeName(click.outputFolder);
  EXPECT_EQ(ReadFile(batchFile()),
            head() + "'/prog/Parlavent' '/prog/Samples/b.mp3' '" + folder +
                "'\n" + "'/prog/Parlavent' '/prog/Samples/gone.mp3' '" +
                folder + "'\n" + "'/prog/Parlavent' '/prog/Samples/a.mp3' '" +
                folder + "'\n");
  EXPECT_TRUE(click.bar.values.endsWith(0.0));
}

// An empty click removes the earlier batch.sh and shows only an Ok message. The queued Yes opens
// nothing.
TEST_F(BatchExample, NothingToWriteSaysSoAndLeavesNoFile) {
  Click earlier;
  earlier.list = {"/a/x.mp3"};
  earlier.outputFolder = outFolder("out");
  earlier.run();
  ASSERT_TRUE(QFile::exists(batchFile()));

  Click click; // empty list, no recorded samples
  click.outputFolder = earlier.outputFolder;
  click.answer = MessageAnswer::Yes;
  click.run();
  EXPECT_FALSE(QFile::exists(batchFile()));
  EXPECT_EQ(click.messages.texts(), QStringList({NoFiles}));
  EXPECT_EQ(click.messages.shown().at(0).buttons, MessageButtons::Ok);
  EXPECT_TRUE(click.opened.isEmpty());
}

TEST(ShellQuoting, QuotesEveryValueWhole) {
  // A single quote inside a value becomes '\'' ; for example, it's gives 'it'\''s'. An empty value
  // gives two quotes. Other shell characters stay as they are inside the quotes.
  const std::pair<QByteArray, QByteArray> cases[] = {
      {"plain", "'plain'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"$(x) `y` \"z\" \\ ;&|", "'$(x) `y` \"z\" \\ ;&|'"},
  };
  for (const auto &[value, quoted] : cases)
    EXPECT_EQ(ShellQuoted(value), quoted) << value.constData();
}

// The written batch.sh, run by the shell with a stand-in for the program
// that records its arguments: hostile names run nothing and arrive exactly.
TEST_F(BatchExample, HostileNamesRunNothingAndArriveExactly) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // The program's own folder holds a quote and $HOME, so its path must be quoted too.
  const QString programFolder = work.filePath("stand in's $HOME");
  ASSERT_TRUE(QDir().mkpath(programFolder));
  const QString standIn = programFolder + "/Parlavent";
  WriteFile(standIn, "#!/bin/sh\n"
                     "printf '%s\\0' \"$#\" \"$@\" >>\"$RECORD_FILE\"\n");
  QFile::setPermissions(standIn, QFileDevice::ReadOwner |
                                     QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner);

  // The names carry command substitution, backticks, command separators, a tab, a backslash, a
  // line break, a glob, a leading dash and non-ASCII letters.
  const QStringList sources = {
      work.filePath("$(touch x) 'it''s' \"q\".mp3"),
      work.filePath("`touch y`; touch z & a|b.mp3"),
      work.filePath("-dash\ttab\\back.mp3"),
      work.filePath("new\nline *.mp3"),
      QString::fromUtf8("/música/naïve ñ.mp3"),
  };
  Click click;
  click.list = sources;
  click.outputFolder = work.filePath("out \"$(touch w)\" 'q'") + "/";
  click.program = standIn;
  click.run();

  const QString record = work.filePath("record");
  QProcess shell;
  // The script runs from the work folder, so any touch that did run would make x, y, z or w there.
  shell.setWorkingDirectory(work.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("RECORD_FILE", record);
  shell.setProcessEnvironment(env);
  shell.start("/bin/sh", {batchFile()});
  ASSERT_TRUE(shell.waitForFinished(30000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().constData();

  for (const char *made : {"x", "y", "z", "w"})
    EXPECT_FALSE(QFile::exists(work.filePath(made))) << made;

  QList<QByteArray> fields = ReadFile(record).split('\0');
  // split leaves one empty field after the final NUL; takeLast removes it and checks that it is
  // empty.
  ASSERT_EQ(fields.takeLast(), QByteArray()); // after the last terminator
  QList<QByteArray> expected;
  // Each line records "2", then the source, then the output folder.
  for (const QString &source : sources)
    expected << "2" << QFile::encodeName(source)
             << QFile::encodeName(click.outputFolder);
  // Without a terminal the script ends with the summary.
  expected << "1"
           << "--batch-summary";
  EXPECT_EQ(fields, expected);
}

// All lines write into one folder, so a second source of the same name
// would overwrite the first one's result: its line converts nothing and
// says why when the script runs.
TEST_F(BatchExample, ASecondSourceOfTheSameNameIsNotConverted) {
  Click click;
  // /d/talk.wav clashes with /a/talk.mp3 as well, so the clash is decided by the name without its
  // extension. /c/other.mp3 is converted.
  click.list = {"/a/talk.mp3", "/b/talk.mp3", "/c/other.mp3", "/d/talk.wav"};
  click.outputFolder = outFolder("out");
  click.run();
  const QByteArray folder = QFile::encodeName(click.outputFolder);
  // The skip line echoes its message to standard error. A second echo follows only when
  // PARLAVENT_BATCH_LOG is set and not empty.
  const QByteArray skip =
      ": not converted: its result would overwrite the one made above from "
      "/a/talk.mp3; convert it into another folder' >&2; "
      "[ -z \"$PARLAVENT_BATCH_LOG\" ] || echo 'Not converted: ";
  EXPECT_EQ(ReadFile(batchFile()),
            head() + "'/prog/Parlavent' '/a/talk.mp3' '" + folder +
                "'\n"
                "echo 'parlavent: /b/talk.mp3" +
                skip + "/b/talk.mp3'\n'/prog/Parlavent' '/c/other.mp3' '" +
                folder +
                "'\n"
                "echo 'parlavent: /d/talk.wav" +
                skip + "/d/talk.wav'\n");
}

// A name that is no UTF-8 reaches the line with exactly its bytes.
TEST(BatchLines, NamesAreWrittenAsTheirBytes) {
  // DecodeName turns raw bytes that are not UTF-8 into a QString, and BatchLine writes the same
  // bytes back, here \xe9 and \xff.
  EXPECT_EQ(BatchLine("/prog/Parlavent", DecodeName("/a/l\xe9.mp3"),
                      DecodeName("/out \xff")),
            "'/prog/Parlavent' '/a/l\xe9.mp3' '/out \xff'\n");
  // The window's options go before the names.
  EXPECT_EQ(BatchLine("/prog/Parlavent", "/a/b.mp3", "/out", {"--texts"}),
            "'/prog/Parlavent' --texts '/a/b.mp3' '/out'\n");
  EXPECT_EQ(BatchLine("/prog/Parlavent", "/a/b.mp3", "/out",
                      {"--texts", "--keep-timing"}),
            "'/prog/Parlavent' --texts --keep-timing '/a/b.mp3' '/out'\n");
}

} // namespace
