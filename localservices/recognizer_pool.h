#pragma once

#include "localservices/utterance_splitter.h"
#include "localservices/wire_json.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parlavent::services {

// English recognition on a few pocketsphinx decoders, each owned by one
// worker thread (a decoder is not thread-safe, and loading the model once per
// worker keeps requests cheap). The utterances of a recording are spread over
// all workers, so one long recording keeps every core busy.
class RecognizerPool {
public:
  // Loads the model into `workers` decoders side by side; throws
  // std::runtime_error when the model cannot be loaded.
  explicit RecognizerPool(unsigned workers);
  ~RecognizerPool();
  RecognizerPool(const RecognizerPool &) = delete;
  RecognizerPool &operator=(const RecognizerPool &) = delete;

  // Recognizes each span of 16 kHz mono samples; utterances with no words
  // are left out, the rest keep their order.
  std::vector<Utterance> recognize(const std::vector<std::int16_t> &samples,
                                   const std::vector<Span> &spans);

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

private:
  void run(unsigned index);
  void shutdown();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable loaded_;
  std::deque<std::function<void(void *)>> jobs_; // argument: the decoder
  std::vector<std::thread> threads_;
  unsigned loadedCount_ = 0;
  std::string loadError_;
  bool stopping_ = false;
};

} // namespace parlavent::services
