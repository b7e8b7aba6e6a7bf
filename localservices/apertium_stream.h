#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parlavent::services {

// One lexical unit of an Apertium stream, "^first/second/...$", by position.
// Between the analyser and the tagger the first part is the surface word and
// the rest its readings ("please<adv>").
struct StreamUnit {
  std::size_t begin = 0;          // at '^'
  std::size_t end = 0;            // past '$'
  std::vector<std::string> parts; // split at unescaped '/', escapes kept
};

// The units of a stream in order; escaped characters and the blanks
// between units are skipped.
std::vector<StreamUnit> StreamUnits(std::string_view stream);

// "^part/part/...$" again.
std::string JoinUnit(const std::vector<std::string> &parts);

// The lemma of a part in lower case, without its tags or escapes:
// "Ask<vblex><past>" gives "ask".
std::string LemmaOf(std::string_view part);

// True when the part carries every tag of `tags`, e.g. "<vblex><pres>".
bool HasTags(std::string_view part, std::string_view tags);

// Units whose readings or translations changed, written back in place of the
// old ones; everything else is copied byte for byte. `changed` holds the
// new parts by unit index, empty for units kept as they are.
std::string ReplaceUnits(std::string_view stream,
                         const std::vector<StreamUnit> &units,
                         const std::vector<std::vector<std::string>> &changed);

// Plain text into an Apertium stream as apertium-destxt writes it (which
// drops the null bytes that keep warm programs in step, so it cannot run
// warm): ^$@\\/<>[]{} escaped, blank runs other than one space in
// superblanks, and a sentence end ".[]" before every blank line and at the
// end. Null bytes are dropped.
std::string DeformatPlainText(std::string_view text);

// The stream back into plain text as apertium-retxt writes it: escapes
// undone, superblanks opened and the ".[]" sentence ends dropped.
std::string ReformatPlainText(std::string_view stream);

} // namespace parlavent::services
