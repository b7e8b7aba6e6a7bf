#pragma once

#include "localservices/recognize_route.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlavent::services {

class RecordingBytes;

// What short recordings heard lately were found to say, by their exact
// bytes. Parlavent proves the speech service with the same short sample
// before every file, and a folder of clips may hold the same clip twice:
// those are answered without the decoders. A recognition depends only on
// the bytes and the engine, so the answer is the one the decoders would
// give. Long recordings are never kept, so it stays a few MB.
class RecognitionCache {
public:
  // About half a minute of speech in FLAC.
  static constexpr std::size_t kMostBytes = 512 * 1024;
  static constexpr std::size_t kEntries = 8;

  // The bytes a recording is looked up by; nullopt when it is too long to
  // keep or cannot be read.
  static std::optional<std::string> KeyOf(const RecordingBytes &recording);

  // The recognition kept for these bytes, if any.
  std::optional<Recognition> find(const std::string &bytes);
  // Keeps a recognition the decoders made (status 200 only); the one used
  // least lately makes room.
  void keep(std::string bytes, const Recognition &recognition);

private:
  struct Entry {
    std::size_t hash = 0;
    std::string bytes;
    Recognition recognition;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_; // the one used last at the back
};

} // namespace parlavent::services
