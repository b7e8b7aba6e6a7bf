#include "localservices/utterance_splitter.h"

#include <algorithm>
#include <cmath>

namespace parlavent::services {

namespace {

constexpr double kFrameSeconds = 0.01;
// Quieter than this (dB of a 16-bit RMS) is never speech.
constexpr double kAbsoluteFloorDb = 38.0;

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty())
    return 0.0;
  const auto k = static_cast<std::size_t>(fraction * (values.size() - 1));
  std::nth_element(values.begin(), values.begin() + k, values.end());
  return values[k];
}

// Cuts [first, last) frames into pieces of at most maxFrames at the quietest
// frame of the last third of each overlong piece.
void CutLong(const std::vector<double> &levels, std::size_t first,
             std::size_t last, std::size_t maxFrames,
             std::vector<std::pair<std::size_t, std::size_t>> &out) {
  while (last - first > maxFrames) {
    const std::size_t from = first + maxFrames * 2 / 3;
    const std::size_t to = first + maxFrames;
    std::size_t cut = from;
    double quietest = 1e9;
    for (std::size_t f = from; f < to; ++f) {
      // Judge a frame with its neighbours so one dip is not taken for a gap.
      double sum = 0.0;
      for (std::size_t g = f - std::min<std::size_t>(f, 5);
           g < std::min(levels.size(), f + 6); ++g)
        sum += levels[g];
      if (sum < quietest) {
        quietest = sum;
        cut = f;
      }
    }
    out.emplace_back(first, cut);
    first = cut;
  }
  out.emplace_back(first, last);
}

} // namespace

SplitSettings ServiceSplitSettings() {
  // Pieces under 1.5 s join a neighbour, so one-word pieces keep their
  // context ("front center" heard as "friend | center").
  SplitSettings s;
  s.minUtteranceSeconds = 1.5;
  return s;
}

FrameLevelMeter::FrameLevelMeter(int sampleRate)
    : frame_(static_cast<std::size_t>(
          std::max(1.0, std::round(sampleRate * kFrameSeconds)))) {}

void FrameLevelMeter::add(const std::int16_t *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    energy_ += static_cast<double>(samples[i]) * samples[i];
    if (++filled_ == frame_) {
      levels_.push_back(10.0 * std::log10(energy_ / frame_ + 1.0));
      energy_ = 0.0;
      filled_ = 0;
    }
  }
  total_ += count;
}

std::vector<double> FrameLevelMeter::finish() {
  if (filled_ > 0)
    levels_.push_back(10.0 * std::log10(energy_ / filled_ + 1.0));
  energy_ = 0.0;
  filled_ = 0;
  return std::move(levels_);
}

std::vector<Span> SplitAtPauses(const std::int16_t *samples, std::size_t count,
                                const SplitSettings &settings) {
  FrameLevelMeter meter(settings.sampleRate);
  if (count > 0)
    meter.add(samples, count);
  return SplitLevels(meter.finish(), count, meter.frameSamples(), settings);
}

std::vector<Span> SplitLevels(const std::vector<double> &levels,
                              std::size_t count, std::size_t frame,
                              const SplitSettings &settings) {
  std::vector<Span> spans;
  if (count < frame || levels.empty())
    return spans;
  const double floor = Percentile(levels, 0.1);
  const double peak = Percentile(levels, 0.95);
  if (peak < kAbsoluteFloorDb)
    return spans;
  // Well above the floor, yet below the peak even when speech never pauses
  // (then the floor is speech too).
  const double threshold = std::max(
      kAbsoluteFloorDb,
      std::min(floor + std::max(6.0, 0.25 * (peak - floor)), peak - 10.0));

  const auto frames = [&](double seconds) {
    return static_cast<std::size_t>(std::lround(seconds / kFrameSeconds));
  };
  const std::size_t minPause =
      std::max<std::size_t>(1, frames(settings.minPauseSeconds));
  const std::size_t minSpeech = frames(settings.minSpeechSeconds);
  const std::size_t pad = frames(settings.padSeconds);
  const std::size_t maxFrames =
      std::max<std::size_t>(minPause * 4, frames(settings.maxUtteranceSeconds));

  // Speech regions: loud frames joined across gaps shorter than a pause.
  std::vector<std::pair<std::size_t, std::size_t>> regions;
  std::size_t start = 0;
  std::size_t lastLoud = 0;
  std::size_t loudCount = 0;
  bool open = false;
  for (std::size_t f = 0; f < levels.size(); ++f) {
    if (levels[f] < threshold)
      continue;
    if (open && f - lastLoud > minPause) {
      if (loudCount >= minSpeech)
        regions.emplace_back(start, lastLoud + 1);
      open = false;
    }
    if (!open) {
      open = true;
      start = f;
      loudCount = 0;
    }
    lastLoud = f;
    ++loudCount;
  }
  if (open && loudCount >= minSpeech)
    regions.emplace_back(start, lastLoud + 1);

  // Each region with the padded frames of the regions it is made of.
  using Frames = std::pair<std::size_t, std::size_t>;
  const auto padded = [&](const std::vector<Frames> &rs, std::size_t i) {
    // Padding never reaches past the middle of the pause to a neighbour.
    std::size_t first = rs[i].first;
    std::size_t last = rs[i].second;
    const std::size_t lowLimit =
        i == 0 ? 0 : (rs[i - 1].second + rs[i].first) / 2;
    const std::size_t highLimit = i + 1 == rs.size()
                                      ? levels.size()
                                      : (rs[i].second + rs[i + 1].first) / 2;
    first = first > lowLimit + pad ? first - pad : lowLimit;
    last = std::min(highLimit, last + pad);
    return Frames(first, last);
  };
  std::vector<Frames> apart;
  for (std::size_t i = 0; i < regions.size(); ++i)
    apart.push_back(padded(regions, i));

  // A piece too short for context joins the one before it, or the one
  // after it when it comes first.
  const std::size_t minUtterance = frames(settings.minUtteranceSeconds);
  std::vector<Frames> joined;
  std::vector<std::vector<std::size_t>> members; // regions of each joined one
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Frames &r = regions[i];
    if (minUtterance > 0 && !joined.empty() &&
        (joined.back().second - joined.back().first < minUtterance ||
         r.second - r.first < minUtterance) &&
        r.second - joined.back().first <= maxFrames) {
      joined.back().second = r.second;
      members.back().push_back(i);
    } else {
      joined.push_back(r);
      members.push_back({i});
    }
  }

  const auto toSpan = [&](const Frames &f) {
    return Span{f.first * frame, std::min(count, f.second * frame), {}};
  };
  for (std::size_t i = 0; i < joined.size(); ++i) {
    std::vector<Frames> pieces;
    CutLong(levels, padded(joined, i).first, padded(joined, i).second,
            maxFrames, pieces);
    for (const auto &piece : pieces)
      spans.push_back(toSpan(piece));
    // A joined piece left whole keeps its parts, clipped to it.
    if (members[i].size() > 1 && pieces.size() == 1) {
      for (const std::size_t m : members[i]) {
        const Frames part(std::max(apart[m].first, pieces[0].first),
                          std::min(apart[m].second, pieces[0].second));
        if (part.second > part.first)
          spans.back().parts.push_back(toSpan(part));
      }
    }
  }
  return spans;
}

} // namespace parlavent::services
