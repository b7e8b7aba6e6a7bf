#pragma once

#include "engine/service_answer.h"

#include <QByteArray>
#include <QList>

namespace parlavent {

// The most bytes of text one translation request carries.
inline constexpr qsizetype TranslationPieceSize = 50000;

// Has Language Translator (model en-es) translate an English text, sent in
// pieces of at most TranslationPieceSize bytes, and returns the Spanish
// pieces joined in order: each translation after one blank, "Not
// translated." (plus the service's JSON error) for a failed piece. Sets
// ServiceError from the last piece; never throws.
QByteArray Translated(const QByteArray &english);

// Translated, telling whether every piece came back translated; the reason
// is the first failed piece's. A call curl could not make, or that ended
// with an error, gives "Not translated." with "Error: " and curl's reason.
ServiceAnswer TranslateText(const QByteArray &english);

// The pieces Translated sends: consecutive runs of pieceSize bytes, a cut
// never falling inside a UTF-8 character; an empty text is one empty piece.
QList<QByteArray> TranslationPieces(const QByteArray &text,
                                    qsizetype pieceSize = TranslationPieceSize);

} // namespace parlavent
