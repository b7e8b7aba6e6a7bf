#include "localservices/recognizer_pool.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <stdexcept>

namespace parlavent::services {

namespace {

const std::string kModelDir = PARLAVENT_POCKETSPHINX_MODELDIR "/en-us";

// How many pieces of one recording may wait per worker: enough to keep
// every decoder busy, few enough that a long recording is not held whole.
constexpr std::size_t kWaitingPerWorker = 2;

// The pieces' sample rate.
constexpr double kPieceRate = 16000.0;

ps_decoder_t *NewDecoder(const std::vector<std::string> &settings) {
  const std::string hmm = kModelDir + "/en-us";
  const std::string lm = kModelDir + "/en-us.lm.bin";
  const std::string dict = kModelDir + "/cmudict-en-us.dict";
  std::vector<const char *> args = {"-hmm",     hmm.c_str(), "-lm",
                                    lm.c_str(), "-dict",     dict.c_str()};
  for (const auto &s : settings)
    args.push_back(s.c_str());
  cmd_ln_t *config =
      cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(args.size()),
                     const_cast<char **>(args.data()), TRUE);
  if (config == nullptr)
    return nullptr;
  ps_decoder_t *decoder = ps_init(config);
  cmd_ln_free_r(config); // the decoder keeps its own reference
  return decoder;
}

// A decoder and the cepstral mean it was loaded with. The live mean adapts
// to each utterance and would carry over into the next one; restoring it
// makes every piece independent of what the decoder heard before. (The
// noise estimate carries over too: the settings turn it off.)
struct Decoder {
  ps_decoder_t *ps = nullptr;
  std::vector<mfcc_t> initialMean;

  void resetMean() {
    feat_t *feat = ps_get_feat(ps);
    if (feat != nullptr && feat->cmn_struct != nullptr)
      cmn_live_set(feat->cmn_struct, initialMean.data());
  }
};

bool LoadDecoder(Decoder &d, const std::vector<std::string> &settings) {
  d.ps = NewDecoder(settings);
  if (d.ps == nullptr)
    return false;
  feat_t *feat = ps_get_feat(d.ps);
  if (feat != nullptr && feat->cmn_struct != nullptr) {
    d.initialMean.assign(static_cast<std::size_t>(feat->cmn_struct->veclen), 0);
    cmn_live_get(feat->cmn_struct, d.initialMean.data());
  }
  return true;
}

Utterance Decode(Decoder &decoder, const std::int16_t *samples,
                 std::size_t count) {
  Utterance result;
  ps_decoder_t *ps = decoder.ps;
  decoder.resetMean();
  if (ps_start_utt(ps) < 0)
    return result;
  ps_process_raw(ps, samples, count, FALSE, TRUE);
  ps_end_utt(ps);
  int32 score = 0;
  const char *hyp = ps_get_hyp(ps, &score);
  if (hyp == nullptr || *hyp == '\0')
    return result;
  result.transcript = std::string(hyp) + " ";

  // Confidence: the mean posterior of the words of the best path. The
  // path's frames time each word.
  logmath_t *logmath = ps_get_logmath(ps);
  const double frameRate = cmd_ln_int32_r(ps_get_config(ps), "-frate");
  double sum = 0.0;
  int words = 0;
  for (ps_seg_t *seg = ps_seg_iter(ps); seg != nullptr;
       seg = ps_seg_next(seg)) {
    const char *word = ps_seg_word(seg);
    if (word == nullptr || word[0] == '<' || word[0] == '[')
      continue;
    int32 ascr = 0, lscr = 0, lback = 0;
    const int32 post = ps_seg_prob(seg, &ascr, &lscr, &lback);
    sum += logmath_exp(logmath, post);
    ++words;
    int startFrame = 0, endFrame = 0;
    ps_seg_frames(seg, &startFrame, &endFrame);
    // "read(2)" is the second way of saying "read".
    std::string text = word;
    if (const auto paren = text.find('(');
        paren != std::string::npos && paren > 0 && text.back() == ')')
      text.erase(paren);
    if (frameRate > 0)
      result.words.push_back({std::move(text), startFrame / frameRate,
                              (endFrame + 1) / frameRate});
  }
  result.confidence = words > 0 ? sum / words : 0.0;
  TimeFromWords(result, 0.0, static_cast<double>(count) / kPieceRate);
  return result;
}

class PocketsphinxRecognizer : public PieceRecognizer {
public:
  explicit PocketsphinxRecognizer(const std::vector<std::string> &settings) {
    if (!LoadDecoder(decoder_, settings))
      throw std::runtime_error("cannot load the speech model from " +
                               kModelDir);
  }
  ~PocketsphinxRecognizer() override { ps_free(decoder_.ps); }
  Utterance recognize(const std::int16_t *samples, std::size_t count) override {
    return Decode(decoder_, samples, count);
  }

private:
  Decoder decoder_;
};

class PocketsphinxEngine : public SpeechEngine {
public:
  explicit PocketsphinxEngine(std::vector<std::string> settings)
      : settings_(std::move(settings)) {}
  std::unique_ptr<PieceRecognizer>
  newRecognizer(const std::atomic<bool> &) override {
    return std::make_unique<PocketsphinxRecognizer>(settings_);
  }

private:
  const std::vector<std::string> settings_;
};

const char kStopping[] = "the service is stopping";

} // namespace

std::vector<std::string> DefaultDecoderArgs() {
  // Noise removal and silence dropping keep an estimate from one utterance
  // to the next that not even a new stream fully resets; the pause splitter
  // already trims the silence. Lighter than pocketsphinx's defaults for
  // speed, but three Gaussians per frame and five word exits pay on voices
  // the model was not trained on, for a few percent more time (four
  // Gaussians would cost a quarter more).
  return {"-remove_noise", "no", "-remove_silence", "no", "-topn",     "3",
          "-pl_window",    "10", "-fwdflat",        "no", "-maxhmmpf", "2000",
          "-maxwpf",       "5",  "-bestpath",       "yes"};
}

struct BatchState {
  struct Piece {
    std::size_t index = 0;
    std::vector<std::int16_t> samples;
    std::vector<Span> parts;    // within samples
    double offsetSeconds = 0.0; // of the piece in its recording
  };
  std::deque<Piece> waiting;
  std::vector<std::vector<Utterance>> results; // of each piece, in order
  std::size_t added = 0;
  std::size_t done = 0;
  bool dropped = false;
  std::exception_ptr failure;
};

RecognizerPool::RecognizerPool(unsigned workers,
                               std::vector<std::string> decoderArgs)
    : RecognizerPool(workers, std::make_shared<PocketsphinxEngine>(
                                  std::move(decoderArgs))) {}

RecognizerPool::RecognizerPool(unsigned workers,
                               std::shared_ptr<SpeechEngine> engine)
    : engine_(std::move(engine)) {
  err_set_logfp(nullptr); // the decoder's chatter is no use to a client
  if (workers == 0)
    workers = 1;
  std::string error;
  try {
    for (unsigned i = 0; i < workers; ++i)
      threads_.emplace_back([this, i] { run(i); });
  } catch (const std::exception &e) {
    // The workers already running are ended below, never left behind.
    error = std::string("cannot start a recognition worker: ") + e.what();
  }
  workerCount_ = static_cast<unsigned>(threads_.size());
  {
    std::unique_lock lock(mutex_);
    loaded_.wait(lock, [&] { return loadedCount_ == threads_.size(); });
    if (error.empty())
      error = loadError_;
  }
  if (!error.empty()) {
    stop();
    throw std::runtime_error(error);
  }
}

RecognizerPool::~RecognizerPool() { stop(); }

void RecognizerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    abort_ = true;
    for (auto &batch : rotation_)
      batch->waiting.clear();
    rotation_.clear();
  }
  wake_.notify_all();
  progress_.notify_all();
  for (auto &t : threads_) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
      t.join();
  }
}

void RecognizerPool::run(unsigned) {
  std::unique_ptr<PieceRecognizer> decoder;
  std::string error;
  try {
    decoder = engine_->newRecognizer(abort_);
  } catch (const std::exception &e) {
    error = e.what();
  }
  const bool loaded = decoder != nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!loaded && loadError_.empty())
      loadError_ = error.empty() ? "cannot load the speech model" : error;
    ++loadedCount_;
  }
  loaded_.notify_all();
  if (!loaded)
    return;
  for (;;) {
    std::shared_ptr<BatchState> batch;
    BatchState::Piece piece;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !rotation_.empty(); });
      if (stopping_)
        break;
      // One piece from the batch whose turn it is, then the next batch.
      batch = std::move(rotation_.front());
      rotation_.pop_front();
      piece = std::move(batch->waiting.front());
      batch->waiting.pop_front();
      if (!batch->waiting.empty())
        rotation_.push_back(batch);
    }
    progress_.notify_all(); // room for the batch's next piece
    std::vector<Utterance> utterances;
    std::exception_ptr failure;
    try {
      utterances = decoder->recognizeJoined(piece.samples.data(),
                                            piece.samples.size(), piece.parts);
    } catch (...) {
      failure = std::current_exception();
    }
    std::vector<std::int16_t>().swap(piece.samples);
    {
      std::lock_guard lock(mutex_);
      if (failure && !batch->failure)
        batch->failure = failure;
      else if (piece.index < batch->results.size()) {
        for (Utterance &u : utterances)
          ShiftTimes(u, piece.offsetSeconds);
        batch->results[piece.index] = std::move(utterances);
      }
      ++batch->done;
    }
    progress_.notify_all();
  }
}

RecognitionBatch::RecognitionBatch(RecognizerPool &pool)
    : pool_(pool), state_(std::make_shared<BatchState>()) {}

RecognitionBatch::~RecognitionBatch() {
  std::lock_guard lock(pool_.mutex_);
  state_->dropped = true;
  state_->waiting.clear();
  std::erase(pool_.rotation_, state_);
}

void RecognitionBatch::add(std::vector<std::int16_t> piece,
                           std::vector<Span> parts, double offsetSeconds) {
  const std::size_t limit =
      kWaitingPerWorker * std::max(1u, pool_.workerCount_);
  std::unique_lock lock(pool_.mutex_);
  pool_.progress_.wait(
      lock, [&] { return pool_.stopping_ || state_->waiting.size() < limit; });
  if (pool_.stopping_)
    throw std::runtime_error(kStopping);
  const bool wasIdle = state_->waiting.empty();
  state_->waiting.push_back(
      {state_->added++, std::move(piece), std::move(parts), offsetSeconds});
  state_->results.emplace_back();
  if (wasIdle)
    pool_.rotation_.push_back(state_);
  lock.unlock();
  pool_.wake_.notify_one();
}

std::vector<Utterance> RecognitionBatch::finish() {
  std::unique_lock lock(pool_.mutex_);
  pool_.progress_.wait(
      lock, [&] { return pool_.stopping_ || state_->done == state_->added; });
  if (state_->done != state_->added)
    throw std::runtime_error(kStopping);
  if (state_->failure)
    std::rethrow_exception(state_->failure);
  std::vector<Utterance> utterances;
  for (auto &piece : state_->results) {
    for (auto &u : piece) {
      if (!u.transcript.empty())
        utterances.push_back(std::move(u));
    }
  }
  return utterances;
}

std::vector<Utterance>
RecognizerPool::recognize(const std::vector<std::int16_t> &samples,
                          const std::vector<Span> &spans) {
  RecognitionBatch batch(*this);
  for (const Span &span : spans) {
    std::vector<Span> parts;
    for (const Span &part : span.parts)
      parts.push_back({part.begin - span.begin, part.end - span.begin, {}});
    batch.add(std::vector<std::int16_t>(samples.begin() + span.begin,
                                        samples.begin() + span.end),
              std::move(parts), span.begin / kPieceRate);
  }
  return batch.finish();
}

} // namespace parlavent::services
