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

} // namespace parlavent::services
