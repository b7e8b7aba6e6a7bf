#pragma once

#include "localservices/recording_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlavent::services {

// One part of a multipart/form-data body: where its bytes lie in the body.
// The client's file name is kept only to tell a file from a field; it never
// names anything on this side.
struct FormPart {
  std::string name;
  bool isFile = false;
  std::string contentType;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The boundary of a multipart/form-data Content-Type (quoted or not), or
// nullopt when the type is another or its boundary is missing or malformed.
std::optional<std::string> FormBoundary(std::string_view contentType);

// Finds the parts of a body stored elsewhere (a spooled upload), reading it
// a block at a time. Strict: the body must open with the boundary, every
// part needs a Content-Disposition of form-data with a name, and the
// closing boundary must come. False, with `error` saying what is wrong,
// otherwise.
bool ReadFormParts(const RecordingBytes &body, const std::string &boundary,
                   std::vector<FormPart> &parts, std::string &error);

// Some bytes of a body as bytes of their own.
class ByteRange final : public RecordingBytes {
public:
  ByteRange(const RecordingBytes &whole, std::uint64_t begin, std::uint64_t end)
      : whole_(whole), begin_(begin), size_(end - begin) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t position, char *out,
            std::size_t count) const override;

private:
  const RecordingBytes &whole_;
  std::uint64_t begin_;
  std::uint64_t size_;
};

// A part's bytes as text; nullopt past `limit` bytes or when unreadable.
std::optional<std::string> PartText(const RecordingBytes &body,
                                    const FormPart &part, std::size_t limit);

} // namespace parlavent::services
