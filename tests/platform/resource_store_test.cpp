/*
 * Checks how ResourcePath finds the external tools and the certificate bundle, what it throws when
 * a tool is absent, not runnable or unknown, and how ProgramFolder follows the executable's folder
 * unless a test sets another. ScopedPath swaps PATH for one test body and restores it when it goes
 * out of scope, so each lookup sees only the folders the test names. MessageOf turns a throw into
 * its text so the tests can search it for the expected wording.
 */
#include "platform/program_folder.h"
#include "platform/resource_store.h"
#include "tests/support/test_env.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace parlavent;

namespace {

// PATH set for the life of the object.
class ScopedPath {
public:
  // Keeps the old PATH before overwriting it; when PATH was unset, qgetenv gives an empty array,
  // so the destructor leaves PATH set but empty rather than removing it.
  explicit ScopedPath(const QByteArray &path) : old_(qgetenv("PATH")) {
    qputenv("PATH", path);
  }
  ~ScopedPath() { qputenv("PATH", old_); }

private:
  QByteArray old_;
};

// Returns the exception text, or "(no error)" when ResourcePath returns normally, so a failed
// search still prints something readable.
std::string MessageOf(int id) {
  try {
    ResourcePath(id);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "(no error)";
}

} // namespace

TEST(ResourceStore, FindsTheSystemTools) {
  struct Case {
    int id;
    const char *file;
  } cases[] = {
      {ResSox, "/usr/bin/sox"},
      {ResMp3splt, "/usr/bin/mp3splt"},
      {ResCurl, "/usr/bin/curl"},
      {ResCaBundle, "/etc/ssl/certs/ca-certificates.crt"},
  };
  // Canonical paths are compared on both sides because a folder such as /bin may be a link to
  // /usr/bin.
  ScopedPath path("/usr/local/bin:/usr/bin:/bin");
  for (const Case &c : cases)
    EXPECT_EQ(QFileInfo(ResourcePath(c.id)).canonicalFilePath(),
              QFileInfo(c.file).canonicalFilePath())
        << c.id;
  EXPECT_TRUE(test::ReadFile(ResourcePath(ResCaBundle))
                  .contains("-----BEGIN CERTIFICATE-----"));
}

TEST(ResourceStore, AMissingToolNamesItsDebianPackage) {
  QTemporaryDir empty;
  // PATH holds only an empty folder, so every tool lookup fails and each message must name the
  // package to install.
  ScopedPath path(QFile::encodeName(empty.path()));
  EXPECT_NE(MessageOf(ResSox).find("Install the Debian package sox."),
            std::string::npos)
      << MessageOf(ResSox);
  EXPECT_NE(MessageOf(ResMp3splt).find("Install the Debian package mp3splt."),
            std::string::npos);
  EXPECT_NE(MessageOf(ResCurl).find("Install the Debian package curl."),
            std::string::npos);
  // A tool that is there but not runnable is not taken either.
  test::WriteFile(empty.filePath("curl"), "not a program");
  EXPECT_NE(MessageOf(ResCurl).find("curl was not found on PATH"),
            std::string::npos);
  // An id with no resource behind it throws too.
  EXPECT_THROW(ResourcePath(102), std::runtime_error);
}

TEST(ProgramFolder, IsTheExecutablesFolderUnlessOverridden) {
  EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
  EXPECT_FALSE(ProgramFolder().endsWith('/'));
  SetProgramFolderForTesting("/opt/elsewhere");
  EXPECT_EQ(ProgramFolder(), "/opt/elsewhere");
  // An empty string clears the override, so the executable's folder comes back.
  SetProgramFolderForTesting(QString());
  EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
}
