/*
 * Measures how much audio a FLAC file really holds by decoding it to its end with libFLAC, and
 * judges from that whether a tool wrote it whole. MeasureFlac drives a stream decoder whose three
 * callbacks all write into one Counting value passed as client data: frames add their block sizes,
 * the STREAMINFO block gives the stated length and rate, and the first error is kept.
 * FlacShortfall then compares decoded with stated samples, and falls back to the damage or an
 * empty file when no length is stated.
 */
#include "engine/flac_length.h"

#include "platform/native_path.h"

#include <FLAC/stream_decoder.h>
#include <memory>

namespace parlavent {

namespace {

struct Counting {
  FlacLength length;
};

FLAC__StreamDecoderWriteStatus OnFrame(const FLAC__StreamDecoder *,
                                       const FLAC__Frame *frame,
                                       const FLAC__int32 *const[], void *data) {
  // The block size counts samples per channel, the same unit as STREAMINFO's total_samples, so the
  // two lengths compare directly.
  static_cast<Counting *>(data)->length.decodedSamples +=
      frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder *,
                const FLAC__StreamMetadata *metadata, void *data) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
    return;
  FlacLength &length = static_cast<Counting *>(data)->length;
  length.statedSamples = qint64(metadata->data.stream_info.total_samples);
  length.sampleRate = metadata->data.stream_info.sample_rate;
}

void OnError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status,
             void *data) {
  FlacLength &length = static_cast<Counting *>(data)->length;
  // Decoding can go on after an error, so only the first is kept as the cause.
  if (length.damage.isEmpty())
    length.damage =
        QString::fromLatin1(FLAC__StreamDecoderErrorStatusString[status]);
}

} // namespace

FlacLength MeasureFlac(const QString &path) {
  Counting counting;
  std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder *)> decoder(
      FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
  if (!decoder) {
    counting.length.damage = QStringLiteral("out of memory");
    return counting.length;
  }
  // Each frame's own checksum is checked while decoding, so a cut frame
  // counts for nothing.
  if (FLAC__stream_decoder_init_file(
          decoder.get(), EncodeName(path).constData(), OnFrame, OnMetadata,
          OnError, &counting) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    counting.length.damage = QStringLiteral("it cannot be opened");
    return counting.length;
  }
  // A cause the error callback already gave wins over the decoder's final state.
  if (!FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) &&
      counting.length.damage.isEmpty())
    counting.length.damage = QString::fromLatin1(
        FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(
            decoder.get())]);
  FLAC__stream_decoder_finish(decoder.get());
  return counting.length;
}

QString FlacShortfall(const FlacLength &length) {
  const auto seconds = [&](qint64 samples) {
    // A rate of 0 (no STREAMINFO seen) shows 0.0 rather than dividing by zero.
    return QString::number(
        length.sampleRate ? double(samples) / length.sampleRate : 0.0, 'f', 1);
  };
  // The stated length comes from the source, so it is the measure; bytes
  // after the last frame do not matter then.
  if (length.statedSamples > 0) {
    // A quarter second of slack for rounding in the resampler.
    if (length.decodedSamples + length.sampleRate / 4 >= length.statedSamples)
      return {};
    // At 44100 Hz the slack is 11025 samples: 430000 decoded of 441000 stated passes, while 400000
    // gives "9.1 s of the recording's 10.0 s".
    return QStringLiteral("the audio written holds %1 s of the recording's "
                          "%2 s (is the temporary folder full?)")
        .arg(seconds(length.decodedSamples), seconds(length.statedSamples));
  }
  if (!length.damage.isEmpty())
    return QStringLiteral("the audio written is damaged (%1; is the "
                          "temporary folder full?)")
        .arg(length.damage);
  // Without a stated length or damage, an empty stream is the only shortfall that can be told.
  if (length.decodedSamples == 0)
    return QStringLiteral("the audio written holds no sound");
  return {};
}

} // namespace parlavent
