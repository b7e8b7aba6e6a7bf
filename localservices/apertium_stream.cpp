/*
 * Reads and writes Apertium's text stream. It finds lexical units by byte position so that changed
 * units can be spliced back in, with everything else copied as it was. It also picks lemmas and
 * tags out of a unit's parts, and turns plain text into an escaped stream with superblanks and
 * back. StreamUnits supplies the begin and end positions that ReplaceUnits later cuts at. Escapes
 * stay inside parts and are undone only by LemmaOf and ReformatPlainText.
 */
#include "localservices/apertium_stream.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace parlavent::services {

std::vector<StreamUnit> StreamUnits(std::string_view s) {
  std::vector<StreamUnit> units;
  std::size_t i = 0;
  while (i < s.size()) {
    // A backslash outside a unit skips the next character, so an escaped '^' never opens a unit.
    if (s[i] == '\\') {
      i += 2;
      continue;
    }
    if (s[i] != '^') {
      ++i;
      continue;
    }
    StreamUnit u;
    u.begin = i++;
    u.parts.emplace_back();
    while (i < s.size() && s[i] != '$') {
      if (s[i] == '\\' && i + 1 < s.size()) {
        u.parts.back() += s.substr(i, 2);
        i += 2;
        continue;
      }
      if (s[i] == '/')
        u.parts.emplace_back();
      else
        u.parts.back() += s[i];
      ++i;
    }
    // A unit with no closing '$' ends at the stream's end, e.g. "^a/b" gives end 4, the stream's
    // size.
    u.end = std::min(s.size(), i + 1);
    i = u.end;
    units.push_back(std::move(u));
  }
  return units;
}

std::string JoinUnit(const std::vector<std::string> &parts) {
  std::string out = "^";
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (p > 0)
      out += '/';
    out += parts[p];
  }
  return out + "$";
}

std::string LemmaOf(std::string_view part) {
  std::string lemma;
  // Tags start at the first unescaped '<'; an escaped character is kept without its backslash.
  for (std::size_t i = 0; i < part.size() && part[i] != '<'; ++i) {
    if (part[i] == '\\' && i + 1 < part.size())
      ++i;
    lemma +=
        static_cast<char>(std::tolower(static_cast<unsigned char>(part[i])));
  }
  return lemma;
}

bool HasTags(std::string_view part, std::string_view tags) {
  const std::size_t first = part.find('<');
  if (first == std::string_view::npos)
    return tags.empty();
  const std::string_view own = part.substr(first);
  // Each "<tag>" in tags must appear somewhere in the part's tags, in any order:
  // "ask<vblex><past>" with "<past><vblex>" gives true. A trailing piece with no '>' gives false.
  for (std::size_t i = 0; i < tags.size();) {
    const std::size_t close = tags.find('>', i);
    if (close == std::string_view::npos)
      return false;
    if (own.find(tags.substr(i, close + 1 - i)) == std::string_view::npos)
      return false;
    i = close + 1;
  }
  return true;
}

std::string ReplaceUnits(std::string_view stream,
                         const std::vector<StreamUnit> &units,
                         const std::vector<std::vector<std::string>> &changed) {
  std::string out;
  out.reserve(stream.size());
  std::size_t copied = 0;
  // Units must come in stream order, as StreamUnits gives them, because copied only moves forward.
  for (std::size_t k = 0; k < units.size() && k < changed.size(); ++k) {
    if (changed[k].empty())
      continue;
    out.append(stream.substr(copied, units[k].begin - copied));
    out += JoinUnit(changed[k]);
    copied = units[k].end;
  }
  out.append(stream.substr(copied));
  return out;
}

namespace {

bool IsFormatBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '~';
}

} // namespace

std::string DeformatPlainText(std::string_view whole) {
  constexpr std::string_view kEscaped = "^$@\\/<>[]{}";
  std::string text(whole);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!IsFormatBlank(c)) {
      if (kEscaped.find(c) != std::string_view::npos)
        out += '\\';
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsFormatBlank(text[end]))
      ++end;
    const std::string_view run = std::string_view(text).substr(i, end - i);
    // A blank line ends a sentence; so does the end of the text.
    if (run.find("\n\n") != std::string_view::npos ||
        run.find("\r\n\r\n") != std::string_view::npos || end == text.size())
      out += ".[]";
    // A lone space stays bare, and any other run is bracketed after its sentence end: "a\n\nb"
    // becomes "a.[][\n\n]b.[]".
    if (run == " ")
      out += ' ';
    else
      out.append("[").append(run).append("]");
    i = end;
  }
  // A text ending in blanks already got ".[]" from its last run; an empty text still gets one.
  if (text.empty() || !IsFormatBlank(text.back()))
    out += ".[]";
  return out;
}

std::string ReformatPlainText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      out += s[i + 1];
      i += 2;
    } else if (c == '.' && s.substr(i, 3) == ".[]") {
      i += 3;
    } else if (c == '[') {
      // The superblank's contents are copied with escapes undone, up to the first unescaped ']'.
      for (++i; i < s.size() && s[i] != ']'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size())
          ++i;
        out += s[i];
      }
      ++i; // past ']'
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

} // namespace parlavent::services
