#pragma once

#include <QString>

namespace parlavent {

class RunContext;

// The tools run from where the system installed them (the resource store's
// paths); nothing executable is ever put into the run's working folder, so a
// temporary folder mounted noexec works. These four keep their place in a
// run and their reports; the run's context holds its working folder from
// before PrepareCurl until after CleanCurl:
//
//   PrepareCurl(run);
//   if (CheckKey(run, ...).passed) { PrepareEnv(run); ConvertFile(run, ...);
//                                    CleanEnv(run); }
//   CleanCurl(run);

// Checks that curl and the CA bundle are installed; reports a missing one
// with its Debian package.
void PrepareCurl(RunContext &run);
// Checks that sox and mp3splt are installed; reports a missing one with its
// Debian package.
void PrepareEnv(RunContext &run);
// The audio tools leave nothing to delete.
void CleanEnv(RunContext &run);
// Deletes the service reply message.txt from the working folder; silent.
void CleanCurl(RunContext &run);

} // namespace parlavent
