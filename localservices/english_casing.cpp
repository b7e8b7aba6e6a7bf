#include "localservices/english_casing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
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

// Auxiliaries that open a yes-no question, and the subjects they swap
// with: Spanish asks in the order of the statement ("can you help me" is
// "me puedes ayudar"), which Apertium only finds from "you can help me".
constexpr std::array kQuestionModals = {
    "can"sv, "could"sv, "shall"sv, "should"sv, "will"sv, "would"sv,
};
constexpr std::array kSubjects = {
    "he"sv, "i"sv, "she"sv, "they"sv, "we"sv, "you"sv,
};
// Words after "let's meet" or "see you" that show no one else is met:
// when, where, or nothing at all.
constexpr std::array kWhenOrWhere = {
    "after"sv,    "again"sv,     "around"sv,   "at"sv,      "before"sv,
    "for"sv,      "friday"sv,    "here"sv,     "in"sv,      "later"sv,
    "monday"sv,   "near"sv,      "next"sv,     "on"sv,      "outside"sv,
    "saturday"sv, "soon"sv,      "sunday"sv,   "then"sv,    "there"sv,
    "thursday"sv, "today"sv,     "tomorrow"sv, "tonight"sv, "tuesday"sv,
    "up"sv,       "wednesday"sv,
};
// Words before a leave-taking "see you".
constexpr std::array kBeforeFarewell = {
    "bye"sv, "ok"sv, "okay"sv, "so"sv, "well"sv,
};
// "ask" and the same form of "make": "asked me a question" is said "made
// myself a question" ("me hizo una pregunta").
constexpr std::array kAskForms = {
    std::pair{"ask"sv, "make"sv},
    std::pair{"asked"sv, "made"sv},
    std::pair{"asking"sv, "making"sv},
    std::pair{"asks"sv, "makes"sv},
};
constexpr std::array kQuestionDeterminers = {
    "a"sv, "another"sv, "any"sv, "many"sv, "more"sv, "one"sv, "some"sv,
};
constexpr std::array kObjectPronouns = {
    "her"sv, "him"sv, "it"sv, "me"sv, "them"sv, "us"sv, "you"sv,
};

bool IsAskForm(std::string_view word) {
  return std::any_of(kAskForms.begin(), kAskForms.end(),
                     [&](const auto &entry) { return entry.first == word; });
}

constexpr std::array kPayForms = {
    "paid"sv,
    "pay"sv,
    "paying"sv,
    "pays"sv,
};
constexpr std::array kMeansOfPayment = {
    "bank"sv, "card"sv, "cheque"sv, "credit"sv, "debit"sv,
};

// The ask form at k when "a question" or "questions" follow, after an
// optional person asked.
std::string_view AskedQuestion(const std::vector<std::string> &words,
                               std::size_t k) {
  const auto form =
      std::find_if(kAskForms.begin(), kAskForms.end(),
                   [&](const auto &entry) { return entry.first == words[k]; });
  if (form == kAskForms.end())
    return {};
  std::size_t next = k + 1;
  if (next < words.size() && In(kObjectPronouns, words[next]))
    ++next;
  if (next < words.size() && words[next] == "questions")
    return form->second;
  if (next + 1 < words.size() && In(kQuestionDeterminers, words[next]) &&
      (words[next + 1] == "question" || words[next + 1] == "questions"))
    return form->second;
  return {};
}

constexpr std::array kWaitForms = {"waited"sv, "waiting"sv, "waits"sv};

// A "for" Apertium would say as "para" where Spanish has none: "asked me
// for help" ("me pidió ayuda"), "waiting for the bus" ("esperando el
// autobús"); not after a bare "wait" that opens a request.
bool DropsFor(const std::vector<std::string> &words, std::size_t k) {
  if (words[k] != "for" || k == 0)
    return false;
  const std::string_view previous = words[k - 1];
  if (IsAskForm(previous) || In(kWaitForms, previous))
    return true;
  if (previous == "wait")
    return k > 1 && words[k - 2] != "please";
  return k > 1 && In(kObjectPronouns, previous) && IsAskForm(words[k - 2]);
}

// Things counted by amount, not one by one.
constexpr std::array kMassNouns = {
    "advice"sv, "beer"sv,  "bread"sv, "butter"sv,      "cheese"sv, "coffee"sv,
    "food"sv,   "fruit"sv, "help"sv,  "information"sv, "juice"sv,  "meat"sv,
    "milk"sv,   "money"sv, "music"sv, "rice"sv,        "salt"sv,   "soup"sv,
    "sugar"sv,  "tea"sv,   "water"sv, "wine"sv,
};

// Where "going to" leads to a place, not to a verb.
constexpr std::array kPlaces = {
    "a"sv,    "an"sv,   "bed"sv,  "church"sv, "class"sv, "her"sv,
    "his"sv,  "my"sv,   "our"sv,  "school"sv, "the"sv,   "their"sv,
    "this"sv, "town"sv, "work"sv, "your"sv,
};
// A form of "be" before "going", and the subject it holds when contracted.
constexpr std::array kBeForms = {
    std::pair{"am"sv, ""sv},          std::pair{"are"sv, ""sv},
    std::pair{"he's"sv, "he"sv},      std::pair{"i'm"sv, "I"sv},
    std::pair{"is"sv, ""sv},          std::pair{"she's"sv, "she"sv},
    std::pair{"they're"sv, "they"sv}, std::pair{"we're"sv, "we"sv},
    std::pair{"you're"sv, "you"sv},
};

// "we are going to the park" as "we go to the park" ("vamos al parque",
// not "estamos yendo"): what word k becomes, or nullopt.
std::optional<std::string> GoingSomewhere(const std::vector<std::string> &words,
                                          std::size_t k) {
  const auto be = [&](std::size_t i) {
    return std::find_if(kBeForms.begin(), kBeForms.end(),
                        [&](const auto &e) { return e.first == words[i]; });
  };
  const auto goesTo = [&](std::size_t going) {
    return going > 0 && going + 2 < words.size() && words[going] == "going" &&
           words[going + 1] == "to" && In(kPlaces, words[going + 2]) &&
           be(going - 1) != kBeForms.end();
  };
  if (goesTo(k + 1))
    return std::string(be(k)->second);
  if (goesTo(k)) {
    const std::string_view was = words[k - 1];
    return std::string(was == "is" || was == "he's" || was == "she's" ? "goes"
                                                                      : "go");
  }
  return std::nullopt;
}

// What word k becomes between the words around it (lower case, `cased` as
// written), or nullopt when it stays; an empty string drops it.
std::optional<std::string> Rewrite(const std::vector<std::string> &words,
                                   const std::vector<std::string> &cased,
                                   std::size_t k) {
  const std::string &word = words[k];
  const auto at = [&](std::size_t i) {
    return i < words.size() ? std::string_view(words[i]) : std::string_view();
  };
  const std::string_view previous = k > 0 ? at(k - 1) : std::string_view();
  const std::string_view next = at(k + 1);
  const bool nobodyElse = next.empty() || In(kWhenOrWhere, next);
  if (words.size() > 2 && In(kQuestionModals, at(0)) && In(kSubjects, at(1)) &&
      k < 2)
    return cased[1 - k];
  if (word == "let's") {
    if (next == "go")
      return "we";
    return "we are going to";
  }
  // "Let's meet on Friday" as "nos vamos a ver", never "cumplir".
  if (previous == "let's" && word == "meet")
    return nobodyElse ? std::optional<std::string>("see us") : std::nullopt;
  if (word == "up" && previous == "meet" && k >= 2 && at(k - 2) == "let's")
    return "";
  if (word == "see" && next == "you" &&
      (k == 0 || In(kBeforeFarewell, previous)) &&
      (at(k + 2).empty() || In(kWhenOrWhere, at(k + 2))))
    return "we see"; // "see you tomorrow" as "nos vemos mañana"
  if (word == "you" && previous == "see" &&
      (k == 1 || (k >= 2 && In(kBeforeFarewell, at(k - 2)))) && nobodyElse)
    return "us";
  if (const std::string_view make = AskedQuestion(words, k); !make.empty())
    return std::string(make);
  if (DropsFor(words, k))
    return "";
  if (const auto going = GoingSomewhere(words, k))
    return going;
  // "buy some bread" as "buy bread": Spanish has no word there, Apertium
  // says "algún pan".
  if (word == "some" && In(kMassNouns, next))
    return "";
  // "what time is it" as "what hour is it" ("qué hora es").
  if (word == "time" && previous == "what" && next == "is" && at(k + 2) == "it")
    return "hour";
  // "how much does this cost" as "how much costs this" ("cuánto cuesta
  // esto"), "how much does it cost" as "how much is it" ("cuánto es").
  if (k >= 2 && at(k - 2) == "how" && previous == "much" && word == "does" &&
      (next == "this" || next == "that" || next == "it") && at(k + 2) == "cost")
    return next == "it" ? "is" : "costs";
  if (word == "cost" && k >= 4 && at(k - 2) == "does" && at(k - 3) == "much" &&
      at(k - 4) == "how" &&
      (previous == "this" || previous == "that" || previous == "it"))
    return "";
  // "pay by card" as "pay with card" ("con tarjeta").
  if (word == "by" && In(kPayForms, previous) && In(kMeansOfPayment, next))
    return "with";
  // The verb before an object pronoun, past a dropped "for".
  const std::string_view verb =
      k > 1 && previous == "for" && DropsFor(words, k - 1) ? at(k - 2)
                                                           : previous;
  if (word == "me" && IsConjugatedVerb(verb))
    return "myself";
  if (word == "you" && IsConjugatedVerb(verb))
    return "yourself";
  return std::nullopt;
}

} // namespace

std::string PrepareEnglishForTranslation(std::string_view text) {
  const std::string cased = RestoreEnglishCasing(text);
  // Words and what lies between them.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < cased.size();) {
    if (!IsWordChar(cased[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < cased.size() && IsWordChar(cased[end]))
      ++end;
    spans.emplace_back(i, end);
    i = end;
  }
  std::vector<std::string> words, asWritten;
  for (const auto &[begin, end] : spans) {
    asWritten.push_back(cased.substr(begin, end - begin));
    words.push_back(Lower(asWritten.back()));
  }
  std::string out;
  out.reserve(cased.size() + 16);
  std::size_t copied = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const std::optional<std::string> replacement = Rewrite(words, asWritten, k);
    if (!replacement)
      continue;
    const auto [begin, end] = spans[k];
    out.append(cased, copied, begin - copied);
    if (replacement->empty() && !out.empty() && out.back() == ' ')
      out.pop_back(); // a dropped word takes its blank along
    out += *replacement;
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
