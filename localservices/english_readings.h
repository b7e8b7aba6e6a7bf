#pragma once

#include <string>
#include <string_view>

namespace parlavent::services {

// Apertium's English tagger always takes "please" for the verb ("to
// please"), so "please sit down" becomes "Complacer sentar". Given the
// morphological analyser's output (the stream before the tagger), keeps
// only the adverb reading ("por favor") of each "please" that is not a
// verb by its neighbours: not after "to", a modal or a negation, and not
// before an object ("please the customers"). The rest of the stream is
// kept byte for byte.
std::string PreferCourtesyPlease(std::string_view analysed);

} // namespace parlavent::services
