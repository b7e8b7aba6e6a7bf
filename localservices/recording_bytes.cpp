/*
 * Gives back an upload's bytes by position, from memory or from a file with no name. SpooledBytes
 * opens the file once, grows it by append at the end it tracks in size_, and read serves only
 * ranges within that size. Both file loops retry after EINTR and carry on after short transfers.
 */
#include "localservices/recording_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace parlavent::services {

bool MemoryBytes::read(std::uint64_t position, char *out,
                       std::size_t count) const {
  // Comparing count with what is left, not position + count with the size, keeps the sum from
  // overflowing.
  if (position > bytes_.size() || count > bytes_.size() - position)
    return false;
  std::memcpy(out, bytes_.data() + position, count);
  return true;
}

std::string SpooledBytes::DefaultFolder() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

SpooledBytes::SpooledBytes(const std::string &folder) {
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Where the file system refuses O_TMPFILE, a named file is made and unlinked at once, leaving
  // only the descriptor.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without unnamed files: make one and remove its name.
    std::string path = folder + "/parlavent-upload-XXXXXX";
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ >= 0)
      ::unlink(path.data());
  }
  if (fd_ < 0)
    error_ = "cannot make a file in " + folder + ": " + std::strerror(errno);
}

SpooledBytes::~SpooledBytes() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool SpooledBytes::append(const char *data, std::size_t count) {
  if (!ok())
    return false;
  while (count > 0) {
    // Writing at size_ keeps appends independent of the descriptor's own offset.
    const ssize_t n = ::pwrite(fd_, data, count, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR)
      continue;
    // Zero bytes written counts as failure, so the loop cannot spin.
    if (n <= 0) {
      error_ = std::string("cannot store the recording: ") +
               (n < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool SpooledBytes::read(std::uint64_t position, char *out,
                        std::size_t count) const {
  if (fd_ < 0 || position > size_ || count > size_ - position)
    return false;
  while (count > 0) {
    const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR)
      continue;
    // End of file before count bytes fails the read instead of looping.
    if (n <= 0)
      return false;
    out += n;
    count -= static_cast<std::size_t>(n);
    position += static_cast<std::uint64_t>(n);
  }
  return true;
}

} // namespace parlavent::services
