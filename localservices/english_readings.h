#pragma once

#include <string>
#include <string_view>

namespace parlavent::services {

// Apertium's English tagger takes some everyday words wrongly in
// recognized text: "please" always as the verb ("please sit down" became
// "Complacer sentar"), the verb after a courteous "please" as the
// infinitive ("Por favor cerrar la ventana"), "April" as a woman's name,
// "water" after "of" as a verb and "lives" in "my brother lives in London"
// as a plural noun. Given the morphological analyser's output
// (the stream before the tagger), drops those wrong readings:
// - "please" keeps only its adverb reading ("por favor") unless it is a
//   verb by its neighbours: after "to" or a negation, after a modal with no
//   verb after it ("you can please everyone"), or before an object ("please
//   the customers");
// - the verb after a "please" that opens its sentence keeps only its
//   present reading, which Apertium gives in the form of the imperative
//   ("cierra"), unless a pronoun object follows (the infinitive's
//   "llamarme" reads right, the present's "me llamo" does not) or its
//   imperative has a form of its own ("ve", "ven", "di");
// - month names keep their noun readings over a name's;
// - a word after "of" keeps its noun readings over a verb's;
// - "lives" or "starts" after a sentence's opening subject ("my brother",
//   "the meeting") and before where or when is the verb, not a plural.
// The rest of the stream is kept byte for byte.
std::string ChooseEnglishReadings(std::string_view analysed);

} // namespace parlavent::services
