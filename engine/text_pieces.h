#pragma once

#include <QByteArray>
#include <QList>

namespace parlavent {

// How a service counts the length of a text it is sent.
enum class PieceMeasure {
  JsonBytes,  // bytes once escaped inside a JSON string (Watson's 5 KB)
  Characters, // Unicode characters (OpenAI's 4,096, LibreTranslate's limit)
};

// A UTF-8 text in consecutive pieces of at most pieceSize, as measure
// counts: each cut after a sentence end (". ", "! ", "? ") where there is
// one, else after a blank, and never inside a UTF-8 character. An empty
// text is one empty piece.
QList<QByteArray> SentencePieces(const QByteArray &text, qsizetype pieceSize,
                                 PieceMeasure measure);

// Consecutive runs of pieceSize bytes, a cut never falling inside a UTF-8
// character; an empty text is one empty piece.
QList<QByteArray> BytePieces(const QByteArray &text, qsizetype pieceSize);

} // namespace parlavent
