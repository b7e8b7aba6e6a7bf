// The program in command mode with no display: argument and input checks.
#include "cli/command_mode.h"
#include "tests/cli/parlavent_process.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

class CommandModeChecks : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(workspace.isValid());
    QFile::setPermissions(workspace.path(), QFileDevice::ReadOwner |
                                                QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    existingFile = WriteFile(files.filePath("lesson 3.mp3"), "not audio");
  }

  ProgramRun run(const QStringList &arguments) {
    return RunParlavent(arguments, workspace.path(), config.path());
  }

  void expectWorkspaceUntouched() {
    EXPECT_TRUE(
        QDir(workspace.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .isEmpty());
  }

  QTemporaryDir workspace, config, files;
  QString existingFile;
};

TEST_F(CommandModeChecks, WrongNumberOfArguments) {
  for (const QStringList &arguments :
       {QStringList{"/x.mp3"}, QStringList{"/a.mp3", "/b", "/c"}}) {
    const ProgramRun r = run(arguments);
    EXPECT_EQ(r.exitCode, ExitWrongArguments);
    EXPECT_EQ(r.err, "Wrong command line arguments.\n");
    EXPECT_EQ(r.out, "");
  }
  expectWorkspaceUntouched();
}

TEST_F(CommandModeChecks, NamesWhatIsMissing) {
  const ProgramRun both = run({"/missing.mp3", "/missing-dir"});
  EXPECT_EQ(both.exitCode, ExitMissingInput);
  EXPECT_EQ(both.err, "Source file /missing.mp3 does not exists.\n"
                      "Output folder /missing-dir does not exists.\n");

  // A folder path that names a file: only the folder message.
  const ProgramRun folderIsFile = run({existingFile, existingFile});
  EXPECT_EQ(folderIsFile.exitCode, ExitMissingInput);
  EXPECT_EQ(folderIsFile.err,
            "Output folder " + existingFile + " does not exists.\n");

  const ProgramRun sourceMissing = run({"/missing.mp3", files.path()});
  EXPECT_EQ(sourceMissing.err, "Source file /missing.mp3 does not exists.\n");
  expectWorkspaceUntouched();
}

TEST_F(CommandModeChecks, BlankArgumentsAreNotCommandMode) {
  const ProgramRun r = run({" \t ", " "});
  EXPECT_NE(r.err, "Wrong command line arguments.\n");
  EXPECT_FALSE(r.err.contains("does not exists"));
  expectWorkspaceUntouched();
}

} // namespace
