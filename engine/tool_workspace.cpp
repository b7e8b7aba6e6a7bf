#include "engine/tool_workspace.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/resource_store.h"

#include <QCoreApplication>

namespace parlavent {

namespace {

const QString Module = QStringLiteral("ModConvert");

QString InWorkspace(const QString &name) {
  return WorkspaceFolder() + Sep() + name;
}

void WriteResource(int id, const QString &name, bool executable) {
  // Read whole first, so a missing tool leaves the old file alone.
  const QByteArray data = ReadResource(id);
  WriteResourceFile(data, InWorkspace(name), executable);
}

void LetEventsRun() { QCoreApplication::processEvents(); }

} // namespace

void WriteResourceFile(const QByteArray &data, const QString &path,
                       bool executable) {
  WritePrivateFile(data, path, executable);
}

void PrepareCurl() {
  ErrorReporter reporter(Module, QStringLiteral("PrepareCurl"));
  LetEventsRun();
  reporter.step(1, [] {
    // A curl.exe left by an earlier run is used as it is.
    if (!FileExists(InWorkspace(QStringLiteral("curl.exe"))))
      WriteResource(ResCurl, QStringLiteral("curl.exe"), true);
  });
  reporter.step(2, [] {
    WriteResource(ResCaBundle, QStringLiteral("curl-ca-bundle.crt"), false);
  });
}

void PrepareEnv() {
  ErrorReporter reporter(Module, QStringLiteral("PrepareEnv"));
  LetEventsRun();
  // The tools load the system's libraries here, so only the executables are
  // written.
  reporter.step(1,
                [] { WriteResource(ResSox, QStringLiteral("sox.exe"), true); });
  reporter.step(2, [] {
    WriteResource(ResMp3splt, QStringLiteral("mp3splt.exe"), true);
  });
}

void CleanEnv() {
  ErrorReporter reporter(Module, QStringLiteral("CleanEnv"));
  LetEventsRun();
  reporter.step(1, [] { DeleteFiles(InWorkspace(QStringLiteral("sox.exe"))); });
  LetEventsRun();
  reporter.step(
      2, [] { DeleteFiles(InWorkspace(QStringLiteral("mp3splt.exe"))); });
}

void CleanCurl() {
  ErrorReporter reporter(Module, QStringLiteral("CleanCurl"));
  LetEventsRun();
  reporter.step(1,
                [] { DeleteFiles(InWorkspace(QStringLiteral("curl.exe"))); });
  reporter.step(2, [] {
    DeleteFiles(InWorkspace(QStringLiteral("curl-ca-bundle.crt")));
  });
  reporter.step(
      3, [] { DeleteFiles(InWorkspace(QStringLiteral("message.txt"))); });
}

} // namespace parlavent
