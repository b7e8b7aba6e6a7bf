#pragma once

#include "localservices/wire_json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace parlavent::services {

// Times are in centiseconds from the start of a recognizer's window, as
// whisper.cpp gives them.
struct TimedToken {
  std::string text; // bytes; a token that starts a word starts with a blank
  double probability = 0.0;
  std::int64_t t0 = -1; // the token's own time; -1 when not known
  std::int64_t t1 = -1;
};

// A stretch of text the recognizer timed as a whole.
struct TimedSegment {
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::vector<TimedToken> tokens; // text tokens only
};

struct TimeRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// A window recognized as a whole, handed back to the utterances it was
// joined from (in time order, not overlapping; none means one). Each word
// goes to the utterance that holds its middle, or the nearest one when it
// falls in a pause or past either end; a word's time is its tokens' when
// known, else its segment's. Words never go back to an earlier utterance
// than the word before them, so the text keeps its order. One result per
// utterance, in order, each with its own tokens' mean probability; an empty
// transcript where none of the words fell. Each word keeps its time, in
// seconds from the window's start.
std::vector<Utterance>
SplitWindowByUtterance(const std::vector<TimedSegment> &segments,
                       const std::vector<TimeRange> &utterances);

// The text without broken UTF-8 sequences (a recognizer's tokens are bytes,
// and a character may be cut between two of them).
std::string ValidUtf8(const std::string &text);

} // namespace parlavent::services
