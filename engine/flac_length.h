#pragma once

#include <QString>

namespace parlavent {

// What a FLAC file holds, read to its end: the samples its frames decode
// to, and the length its header states (which sox writes before the audio,
// from the length of the source).
struct FlacLength {
  qint64 decodedSamples = 0;
  qint64 statedSamples = 0; // 0: not stated
  unsigned sampleRate = 0;
  QString damage; // why decoding stopped early; empty when it reached the end

  double decodedSeconds() const {
    return sampleRate ? double(decodedSamples) / sampleRate : 0.0;
  }
};

FlacLength MeasureFlac(const QString &path);

// Why a FLAC file a tool wrote cannot be trusted (cut short, as when the
// temporary folder is full, or damaged); empty when it is whole.
QString FlacShortfall(const FlacLength &length);

} // namespace parlavent
