#include "localservices/english_readings.h"

#include <algorithm>
#include <array>
#include <cctype>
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
// Words that, right after "please", are its object.
constexpr std::array kObjects = {
    "the"sv,       "a"sv,     "an"sv,       "him"sv,       "her"sv,
    "them"sv,      "us"sv,    "my"sv,       "your"sv,      "his"sv,
    "their"sv,     "our"sv,   "its"sv,      "this"sv,      "that"sv,
    "these"sv,     "those"sv, "everyone"sv, "everybody"sv, "people"sv,
    "customers"sv,
};

// One lexical unit of the stream: ^surface/reading/...$, by position.
struct Unit {
  std::size_t begin = 0; // at '^'
  std::size_t end = 0;   // past '$'
  std::string surface;   // lower case
};

std::vector<Unit> Units(std::string_view s) {
  std::vector<Unit> units;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\\') {
      i += 2;
      continue;
    }
    if (s[i] != '^') {
      ++i;
      continue;
    }
    Unit u;
    u.begin = i++;
    bool inSurface = true;
    while (i < s.size() && s[i] != '$') {
      if (s[i] == '\\' && i + 1 < s.size()) {
        if (inSurface)
          u.surface += static_cast<char>(
              std::tolower(static_cast<unsigned char>(s[i + 1])));
        i += 2;
        continue;
      }
      if (s[i] == '/')
        inSurface = false;
      else if (inSurface)
        u.surface +=
            static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
      ++i;
    }
    u.end = std::min(s.size(), i + 1);
    i = u.end;
    units.push_back(std::move(u));
  }
  return units;
}

template <std::size_t N>
bool In(const std::array<std::string_view, N> &list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The unit with only its adverb readings, or empty when it has none.
std::string AdverbOnly(std::string_view unit) {
  // ^surface/r1/r2$ : readings are split at unescaped '/'.
  std::vector<std::string> parts(1);
  for (std::size_t i = 1; i + 1 < unit.size(); ++i) {
    if (unit[i] == '\\' && i + 2 < unit.size()) {
      parts.back() += unit.substr(i, 2);
      ++i;
    } else if (unit[i] == '/') {
      parts.emplace_back();
    } else {
      parts.back() += unit[i];
    }
  }
  std::string out = "^" + parts[0];
  bool any = false;
  for (std::size_t p = 1; p < parts.size(); ++p) {
    if (parts[p].find("<adv>") == std::string::npos)
      continue;
    out += "/" + parts[p];
    any = true;
  }
  return any ? out + "$" : std::string();
}

} // namespace

std::string PreferCourtesyPlease(std::string_view analysed) {
  const std::vector<Unit> units = Units(analysed);
  std::string out;
  out.reserve(analysed.size());
  std::size_t copied = 0;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const Unit &u = units[k];
    if (u.surface != "please")
      continue;
    const std::string_view before =
        k > 0 ? std::string_view(units[k - 1].surface) : std::string_view();
    const std::string_view after = k + 1 < units.size()
                                       ? std::string_view(units[k + 1].surface)
                                       : std::string_view();
    if (In(kBeforeVerb, before) || In(kObjects, after))
      continue;
    const std::string adverb =
        AdverbOnly(analysed.substr(u.begin, u.end - u.begin));
    if (adverb.empty())
      continue;
    out.append(analysed.substr(copied, u.begin - copied));
    out += adverb;
    copied = u.end;
  }
  out.append(analysed.substr(copied));
  return out;
}

} // namespace parlavent::services
