#include "localservices/english_casing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace parlavent::services {

namespace {

using namespace std::string_view_literals;

// Lower-case word and the way English writes it. Sorted for lookup.
constexpr std::array kProperWords = {
    std::pair{"africa"sv, "Africa"sv},
    std::pair{"america"sv, "America"sv},
    std::pair{"american"sv, "American"sv},
    std::pair{"april"sv, "April"sv},
    std::pair{"asia"sv, "Asia"sv},
    std::pair{"august"sv, "August"sv},
    std::pair{"australia"sv, "Australia"sv},
    std::pair{"britain"sv, "Britain"sv},
    std::pair{"british"sv, "British"sv},
    std::pair{"canada"sv, "Canada"sv},
    std::pair{"chinese"sv, "Chinese"sv},
    std::pair{"christmas"sv, "Christmas"sv},
    std::pair{"december"sv, "December"sv},
    std::pair{"dr"sv, "Dr"sv},
    std::pair{"england"sv, "England"sv},
    std::pair{"english"sv, "English"sv},
    std::pair{"europe"sv, "Europe"sv},
    std::pair{"european"sv, "European"sv},
    std::pair{"february"sv, "February"sv},
    std::pair{"france"sv, "France"sv},
    std::pair{"french"sv, "French"sv},
    std::pair{"friday"sv, "Friday"sv},
    std::pair{"german"sv, "German"sv},
    std::pair{"germany"sv, "Germany"sv},
    std::pair{"i"sv, "I"sv},
    std::pair{"i'd"sv, "I'd"sv},
    std::pair{"i'll"sv, "I'll"sv},
    std::pair{"i'm"sv, "I'm"sv},
    std::pair{"i've"sv, "I've"sv},
    std::pair{"india"sv, "India"sv},
    std::pair{"ireland"sv, "Ireland"sv},
    std::pair{"italian"sv, "Italian"sv},
    std::pair{"italy"sv, "Italy"sv},
    std::pair{"january"sv, "January"sv},
    std::pair{"japan"sv, "Japan"sv},
    std::pair{"japanese"sv, "Japanese"sv},
    std::pair{"july"sv, "July"sv},
    std::pair{"june"sv, "June"sv},
    std::pair{"london"sv, "London"sv},
    std::pair{"mexico"sv, "Mexico"sv},
    std::pair{"monday"sv, "Monday"sv},
    std::pair{"mr"sv, "Mr"sv},
    std::pair{"mrs"sv, "Mrs"sv},
    std::pair{"november"sv, "November"sv},
    std::pair{"october"sv, "October"sv},
    std::pair{"paris"sv, "Paris"sv},
    std::pair{"russia"sv, "Russia"sv},
    std::pair{"saturday"sv, "Saturday"sv},
    std::pair{"scotland"sv, "Scotland"sv},
    std::pair{"september"sv, "September"sv},
    std::pair{"spain"sv, "Spain"sv},
    std::pair{"spanish"sv, "Spanish"sv},
    std::pair{"sunday"sv, "Sunday"sv},
    std::pair{"thursday"sv, "Thursday"sv},
    std::pair{"tuesday"sv, "Tuesday"sv},
    std::pair{"wednesday"sv, "Wednesday"sv},
};

// Months that are also common words, and the words that show a month
// follows.
constexpr std::array kAmbiguousMonths = {
    std::pair{"march"sv, "March"sv},
    std::pair{"may"sv, "May"sv},
};
constexpr std::array kBeforeMonth = {
    "after"sv, "before"sv, "by"sv,   "during"sv, "early"sv,
    "from"sv,  "in"sv,     "last"sv, "late"sv,   "next"sv,
    "of"sv,    "since"sv,  "this"sv, "till"sv,   "until"sv,
};

bool IsWordChar(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '\'';
}

bool AllLower(std::string_view word) {
  return std::none_of(word.begin(), word.end(), [](char c) {
    return std::isupper(static_cast<unsigned char>(c)) != 0;
  });
}

std::string_view Lookup(std::string_view word, std::string_view previous) {
  const auto it = std::lower_bound(
      kProperWords.begin(), kProperWords.end(), word,
      [](const auto &entry, std::string_view w) { return entry.first < w; });
  if (it != kProperWords.end() && it->first == word)
    return it->second;
  for (const auto &[lower, proper] : kAmbiguousMonths) {
    if (word == lower && std::find(kBeforeMonth.begin(), kBeforeMonth.end(),
                                   previous) != kBeforeMonth.end())
      return proper;
  }
  return {};
}

// Words that look like verbs in the past or the third person but are not.
constexpr std::array kNotVerbs = {
    "always"sv, "does"sv,    "has"sv,     "his"sv,       "indeed"sv,
    "its"sv,    "need"sv,    "perhaps"sv, "sometimes"sv, "thanks"sv,
    "this"sv,   "towards"sv, "unless"sv,  "was"sv,       "yes"sv,
};
// Common verbs in the past that do not end in "ed".
constexpr std::array kIrregularPasts = {
    "bought"sv, "brought"sv, "caught"sv, "found"sv, "gave"sv,  "heard"sv,
    "kept"sv,   "left"sv,    "lent"sv,   "met"sv,   "paid"sv,  "sent"sv,
    "saw"sv,    "taught"sv,  "told"sv,   "took"sv,  "wrote"sv,
};

template <std::size_t N>
bool In(const std::array<std::string_view, N> &list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// A verb in the past ("asked", "told") or the third person ("calls"),
// after which "me" or "you" is its object. Going by the ending is enough
// here: what precedes "me" in speech is mostly a verb or a preposition.
bool IsConjugatedVerb(std::string_view word) {
  if (In(kNotVerbs, word))
    return false;
  if (In(kIrregularPasts, word) || (word.size() > 3 && word.ends_with("ed")))
    return true;
  return word.size() > 3 && word.ends_with('s') && !word.ends_with("ss") &&
         !word.ends_with("us") && !word.ends_with("'s");
}

std::string Lower(std::string_view word) {
  std::string out(word);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

// What a word (lower case) becomes between the words around it; empty
// when it stays.
std::string_view Rewrite(std::string_view word, std::string_view previous,
                         std::string_view next) {
  if (word == "let's")
    return next == "go" ? "we"sv : "we are going to"sv;
  if (word == "me" && IsConjugatedVerb(previous))
    return "myself";
  if (word == "you" && IsConjugatedVerb(previous))
    return "yourself";
  return {};
}

} // namespace

std::string PrepareEnglishForTranslation(std::string_view text) {
  const std::string cased = RestoreEnglishCasing(text);
  // Words and what lies between them.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < cased.size();) {
    if (!IsWordChar(cased[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < cased.size() && IsWordChar(cased[end]))
      ++end;
    words.emplace_back(i, end);
    i = end;
  }
  std::string out;
  out.reserve(cased.size() + 16);
  std::size_t copied = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const auto [begin, end] = words[k];
    const std::string word = Lower(cased.substr(begin, end - begin));
    const std::string previous =
        k > 0 ? Lower(cased.substr(words[k - 1].first,
                                   words[k - 1].second - words[k - 1].first))
              : std::string();
    const std::string next =
        k + 1 < words.size()
            ? Lower(cased.substr(words[k + 1].first,
                                 words[k + 1].second - words[k + 1].first))
            : std::string();
    const std::string_view replacement = Rewrite(word, previous, next);
    if (replacement.empty())
      continue;
    out.append(cased, copied, begin - copied);
    out += replacement;
    copied = end;
  }
  out.append(cased, copied);
  const auto first = std::find_if(out.begin(), out.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  });
  if (first != out.end())
    *first =
        static_cast<char>(std::toupper(static_cast<unsigned char>(*first)));
  return out;
}

std::string RestoreEnglishCasing(std::string_view text) {
  static_assert(std::is_sorted(kProperWords.begin(), kProperWords.end()));
  std::string out;
  out.reserve(text.size());
  std::string previous; // lower-case form of the word before
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsWordChar(text[end]))
      ++end;
    const std::string_view word = text.substr(i, end - i);
    const std::string_view proper =
        AllLower(word) ? Lookup(word, previous) : std::string_view();
    out += proper.empty() ? word : proper;
    previous.assign(word);
    std::transform(previous.begin(), previous.end(), previous.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    i = end;
  }
  return out;
}

} // namespace parlavent::services
