#pragma once

#include "engine/service_answer.h"

#include <QByteArray>
#include <QList>

namespace parlavent {

class RunContext;

// The most bytes of text one Watson translation request carries; its
// pieces are cut where the bytes fall (text_pieces.h).
inline constexpr qsizetype TranslationPieceSize = 50000;
// The other kinds take the text cut at sentence ends: LibreTranslate
// servers are often set to refuse more than a few thousand characters,
// DeepL any body over 128 KiB.
inline constexpr qsizetype LibreTranslatePieceSize = 2000;
inline constexpr qsizetype DeeplPieceSize = 50000;

// Has the translator (its kind from the settings; Language Translator,
// model en-es, by default) translate an English text, sent in pieces as
// the kind takes them, and returns the Spanish
// pieces joined in order in text: each translation after one blank, "Not
// translated." (plus "Error: " and the service's JSON error, or curl's
// reason) for a failed piece. ok tells whether every piece came back
// translated; the reason is the first failed piece's. An answer with an HTTP
// status outside 200 to 299, or that is not complete JSON, fails its piece.
// Sets ServiceError from the last piece; never throws.
ServiceAnswer Translated(RunContext &run, const QByteArray &english);

// The Spanish of each English line, in order.
struct TranslatedList {
  QList<QByteArray> lines;
  bool ok = false;
  QByteArray reason; // the first failed request's
};

// Has the translator translate each line on its own: the lines go as a list
// in as few requests as the kind's piece size allows (a line longer than
// that goes in parts, joined again). Sets ServiceError; never throws.
TranslatedList TranslatedLines(RunContext &run,
                               const QList<QByteArray> &english);

} // namespace parlavent
