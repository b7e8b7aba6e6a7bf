#pragma once

#include "engine/service_kinds.h"

#include <QtGlobal>

namespace parlavent {

// When a recording is cut before it goes to the speech service, and into
// pieces of how long.
struct PieceRule {
  qint64 wholeFileLimit = 0; // a FLAC file up to this size goes whole
  int pieceSeconds = 0;      // mp3splt's piece length otherwise
};

// Watson takes files up to 103,500,000 bytes and gets pieces of 7.30; an
// OpenAI-compatible service takes uploads up to 25 MB, so a larger file is
// cut into pieces of 7.30 or shorter, short enough that a piece as dense as
// the whole file stays under that with room for the form around it.
PieceRule PiecesFor(ServiceKind speech, qint64 flacBytes, double seconds);

} // namespace parlavent
