#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parlavent::services {

// The bytes of an uploaded recording, read back by position.
class RecordingBytes {
public:
  virtual ~RecordingBytes() = default;
  virtual std::uint64_t size() const = 0;
  // Copies `count` bytes from `position` into `out`; false when they cannot
  // be read.
  virtual bool read(std::uint64_t position, char *out,
                    std::size_t count) const = 0;
};

// Bytes held in memory by someone else (tests and tools).
class MemoryBytes final : public RecordingBytes {
public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t position, char *out,
            std::size_t count) const override;

private:
  std::string_view bytes_;
};

// An upload written to a file with no name, readable by this process only
// and gone when closed, so a long recording does not stay in memory while
// it is recognized.
class SpooledBytes final : public RecordingBytes {
public:
  // The file is made in `folder`; error() says why when it cannot be.
  explicit SpooledBytes(const std::string &folder = DefaultFolder());
  ~SpooledBytes() override;
  SpooledBytes(const SpooledBytes &) = delete;
  SpooledBytes &operator=(const SpooledBytes &) = delete;

  // TMPDIR, or /tmp.
  static std::string DefaultFolder();

  bool ok() const { return fd_ >= 0 && error_.empty(); }
  const std::string &error() const { return error_; }
  // Adds bytes at the end; false (and error() says why) when they cannot be
  // written, a full disk say.
  bool append(const char *data, std::size_t count);

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t position, char *out,
            std::size_t count) const override;

private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

} // namespace parlavent::services
