#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parlavent::services {

struct PipelineResult {
  bool ok = false;      // every program started and exited with 0
  std::string output;   // standard output of the last program
  std::string messages; // standard error of all programs
};

// Runs programs connected stdout to stdin, like a shell pipeline but without
// a shell: each argv is started directly (found on PATH). `input` goes to the
// first program, the last one's output is collected in memory; nothing
// touches the disk. Every descriptor is close-on-exec, so concurrent
// pipelines never inherit each other's pipes.
PipelineResult
RunPipeline(const std::vector<std::vector<std::string>> &programs,
            std::string_view input);

} // namespace parlavent::services
