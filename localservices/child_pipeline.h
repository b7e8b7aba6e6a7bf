#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace parlavent::services {

struct PipelineResult {
  bool ok = false;       // every program started and exited with 0
  bool timedOut = false; // killed for taking longer than allowed
  std::string output;    // standard output of the last program
  std::string messages;  // standard error of all programs
};

// Runs programs connected stdout to stdin, like a shell pipeline but without
// a shell: each argv is started directly (found on PATH). `input` goes to the
// first program, the last one's output is collected in memory; nothing
// touches the disk. Every descriptor is close-on-exec, so concurrent
// pipelines never inherit each other's pipes. A pipeline still running
// after `timeout` is killed and fails.
PipelineResult
RunPipeline(const std::vector<std::vector<std::string>> &programs,
            std::string_view input,
            std::chrono::milliseconds timeout = std::chrono::minutes(1));

} // namespace parlavent::services
