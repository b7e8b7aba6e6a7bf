/*
 * Picks, for a few English words in an Apertium stream, the Spanish translation their neighbours
 * call for. Sentence splits the stream into units once and keeps each unit's first-part lemma.
 * Choice reads a unit and its neighbours through Sentence's bounds-checked accessors and names the
 * Spanish lemma wanted, or nothing. ChooseSpanishWords keeps, for that unit, only its first part
 * and the matching translation, and ReplaceUnits rebuilds the stream from these.
 */
#include "localservices/spanish_word_choices.h"

#include "localservices/apertium_stream.h"

#include <algorithm>
#include <array>
#include <vector>

namespace parlavent::services {

namespace {

using namespace std::string_view_literals;

// Comparison is exact and case-sensitive, so a lemma matches only as spelled in the lists.
template <std::size_t N>
bool In(const std::array<std::string_view, N> &list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// What "ask" is followed by when a question is asked.
constexpr std::array kAskedAbout = {
    "about"sv,     "anything"sv, "how"sv,  "if"sv,    "question"sv,
    "something"sv, "what"sv,     "when"sv, "where"sv, "whether"sv,
    "which"sv,     "who"sv,      "whom"sv, "why"sv,
};
constexpr std::array kDeterminers = {
    "a"sv,    "an"sv,  "another"sv, "any"sv,  "one"sv,
    "some"sv, "the"sv, "this"sv,    "that"sv,
};
constexpr std::array kOwners = {
    "her"sv, "his"sv, "my"sv, "our"sv, "their"sv, "your"sv,
};
constexpr std::array kStationsOfTheirOwn = {
    "police"sv,
    "radio"sv,
    "television"sv,
    "tv"sv,
};
constexpr std::array kKeyHolders = {
    "car"sv, "door"sv, "front"sv, "house"sv, "room"sv, "spare"sv,
};
constexpr std::array kCardKinds = {
    "bank"sv, "birthday"sv, "business"sv, "christmas"sv,  "credit"sv, "debit"sv,
    "gift"sv, "id"sv,       "identity"sv, "membership"sv, "sim"sv,
};
constexpr std::array kPlayedWith = {"deck"sv, "of"sv, "play"sv};
constexpr std::array kWherePlayed = {
    "at"sv, "basketball"sv, "card"sv,   "chess"sv,  "football"sv, "game"sv,
    "in"sv, "outside"sv,    "soccer"sv, "tennis"sv, "together"sv, "with"sv,
};

// People one meets, rather than needs or deadlines one meets.
constexpr std::array kPeople = {
    "boss"sv,   "boyfriend"sv, "brother"sv, "child"sv,     "colleague"sv,
    "doctor"sv, "family"sv,    "father"sv,  "friend"sv,    "girlfriend"sv,
    "guest"sv,  "husband"sv,   "mother"sv,  "neighbour"sv, "parent"sv,
    "people"sv, "sister"sv,    "student"sv, "teacher"sv,   "team"sv,
    "wife"sv,
};

class Sentence {
public:
  // lemmas_[k] is the lemma of unit k's first part, so both vectors have one entry per unit.
  explicit Sentence(std::string_view stream) : units_(StreamUnits(stream)) {
    for (const auto &u : units_)
      lemmas_.push_back(LemmaOf(u.parts.front()));
  }

  const std::vector<StreamUnit> &units() const { return units_; }
  std::size_t size() const { return units_.size(); }

  // The English lemma of unit k; empty past either end.
  std::string_view lemma(std::size_t k) const {
    return k < lemmas_.size() ? std::string_view(lemmas_[k])
                              : std::string_view();
  }
  // Any k past the end answers false, so the rules below look ahead without bounds checks.
  bool is(std::size_t k, std::string_view tags) const {
    return k < units_.size() && HasTags(units_[k].parts.front(), tags);
  }
  // Past the end, or a full stop, question mark or the like.
  bool ends(std::size_t k) const { return k >= size() || is(k, "<sent>"); }

private:
  std::vector<StreamUnit> units_;
  std::vector<std::string> lemmas_;
};

// Starts just after "ask": "ask him why" skips the object pronoun "him" and returns true on "why".
// "ask for money" stops at "for", which is neither an end, a question word, a determiner nor in
// kAskedAbout, so it is false. Words in kAskedAbout are never skipped as pronouns.
bool AsksAQuestion(const Sentence &s, std::size_t k) {
  std::size_t next = k + 1;
  if (s.is(next, "<prn>") && !s.is(next, "<subj>") &&
      !In(kAskedAbout, s.lemma(next)))
    ++next; // the one asked
  if (s.ends(next) || s.is(next, "<itg>"))
    return true;
  if (In(kDeterminers, s.lemma(next)))
    ++next;
  return In(kAskedAbout, s.lemma(next));
}

// "meet" someone ("conocer"), not a need ("cumplir").
bool MeetsSomeone(const Sentence &s, std::size_t k) {
  // A non-subject pronoun or a proper noun is met at once. Otherwise a determiner is needed,
  // adjectives after it are skipped, and the noun must be in kPeople: "meet the new teacher" is
  // true, "meet the deadline" false.
  std::size_t next = k + 1;
  if ((s.is(next, "<prn>") && !s.is(next, "<subj>")) || s.is(next, "<np>"))
    return true;
  if (!s.is(next, "<det>"))
    return false;
  ++next;
  while (s.is(next, "<adj>"))
    ++next;
  return In(kPeople, s.lemma(next));
}

// The Spanish lemma unit k's English reading calls for here, or empty.
std::string_view Choice(const Sentence &s, std::size_t k) {
  // Noun rules run only after the verb rules, behind the <n> check. For "key", "my key" and "keys"
  // give "llave", but not when a noun follows. For "card", "credit cards" gives "tarjeta", while
  // plain "cards" and "deck of cards" give nothing.
  const std::string_view word = s.lemma(k);
  const std::string_view before = k > 0 ? s.lemma(k - 1) : std::string_view();
  if (word == "ask" && s.is(k, "<vblex>"))
    return AsksAQuestion(s, k) ? "preguntar"sv : std::string_view();
  if (word == "meet" && s.is(k, "<vblex>"))
    return MeetsSomeone(s, k) ? "conocer"sv : std::string_view();
  if (word == "show" && s.is(k, "<vblex>"))
    return "mostrar";
  if (word == "play" && s.is(k, "<vblex>"))
    return s.ends(k + 1) || In(kWherePlayed, s.lemma(k + 1))
               ? "jugar"sv
               : std::string_view();
  if (!s.is(k, "<n>"))
    return {};
  if (word == "question")
    return s.lemma(k + 1) == "of" || before == "in" ? std::string_view()
                                                    : "pregunta"sv;
  if (word == "station")
    return In(kStationsOfTheirOwn, before) ? std::string_view() : "estación"sv;
  if (word == "key") {
    const bool held =
        s.is(k, "<pl>") || In(kOwners, before) || In(kKeyHolders, before);
    return held && !s.is(k + 1, "<n>") ? "llave"sv : std::string_view();
  }
  if (word == "card") {
    if (In(kPlayedWith, before))
      return {};
    return !s.is(k, "<pl>") || In(kCardKinds, before) ? "tarjeta"sv
                                                      : std::string_view();
  }
  return {};
}

} // namespace

std::string ChooseSpanishWords(std::string_view translated) {
  const Sentence s(translated);
  std::vector<std::vector<std::string>> changed(s.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    const std::string_view wanted = Choice(s, k);
    const auto &parts = s.units()[k].parts;
    // The first part is the English reading, so fewer than three parts leave at most one
    // translation and nothing to choose.
    if (wanted.empty() || parts.size() < 3)
      continue;
    const auto found =
        std::find_if(parts.begin() + 1, parts.end(),
                     [&](const auto &p) { return LemmaOf(p) == wanted; });
    // A wanted lemma that Apertium does not offer leaves the unit as it was; only found ones reach
    // ReplaceUnits, and other entries stay empty.
    if (found != parts.end())
      changed[k] = {parts.front(), *found};
  }
  return ReplaceUnits(translated, s.units(), changed);
}

} // namespace parlavent::services
