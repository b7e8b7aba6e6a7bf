#include "engine/recording_pieces.h"

#include <algorithm>
#include <cmath>

namespace parlavent {

namespace {

constexpr qint64 WatsonWholeFileLimit = 103500000;
constexpr int UsualPieceSeconds = 450;
// OpenAI's 25 MB, less room for the form's own bytes.
constexpr qint64 OpenAiUploadLimit = 25000000;
// A piece may be denser than the whole file (speech against silence).
constexpr double DensityMargin = 0.8;
constexpr int ShortestPieceSeconds = 10;

} // namespace

PieceRule PiecesFor(ServiceKind speech, qint64 flacBytes, double seconds) {
  if (speech != ServiceKind::OpenAi)
    return {WatsonWholeFileLimit, UsualPieceSeconds};
  int pieceSeconds = UsualPieceSeconds;
  if (flacBytes > 0 && seconds > 0) {
    const double bytesPerSecond = double(flacBytes) / seconds;
    const double fits =
        DensityMargin * double(OpenAiUploadLimit) / bytesPerSecond;
    pieceSeconds = std::clamp(int(std::floor(fits)), ShortestPieceSeconds,
                              UsualPieceSeconds);
  }
  return {OpenAiUploadLimit, pieceSeconds};
}

} // namespace parlavent
