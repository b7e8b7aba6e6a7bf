#include "localservices/recognizer_pool.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cmath>
#include <future>
#include <stdexcept>

namespace parlavent::services {

namespace {

const std::string kModelDir = PARLAVENT_POCKETSPHINX_MODELDIR "/en-us";

// Settings chosen for speed at a word error rate the generic model reaches
// anyway on clear speech: fewer Gaussians scored per frame, phone lookahead,
// tight per-frame limits, and no second flat-lexicon pass.
ps_decoder_t *NewDecoder() {
  const std::string hmm = kModelDir + "/en-us";
  const std::string lm = kModelDir + "/en-us.lm.bin";
  const std::string dict = kModelDir + "/cmudict-en-us.dict";
  const char *args[] = {
      "-hmm",       hmm.c_str(), "-lm",       lm.c_str(),   "-dict",
      dict.c_str(), "-topn",     "2",         "-pl_window", "10",
      "-fwdflat",   "no",        "-maxhmmpf", "2000",       "-maxwpf",
      "3",          "-bestpath", "yes",
  };
  cmd_ln_t *config =
      cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(std::size(args)),
                     const_cast<char **>(args), TRUE);
  if (config == nullptr)
    return nullptr;
  ps_decoder_t *decoder = ps_init(config);
  cmd_ln_free_r(config); // the decoder keeps its own reference
  return decoder;
}

Utterance Decode(ps_decoder_t *decoder, const std::int16_t *samples,
                 std::size_t count) {
  Utterance result;
  if (ps_start_utt(decoder) < 0)
    return result;
  ps_process_raw(decoder, samples, count, FALSE, TRUE);
  ps_end_utt(decoder);
  int32 score = 0;
  const char *hyp = ps_get_hyp(decoder, &score);
  if (hyp == nullptr || *hyp == '\0')
    return result;
  result.transcript = std::string(hyp) + " ";

  // Confidence: the mean posterior of the words of the best path.
  logmath_t *logmath = ps_get_logmath(decoder);
  double sum = 0.0;
  int words = 0;
  for (ps_seg_t *seg = ps_seg_iter(decoder); seg != nullptr;
       seg = ps_seg_next(seg)) {
    const char *word = ps_seg_word(seg);
    if (word == nullptr || word[0] == '<' || word[0] == '[')
      continue;
    int32 ascr = 0, lscr = 0, lback = 0;
    const int32 post = ps_seg_prob(seg, &ascr, &lscr, &lback);
    sum += logmath_exp(logmath, post);
    ++words;
  }
  result.confidence = words > 0 ? sum / words : 0.0;
  return result;
}

} // namespace

RecognizerPool::RecognizerPool(unsigned workers) {
  err_set_logfp(nullptr); // the decoder's chatter is no use to a client
  if (workers == 0)
    workers = 1;
  for (unsigned i = 0; i < workers; ++i)
    threads_.emplace_back([this, i] { run(i); });
  std::unique_lock lock(mutex_);
  loaded_.wait(lock, [&] { return loadedCount_ == workers; });
  if (!loadError_.empty()) {
    const std::string error = loadError_;
    lock.unlock();
    shutdown();
    throw std::runtime_error(error);
  }
}

RecognizerPool::~RecognizerPool() { shutdown(); }

void RecognizerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto &t : threads_) {
    if (t.joinable())
      t.join();
  }
  threads_.clear();
}

void RecognizerPool::run(unsigned) {
  ps_decoder_t *decoder = NewDecoder();
  {
    std::lock_guard lock(mutex_);
    if (decoder == nullptr && loadError_.empty())
      loadError_ = "cannot load the speech model from " + kModelDir;
    ++loadedCount_;
  }
  loaded_.notify_all();
  if (decoder == nullptr)
    return;
  for (;;) {
    std::function<void(void *)> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty())
        break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(decoder);
  }
  ps_free(decoder);
}

std::vector<Utterance>
RecognizerPool::recognize(const std::vector<std::int16_t> &samples,
                          const std::vector<Span> &spans) {
  std::vector<std::future<Utterance>> pending;
  pending.reserve(spans.size());
  {
    std::lock_guard lock(mutex_);
    for (const Span &span : spans) {
      auto promise = std::make_shared<std::promise<Utterance>>();
      pending.push_back(promise->get_future());
      const std::int16_t *data = samples.data() + span.begin;
      const std::size_t count = span.end - span.begin;
      jobs_.emplace_back([promise, data, count](void *decoder) {
        try {
          promise->set_value(
              Decode(static_cast<ps_decoder_t *>(decoder), data, count));
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      });
    }
  }
  wake_.notify_all();
  // Every job reads `samples`: wait for all of them before leaving.
  std::vector<Utterance> utterances;
  std::exception_ptr failure;
  for (auto &f : pending) {
    try {
      Utterance u = f.get();
      if (!u.transcript.empty())
        utterances.push_back(std::move(u));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure)
    std::rethrow_exception(failure);
  return utterances;
}

} // namespace parlavent::services
