#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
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

// Programs started once and kept running, fed one request at a time in
// Apertium's null-flush mode: a request goes in ended by a null byte, and
// the answer is what the last program writes up to its next null. Starting
// a language pair's programs costs far more than a short text's
// translation. Not thread-safe: one request at a time.
class WarmPipeline {
public:
  // Starts the programs (found on PATH); see started().
  explicit WarmPipeline(const std::vector<std::vector<std::string>> &programs);
  // Ends the programs and reaps them.
  ~WarmPipeline();
  WarmPipeline(const WarmPipeline &) = delete;
  WarmPipeline &operator=(const WarmPipeline &) = delete;

  // True while every program runs and every answer came in step.
  bool usable() const { return usable_; }
  // Why the pipeline is no longer usable, in words for a log.
  const std::string &failure() const { return failure_; }
  // How the first program to fail ended, when one has; empty otherwise.
  std::string endedProgram();
  // The programs' process ids, first to last.
  const std::vector<pid_t> &pids() const { return pids_; }

  // Sends `input` (which must hold no null byte) and a null; the answer is
  // the output up to the next null. A program that ends, an answer not
  // there by `deadline` (timedOut) or bytes past the null (out of step)
  // fail the request and leave the pipeline unusable, with its programs
  // killed.
  PipelineResult exchange(std::string_view input,
                          std::chrono::steady_clock::time_point deadline);

private:
  void fail(std::string why);
  std::string whyEnded(std::chrono::milliseconds wait);

  std::vector<std::string> names_;
  std::vector<pid_t> pids_;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool usable_ = false;
  std::string failure_;
};

} // namespace parlavent::services
