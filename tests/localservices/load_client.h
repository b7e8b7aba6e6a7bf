#pragma once

#include <cstdint>
#include <string>

// What load tests and benchmarks share to reach parlavent-services on
// loopback below HTTP, and to watch its process.
namespace parlavent::test {

// A connection to 127.0.0.1:port (closed on exec), or -1.
int ConnectToLoopback(int port);

// A field of /proc/<pid>/status after its name ("Threads:"), or "?".
std::string ProcessStatusField(long pid, const char *name);
// The process's peak resident memory (VmHWM), in kB; 0 when unknown.
std::uint64_t PeakKb(long pid);
// User and system processor time the process has used, in seconds.
double CpuSeconds(long pid);

} // namespace parlavent::test
