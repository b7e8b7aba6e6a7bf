#include "platform/program_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;

// An installed program reads its files from <prefix>/share/parlavent; in
// the build tree (no such folder) they lie beside the executable.
TEST(ProgramFolder, InstalledProgramReadsFromShareParlavent) {
  QTemporaryDir prefix;
  ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
  const QString bin = prefix.filePath("bin");
  EXPECT_EQ(ProgramFolderFor(bin), bin);

  ASSERT_TRUE(QDir(prefix.path()).mkpath("share/parlavent"));
  EXPECT_EQ(ProgramFolderFor(bin), prefix.filePath("share/parlavent"));

  QTemporaryDir build;
  EXPECT_EQ(ProgramFolderFor(build.path()), build.path());
}
