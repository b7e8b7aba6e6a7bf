#pragma once

#include <string>
#include <string_view>

namespace parlavent::services {

// Speech recognition writes English in lower case, and Apertium only knows
// some words in their proper case: "i" and "monday" stay untranslated,
// "I" and "Monday" do not. Restores that case for the pronoun I (and its
// contractions), days, months, titles and the names of countries,
// continents, languages and holidays. "may" and "march" become months only
// after words like "in" or "since"; names that are also common words
// ("china", "turkey") are left alone. Words already holding a capital are
// kept as they are.
std::string RestoreEnglishCasing(std::string_view text);

// Recognized English made ready for Apertium: cased as above, its first
// letter a capital, and a few everyday turns Apertium gets wrong said the
// way it gets them right:
// - "let's go" as "we go" and any other "let's" as "we are going to"
//   ("vamos a"); "let's meet" with no one named as "we are going to see us"
//   ("nos vamos a ver", where "meet" alone gives "cumplir");
// - a leave-taking "see you" (tomorrow, on Monday...) as "we see us"
//   ("nos vemos");
// - a question opened by "can", "will", "would"... and its subject in the
//   statement's order ("can you help me" as "you can help me"), which is
//   the order Spanish asks in and the one Apertium translates;
// - "ask a question" as "make a question" ("hacer una pregunta"), and no
//   "for" after "ask" or "waiting" ("me pidió ayuda", "esperando el
//   autobús", where Apertium would say "para"); "pay by card" as "pay with
//   card";
// - "we are going to the park" as "we go to the park" ("vamos al
//   parque"), "what time is it" as "what hour is it" ("qué hora es") and
//   "how much does this cost" as "how much costs this" ("cuánto cuesta
//   esto"), and no "some" before bread, water or money ("compra pan", not
//   "algún pan");
// - an object "me" or "you" after a verb in the past or the third person
//   as "myself" or "yourself", whose rule keeps the subject's person ("he
//   asked me" would come out as "me pedí", with the verb in the first
//   person, instead of "me pidió").
std::string PrepareEnglishForTranslation(std::string_view text);

} // namespace parlavent::services
