#pragma once

#include <QString>

namespace parlavent {

// The tools run from where the system installed them (the resource store's
// paths); nothing executable is ever put into the run's working folder, so a
// temporary folder mounted noexec works. These four keep their place in a
// run and their reports. A run opens its RunWorkspace (platform/
// private_folder.h) before PrepareCurl and keeps it until after CleanCurl:
//
//   RunWorkspace run;   // new private working folder, removed at the end
//   PrepareCurl();
//   if (CheckKey(...)) { PrepareEnv(); ConvertFile(...); CleanEnv(); }
//   CleanCurl();

// Checks that curl and the CA bundle are installed; reports a missing one
// with its Debian package.
void PrepareCurl();
// Checks that sox and mp3splt are installed; reports a missing one with its
// Debian package.
void PrepareEnv();
// The audio tools leave nothing to delete; lets pending events run.
void CleanEnv();
// Deletes the service reply message.txt from the working folder; silent.
void CleanCurl();

} // namespace parlavent
