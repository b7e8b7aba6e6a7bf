/*
 * Hands one recognized window's tokens back to the utterances the window was joined from. Words
 * groups tokens into words whose times stay inside their segment. Locate picks an utterance for
 * each word's doubled midpoint. SplitWindowByUtterance only moves forward through the utterances,
 * collecting each one's text, probability sums and timed words, and then builds one Utterance per
 * range. ValidUtf8 drops malformed bytes from each word and from each utterance's text.
 */
#include "localservices/window_transcript.h"

#include <algorithm>
#include <limits>

namespace parlavent::services {

namespace {

// The utterance for a moment given doubled (so a middle needs no rounding):
// the one holding it, else the nearest, the earlier one on a tie.
std::size_t Locate(const std::vector<TimeRange> &utterances,
                   std::int64_t twice) {
  // Strict < keeps the earlier utterance on a tie: with [100,200] and [300,400], a word at 240–260
  // gives twice 500, at distance 100 from both, so index 0 wins.
  std::size_t best = 0;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < utterances.size(); ++i) {
    const std::int64_t begin = 2 * utterances[i].begin;
    const std::int64_t end = 2 * utterances[i].end;
    const std::int64_t distance = twice < begin ? begin - twice
                                  : twice > end ? twice - end
                                                : 0;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

struct Word {
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::vector<const TimedToken *> tokens;
};

// The words of the segments in order: a word starts at a token that starts
// with a blank, and at every segment's start.
std::vector<Word> Words(const std::vector<TimedSegment> &segments) {
  std::vector<Word> words;
  for (const TimedSegment &segment : segments) {
    const std::int64_t from = segment.t0;
    // max keeps from <= to, which clamp requires, even when a segment's end precedes its start.
    const std::int64_t to = std::max(segment.t0, segment.t1);
    bool first = true;
    for (const TimedToken &token : segment.tokens) {
      // A token counts as timed only with a known start and an end not before it; otherwise it
      // takes its segment's whole span.
      const bool timed = token.t0 >= 0 && token.t1 >= token.t0;
      // A token's own time never reaches out of its segment.
      const std::int64_t t0 = timed ? std::clamp(token.t0, from, to) : from;
      const std::int64_t t1 = timed ? std::clamp(token.t1, from, to) : to;
      // Each segment's first token opens a word even without a leading blank, so no word spans two
      // segments.
      if (first || (!token.text.empty() && token.text.front() == ' ')) {
        words.push_back({t0, t1, {}});
        first = false;
      }
      Word &word = words.back();
      word.t1 = std::max(word.t1, t1);
      word.tokens.push_back(&token);
    }
  }
  return words;
}

} // namespace

std::vector<Utterance>
SplitWindowByUtterance(const std::vector<TimedSegment> &segments,
                       const std::vector<TimeRange> &utterances) {
  // With no utterances there is one range {0,0}; Locate then returns 0 for every word, so all text
  // lands in one result.
  const std::vector<TimeRange> ranges =
      utterances.empty() ? std::vector<TimeRange>(1) : utterances;
  std::vector<std::string> texts(ranges.size());
  std::vector<double> sums(ranges.size(), 0.0);
  std::vector<int> counts(ranges.size(), 0);
  std::vector<std::vector<TimedWord>> timed(ranges.size());
  std::size_t at = 0;
  for (const Word &word : Words(segments)) {
    // max with the last index keeps text in order: a word whose midpoint falls in an earlier
    // utterance stays in the current one.
    at = std::max(at, Locate(ranges, word.t0 + word.t1));
    std::string text;
    for (const TimedToken *token : word.tokens) {
      texts[at] += token->text;
      text += token->text;
      sums[at] += token->probability;
      ++counts[at];
    }
    // A word that is blank after cleaning gets no timed entry, but its tokens still count toward
    // the text and the mean.
    text = ValidUtf8(text);
    const auto first = text.find_first_not_of(" \t\n");
    if (first != std::string::npos) {
      const auto last = text.find_last_not_of(" \t\n");
      timed[at].push_back({text.substr(first, last - first + 1),
                           word.t0 / 100.0, word.t1 / 100.0});
    }
  }

  std::vector<Utterance> results(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::string text = ValidUtf8(texts[i]);
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
      continue;
    const auto last = text.find_last_not_of(" \t\n");
    // Kept texts end with one space.
    results[i].transcript = text.substr(first, last - first + 1) + " ";
    // Plain mean over every token given to this utterance, blank ones included.
    results[i].confidence = counts[i] > 0 ? sums[i] / counts[i] : 0.0;
    results[i].words = std::move(timed[i]);
    // Range bounds go from centiseconds to seconds, e.g. 250 becomes 2.5.
    TimeFromWords(results[i], ranges[i].begin / 100.0, ranges[i].end / 100.0);
  }
  return results;
}

std::string ValidUtf8(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
    // continuation byte or 0xf8 and up gives 0 and is dropped.
    std::size_t length = c < 0x80           ? 1
                         : (c >> 5) == 0x6  ? 2
                         : (c >> 4) == 0xe  ? 3
                         : (c >> 3) == 0x1e ? 4
                                            : 0;
    bool ok =
        length > 0 && i + length <= n && !(c == 0xc0 || c == 0xc1) && c <= 0xf4;
    for (std::size_t k = 1; ok && k < length; ++k)
      ok = (p[i + k] & 0xc0) == 0x80;
    // The lead and first continuation byte are enough to reject overlong forms and surrogates,
    // e.g. E0 80 80 gives code 0, below 0x800, and is dropped.
    if (ok && length == 3) {
      const unsigned code = ((c & 0x0fu) << 12) | ((p[i + 1] & 0x3fu) << 6);
      ok = code >= 0x800 && (code < 0xd800 || code > 0xdfff);
    }
    if (ok && length == 4) {
      const unsigned code = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3fu) << 12);
      ok = code >= 0x10000 && code <= 0x10ffff;
    }
    // Only the bad lead byte is dropped, and scanning resumes at the next byte. Its continuation
    // bytes then fail one by one as length-0 leads.
    if (!ok) {
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

} // namespace parlavent::services
