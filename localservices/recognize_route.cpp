/*
 * Turns an uploaded FLAC recording into utterances, through the cache of recent recognitions when
 * one is given. RecognizeRecording looks in the cache by the recording's bytes and otherwise calls
 * Recognize. Recognize checks the size, reads the FLAC once to measure frame loudness and split
 * speech into spans, then reads it again to cut each span's samples and queue them on a
 * RecognitionBatch. HandleRecognize turns the result, or its error status, into a JSON reply.
 */
#include "localservices/recognize_route.h"

#include "localservices/flac_decoder.h"
#include "localservices/recognition_cache.h"
#include "localservices/recognizer_pool.h"
#include "localservices/utterance_splitter.h"
#include "localservices/wire_json.h"

#include <algorithm>

namespace parlavent::services {

namespace {

Recognition BadAudio(const std::string &message) {
  Recognition r;
  r.status = 400;
  r.error = message;
  return r;
}

// A joined span's parts as sample ranges within its own samples.
std::vector<Span> PartsWithin(const Span &span) {
  std::vector<Span> parts;
  for (const Span &part : span.parts)
    parts.push_back({part.begin - span.begin, part.end - span.begin, {}});
  return parts;
}

Recognition Recognize(RecognizerPool &recognizer, const RecordingBytes &body) {
  // A size check comes first, before any decoding.
  if (body.size() < kMinAudioBytes) {
    return BadAudio("Stream was " + std::to_string(body.size()) +
                    " bytes but needs to be at least " +
                    std::to_string(kMinAudioBytes) + " bytes.");
  }
  if (body.size() > kMaxRequestBytes) {
    Recognition r;
    r.status = 413;
    r.error = "Stream was " + std::to_string(body.size()) +
              " bytes but may be at most " + std::to_string(kMaxRequestBytes) +
              " bytes.";
    return r;
  }
  // Two passes over the FLAC, so the decoded recording is never held
  // whole: the first measures loudness to find the pauses, the second cuts
  // the pieces as it goes and queues them for the decoders.
  std::vector<std::int16_t> block;
  FrameLevelMeter meter(kSpeechRate);
  {
    FlacSpeechReader reader(body);
    while (reader.next(block))
      meter.add(block.data(), block.size());
    // A read error ends the request as 400 before any piece is queued.
    if (!reader.error().empty())
      return BadAudio(reader.error());
  }
  const std::size_t total = meter.samples();
  std::vector<Span> spans;
  {
    const std::vector<double> levels = meter.finish();
    spans = SplitLevels(levels, total, meter.frameSamples(),
                        recognizer.splitSettings());
  }

  RecognitionBatch batch(recognizer);
  {
    FlacSpeechReader reader(body);
    std::size_t position = 0; // of the block's first sample
    std::size_t next = 0;     // the span being gathered
    std::vector<std::int16_t> piece;
    while (next < spans.size() && reader.next(block)) {
      const std::size_t blockEnd = position + block.size();
      // A span may end in a later block: the piece grows until the span's end lies within the
      // block. With blocks of 4096 samples and a span at 3000..9000, block 0 adds 3000..4096,
      // block 1 adds 4096..8192 and breaks, and block 2 adds 8192..9000 and queues it.
      while (next < spans.size() && spans[next].begin < blockEnd) {
        const Span &span = spans[next];
        if (piece.empty())
          piece.reserve(span.end - span.begin);
        // Clamps the span to this block, so only its overlap is copied.
        const std::size_t from = std::max(span.begin, position);
        const std::size_t to = std::min(span.end, blockEnd);
        if (to > from)
          piece.insert(piece.end(), block.begin() + (from - position),
                       block.begin() + (to - position));
        if (span.end > blockEnd)
          break;
        batch.add(std::move(piece), PartsWithin(span),
                  static_cast<double>(span.begin) / kSpeechRate);
        // The moved-from vector is set empty, so the check before reserve sees the next span as
        // new.
        piece = {};
        ++next;
      }
      position = blockEnd;
    }
    // When the FLAC ends before the span being gathered does, what was gathered is still queued; a
    // non-empty piece means next was not advanced.
    if (!piece.empty())
      batch.add(std::move(piece), PartsWithin(spans[next]),
                static_cast<double>(spans[next].begin) / kSpeechRate);
  }
  // Frees the block's memory before waiting on the decoders.
  std::vector<std::int16_t>().swap(block);
  Recognition r;
  // Waits for every queued piece; throws when the pool stops or a decode failed.
  r.utterances = batch.finish();
  r.seconds = static_cast<double>(total) / kSpeechRate;
  return r;
}

} // namespace

Recognition RecognizeRecording(RecognizerPool &recognizer,
                               const RecordingBytes &body,
                               RecognitionCache *recent) {
  std::optional<std::string> key;
  // key stays empty with no cache or a recording too long or unreadable, so nothing is kept then.
  if (recent != nullptr && (key = RecognitionCache::KeyOf(body))) {
    if (std::optional<Recognition> kept = recent->find(*key))
      return std::move(*kept);
  }
  Recognition r = Recognize(recognizer, body);
  // keep itself drops any answer that is not 200.
  if (key)
    recent->keep(std::move(*key), r);
  return r;
}

Reply HandleRecognize(RecognizerPool &recognizer, const RecordingBytes &body,
                      bool timestamps, RecognitionCache *recent) {
  Recognition r = RecognizeRecording(recognizer, body, recent);
  if (r.status != 200)
    return {r.status, "application/json", SpeechErrorBody(r.status, r.error)};
  return {200, "application/json", RecognitionBody(r.utterances, timestamps)};
}

} // namespace parlavent::services
