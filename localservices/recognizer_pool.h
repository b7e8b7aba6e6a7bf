#pragma once

#include "localservices/speech_engine.h"
#include "localservices/utterance_splitter.h"
#include "localservices/wire_json.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parlavent::services {

// The decoder settings the service runs with (pocketsphinx options beyond
// the model files), chosen by measurement on voices the service was not
// tuned to; see bench/recognition_corpus.
std::vector<std::string> DefaultDecoderArgs();

struct BatchState;

// English recognition on a few decoders (pocketsphinx unless another
// engine is given), each owned by one worker thread (a decoder is not
// thread-safe, and loading the model once per worker keeps requests cheap).
// Every piece starts from the decoder's state as loaded, so a piece is
// recognized alike whatever came before it and on whichever decoder. Pieces of
// different recordings take turns, so a short request is not stuck behind a
// long one.
class RecognizerPool {
public:
  // Loads the model into `workers` decoders side by side; throws
  // std::runtime_error when the model cannot be loaded or a worker cannot
  // start (then no worker is left running).
  explicit RecognizerPool(
      unsigned workers,
      std::vector<std::string> decoderArgs = DefaultDecoderArgs());
  // The same with another engine's recognizers (one per worker).
  RecognizerPool(unsigned workers, std::shared_ptr<SpeechEngine> engine);
  ~RecognizerPool();
  RecognizerPool(const RecognizerPool &) = delete;
  RecognizerPool &operator=(const RecognizerPool &) = delete;

  // Recognizes each span of 16 kHz mono samples; utterances with no words
  // are left out, the rest keep their order.
  std::vector<Utterance> recognize(const std::vector<std::int16_t> &samples,
                                   const std::vector<Span> &spans);

  // Drops all waiting work and ends the workers; requests waiting for
  // results fail at once. Used when the service stops.
  void stop();

  unsigned workers() const { return workerCount_; }
  // How recordings are cut into pieces for this pool's engine.
  SplitSettings splitSettings() const { return engine_->splitSettings(); }

private:
  friend class RecognitionBatch;
  void run(unsigned index);

  const std::shared_ptr<SpeechEngine> engine_;
  std::atomic<bool> abort_{false}; // recognitions under way may end early
  unsigned workerCount_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;     // workers: work or stop
  std::condition_variable progress_; // requests: a piece done, room, stop
  std::condition_variable loaded_;
  // Batches with waiting pieces, in turn order.
  std::deque<std::shared_ptr<BatchState>> rotation_;
  std::vector<std::thread> threads_;
  unsigned loadedCount_ = 0;
  std::string loadError_;
  bool stopping_ = false;
};

// The pieces of one recording on their way through the pool. Each piece is
// owned by the queue until decoded, so nothing queued points into a
// request's memory; a batch dropped early (its request failed) takes its
// waiting pieces with it.
class RecognitionBatch {
public:
  explicit RecognitionBatch(RecognizerPool &pool);
  ~RecognitionBatch();
  RecognitionBatch(const RecognitionBatch &) = delete;
  RecognitionBatch &operator=(const RecognitionBatch &) = delete;

  // Queues one piece of 16 kHz mono samples, with the shorter pieces it was
  // joined from (sample ranges within it; see Span::parts). Waits while the
  // batch already has a few pieces waiting, so a long recording is never
  // queued whole. Its utterances' times are moved by offsetSeconds (where
  // the piece starts in its recording). Throws std::runtime_error when the
  // pool stops.
  void add(std::vector<std::int16_t> piece, std::vector<Span> parts = {},
           double offsetSeconds = 0.0);
  // Waits for every piece: utterances with words, in order. Throws
  // std::runtime_error when the pool stops, or what a decode threw.
  std::vector<Utterance> finish();

private:
  RecognizerPool &pool_;
  std::shared_ptr<BatchState> state_;
};

} // namespace parlavent::services
