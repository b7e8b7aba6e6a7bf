// The standard APIs' own client libraries (npm's openai, libretranslate
// and ibm-watson, pinned in tests/clients) against the real
// parlavent-services on loopback. scripts/install-deps.sh installs them;
// without them, or without node, the test says so and skips.
#include "tests/localservices/service_process.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <iostream>

using namespace parlavent::test;

namespace {

TEST(StandardClients, EachApisClientLibraryWorksWithTheService) {
  const QString folder = SourceDir() + "/tests/clients";
  const QString node = QStandardPaths::findExecutable("node");
  if (node.isEmpty())
    GTEST_SKIP() << "node is not installed (scripts/install-deps.sh installs "
                    "it and the clients)";
  for (const char *package : {"openai", "libretranslate", "ibm-watson"}) {
    if (!QFileInfo::exists(folder + "/node_modules/" + package +
                           "/package.json"))
      GTEST_SKIP() << "the npm package " << package << " is not installed in "
                   << folder.toStdString()
                   << " (scripts/install-deps.sh runs npm ci there; it "
                      "needs the npm registry)";
  }

  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  QProcess clients;
  clients.setWorkingDirectory(folder);
  clients.setProcessChannelMode(QProcess::MergedChannels);
  // The key goes in the environment, never on a command line.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PARLAVENT_SERVICE_URL", service.url());
  env.insert("PARLAVENT_SERVICE_KEY", QString::fromStdString(service.key()));
  env.insert("PARLAVENT_TEST_FLAC", BuildDir() + "/test.flac");
  clients.setProcessEnvironment(env);
  clients.start(node, {"check_clients.mjs"});
  ASSERT_TRUE(clients.waitForFinished(300000));
  const std::string out = clients.readAll().toStdString();
  std::cout << out;
  EXPECT_EQ(clients.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(clients.exitCode(), 0) << out;
  EXPECT_TRUE(service.stop()) << service.errors().toStdString();
}

} // namespace
