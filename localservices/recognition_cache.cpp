/*
 * Keeps up to kEntries recognitions of short recordings by their exact bytes, in one vector
 * guarded by a mutex with the entry used last at the back. KeyOf reads the recording into a
 * string, find checks hash and then bytes, and keep stores or replaces.
 */
#include "localservices/recognition_cache.h"

#include "localservices/recording_bytes.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace parlavent::services {

namespace {

std::size_t HashOf(const std::string &bytes) {
  return std::hash<std::string_view>{}(bytes);
}

} // namespace

std::optional<std::string>
RecognitionCache::KeyOf(const RecordingBytes &recording) {
  if (recording.size() > kMostBytes)
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(recording.size()), '\0');
  // A zero-length recording needs no read.
  if (!bytes.empty() && !recording.read(0, bytes.data(), bytes.size()))
    return std::nullopt;
  return bytes;
}

std::optional<Recognition> RecognitionCache::find(const std::string &bytes) {
  const std::size_t hash = HashOf(bytes);
  std::lock_guard lock(mutex_);
  // The hash only narrows the search: a hit needs the very same bytes.
  const auto hit =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) {
        return e.hash == hash && e.bytes == bytes;
      });
  if (hit == entries_.end())
    return std::nullopt;
  // Rotating moves the hit to the back and the entries after it one step forward, so the order of
  // last use holds.
  std::rotate(hit, hit + 1, entries_.end());
  return entries_.back().recognition;
}

void RecognitionCache::keep(std::string bytes, const Recognition &recognition) {
  // Answers of 400 or 413 are not kept, so a bad upload is checked again each time.
  if (recognition.status != 200 || bytes.size() > kMostBytes)
    return;
  const std::size_t hash = HashOf(bytes);
  std::lock_guard lock(mutex_);
  // Two requests for the same recording may both have been recognized.
  std::erase_if(entries_, [&](const Entry &e) {
    return e.hash == hash && e.bytes == bytes;
  });
  // The front entry, used least lately, makes room.
  if (entries_.size() >= kEntries)
    entries_.erase(entries_.begin());
  entries_.push_back({hash, std::move(bytes), recognition});
}

} // namespace parlavent::services
