#pragma once

#include <string>
#include <string_view>

namespace parlavent::services {

// Apertium's bilingual dictionary offers several Spanish words for some
// English ones, and with no selection rule for them the first one is taken:
// "ask" is always "pedir", "station" is "canal", "keys" are "tonos". Given
// the stream after the bilingual lookup and lexical selection (English
// reading, then its Spanish translations), keeps the translation the
// neighbouring words call for, among those Apertium offers:
// - "ask" as "preguntar" before a question word, "if", "about", something
//   asked or the end of the sentence ("pedir" stays before "to", "for" and
//   things asked for);
// - "question" as "pregunta", except "the question of" and "in question";
// - "station" as "estación", except a police, radio or television one;
// - "meet" as "conocer" before someone met (a pronoun, a name, "the new
//   teacher"), where "cumplir" is for needs and deadlines;
// - "show" as "mostrar";
// - "key" as "llave" for keys one owns or of a door, car or house;
// - "card" as "tarjeta", except cards played with;
// - "play" as "jugar" before where, with whom or what game.
// The rest of the stream is kept byte for byte.
std::string ChooseSpanishWords(std::string_view translated);

} // namespace parlavent::services
