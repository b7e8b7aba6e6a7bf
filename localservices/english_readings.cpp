#include "localservices/english_readings.h"

#include "localservices/apertium_stream.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace parlavent::services {

namespace {

using namespace std::string_view_literals;

// Words after which "please" is the verb.
constexpr std::array kBeforeVerb = {
    "to"sv,      "can"sv,    "could"sv, "will"sv,   "would"sv,
    "shall"sv,   "should"sv, "may"sv,   "might"sv,  "must"sv,
    "cannot"sv,  "can't"sv,  "won't"sv, "not"sv,    "don't"sv,
    "doesn't"sv, "didn't"sv, "never"sv, "always"sv,
};
// Modals after which "please" is still the courtesy word when a verb
// follows: "you can please help me".
constexpr std::array kModals = {
    "can"sv,   "could"sv,  "may"sv,  "might"sv, "must"sv,
    "shall"sv, "should"sv, "will"sv, "would"sv,
};
// Words that, right after "please", are its object.
constexpr std::array kObjects = {
    "the"sv,       "a"sv,     "an"sv,       "him"sv,       "her"sv,
    "them"sv,      "us"sv,    "my"sv,       "your"sv,      "his"sv,
    "their"sv,     "our"sv,   "its"sv,      "this"sv,      "that"sv,
    "these"sv,     "those"sv, "everyone"sv, "everybody"sv, "people"sv,
    "customers"sv,
};
// Words after which a request still opens its sentence.
constexpr std::array kOpeners = {
    "and"sv, "now"sv, "oh"sv, "ok"sv, "okay"sv, "so"sv,
};
constexpr std::array kObjectPronouns = {
    "her"sv, "him"sv, "it"sv, "me"sv, "them"sv, "us"sv, "you"sv,
};
// Verbs whose Spanish imperative is not the present's form, or needs a
// pronoun the present lacks ("siéntate").
constexpr std::array kOwnImperative = {
    "be"sv,   "come"sv, "do"sv,  "go"sv,  "have"sv,
    "make"sv, "put"sv,  "say"sv, "sit"sv, "tell"sv,
};
constexpr std::array kMonths = {
    "january"sv,   "february"sv, "march"sv,    "april"sv,
    "may"sv,       "june"sv,     "july"sv,     "august"sv,
    "september"sv, "october"sv,  "november"sv, "december"sv,
};

template <std::size_t N>
bool In(const std::array<std::string_view, N> &list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

using Parts = std::vector<std::string>;

// The unit's readings that pass `keep`; empty when none would be left or
// none is dropped, so the unit stays as it is.
Parts Keep(const Parts &parts,
           const std::function<bool(const std::string &)> &keep) {
  Parts out{parts.front()};
  for (std::size_t p = 1; p < parts.size(); ++p) {
    if (keep(parts[p]))
      out.push_back(parts[p]);
  }
  if (out.size() == 1 || out.size() == parts.size())
    return {};
  return out;
}

bool AnyReading(const Parts &parts, std::string_view tags) {
  return std::any_of(parts.begin() + 1, parts.end(),
                     [&](const auto &r) { return HasTags(r, tags); });
}

bool EndsSentence(const Parts &parts) {
  return AnyReading(parts, "<sent>") || AnyReading(parts, "<cm>");
}

bool OpensSentence(const std::vector<StreamUnit> &units, std::size_t k) {
  return k == 0 || EndsSentence(units[k - 1].parts);
}

// A preposition, adverb, number or the sentence's end: what follows a verb
// but not a noun's plural in front of its own verb.
bool LeadsOn(const Parts &parts) {
  return std::all_of(parts.begin() + 1, parts.end(), [](const auto &r) {
    return HasTags(r, "<pr>") || HasTags(r, "<adv>") || HasTags(r, "<num>") ||
           HasTags(r, "<sent>");
  });
}

} // namespace

std::string ChooseEnglishReadings(std::string_view analysed) {
  const std::vector<StreamUnit> units = StreamUnits(analysed);
  std::vector<std::string> words; // surfaces in lower case
  for (const auto &u : units)
    words.push_back(LemmaOf(u.parts.front()));
  const auto word = [&](std::size_t k) {
    return k < words.size() ? std::string_view(words[k]) : std::string_view();
  };
  std::vector<Parts> changed(units.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    const Parts &parts = units[k].parts;
    const std::string_view before = k > 0 ? word(k - 1) : std::string_view();
    if (word(k) == "please") {
      const bool verbFollows = k + 1 < units.size() &&
                               AnyReading(units[k + 1].parts, "<vblex><inf>");
      if (In(kObjects, word(k + 1)) ||
          (In(kBeforeVerb, before) && !(In(kModals, before) && verbFollows)))
        continue;
      changed[k] =
          Keep(parts, [](const auto &r) { return HasTags(r, "<adv>"); });
      if (changed[k].empty() && !AnyReading(parts, "<adv>"))
        continue;
      const bool opens =
          k == 0 || EndsSentence(units[k - 1].parts) || In(kOpeners, before);
      if (!opens || k + 1 >= units.size())
        continue;
      const Parts &verb = units[k + 1].parts;
      const bool present = AnyReading(verb, "<vblex><pres>");
      const bool ownForm =
          std::any_of(verb.begin() + 1, verb.end(), [](const auto &r) {
            return In(kOwnImperative, LemmaOf(r));
          });
      if (present && !ownForm && !In(kObjectPronouns, word(k + 2))) {
        changed[k + 1] = Keep(
            verb, [](const auto &r) { return HasTags(r, "<vblex><pres>"); });
        ++k;
      }
    } else if (In(kMonths, word(k)) && AnyReading(parts, "<n>")) {
      changed[k] =
          Keep(parts, [](const auto &r) { return !HasTags(r, "<np>"); });
    } else if (k >= 2 && AnyReading(parts, "<n><pl>") &&
               AnyReading(parts, "<vblex><pri><p3><sg>") &&
               OpensSentence(units, k - 2) &&
               AnyReading(units[k - 2].parts, "<det>") &&
               AnyReading(units[k - 1].parts, "<n><sg>") &&
               (k + 1 == units.size() || LeadsOn(units[k + 1].parts))) {
      // "my brother lives in London": after a sentence's subject, before
      // where or when, the verb ("vive"), not a plural noun ("vidas").
      changed[k] = Keep(parts, [](const auto &r) {
        return HasTags(r, "<vblex><pri><p3><sg>");
      });
    } else if (before == "of" && AnyReading(parts, "<n>")) {
      changed[k] = Keep(parts, [](const auto &r) {
        return !HasTags(r, "<vblex><inf>") && !HasTags(r, "<vblex><pres>");
      });
    }
  }
  return ReplaceUnits(analysed, units, changed);
}

} // namespace parlavent::services
