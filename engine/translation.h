#pragma once

#include "engine/service_answer.h"

#include <QByteArray>
#include <QList>

namespace parlavent {

class RunContext;

// The most bytes of text one translation request carries.
inline constexpr qsizetype TranslationPieceSize = 50000;

// Has Language Translator (model en-es) translate an English text, sent in
// pieces of at most TranslationPieceSize bytes, and returns the Spanish
// pieces joined in order in text: each translation after one blank, "Not
// translated." (plus "Error: " and the service's JSON error, or curl's
// reason) for a failed piece. ok tells whether every piece came back
// translated; the reason is the first failed piece's. An answer with an HTTP
// status outside 200 to 299, or that is not complete JSON, fails its piece.
// Sets ServiceError from the last piece; never throws.
ServiceAnswer Translated(RunContext &run, const QByteArray &english);

// The pieces Translated sends: consecutive runs of pieceSize bytes, a cut
// never falling inside a UTF-8 character; an empty text is one empty piece.
QList<QByteArray> TranslationPieces(const QByteArray &text,
                                    qsizetype pieceSize = TranslationPieceSize);

} // namespace parlavent
