/*
 * Finds the parts of a multipart/form-data body that is read through RecordingBytes rather than
 * held in memory. ReadAt is the bounds-checked read everything else uses, and Find scans for a
 * byte pattern one block at a time. Parameters splits a header value into a type and name=value
 * pairs, both for the request's Content-Type (via FormBoundary) and for each part's
 * Content-Disposition. ReadFormParts walks the body from boundary to boundary and records only
 * byte offsets, which PartText and ByteRange read back later. For that reason the body must
 * outlive every FormPart and ByteRange taken from it.
 */
#include "localservices/multipart_form.h"

#include <algorithm>
#include <cctype>

namespace parlavent::services {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMaxHeadBytes = 16 * 1024; // of one part
constexpr std::size_t kMaxParts = 64;

bool ReadAt(const RecordingBytes &body, std::uint64_t position,
            std::size_t count, std::string &out) {
  // The check cannot overflow: position is tested first, then count is compared with the bytes
  // left. With size 10 and position 8, count may be at most 2. A zero count succeeds without
  // calling read.
  if (position > body.size() || count > body.size() - position)
    return false;
  out.resize(count);
  return count == 0 || body.read(position, out.data(), count);
}

// Where `pattern` next occurs at or after `from`, read a block at a time.
std::optional<std::uint64_t> Find(const RecordingBytes &body,
                                  const std::string &pattern,
                                  std::uint64_t from,
                                  std::uint64_t limit = UINT64_MAX) {
  const std::uint64_t end = std::min<std::uint64_t>(body.size(), limit);
  std::string block;
  // A match must lie wholly before end, so a limit keeps the pattern from ending past it; the loop
  // stops once fewer bytes remain than the pattern's length.
  while (from < end && end - from >= pattern.size()) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - from));
    if (count < pattern.size() || !ReadAt(body, from, count, block))
      return std::nullopt;
    const auto at = block.find(pattern);
    if (at != std::string::npos)
      return from + at;
    // Once a block has reached end, there is nothing beyond it left to search.
    if (from + count >= end)
      break;
    // The next block repeats the tail that could start a match.
    from += count - (pattern.size() - 1);
  }
  return std::nullopt;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// `type; a=b; c="d;e"` to its parameters (names in lower case); false when
// a quoted value is not closed.
bool Parameters(std::string_view value, std::string &type,
                std::vector<std::pair<std::string, std::string>> &params) {
  const auto semicolon = value.find(';');
  // With no semicolon, substr(0, npos) takes the whole value as the type.
  type = Lower(Trim(value.substr(0, semicolon)));
  if (semicolon == std::string_view::npos)
    return true;
  value.remove_prefix(semicolon + 1);
  while (!Trim(value).empty()) {
    value = Trim(value);
    const auto equals = value.find('=');
    if (equals == std::string_view::npos)
      return false;
    std::string name = Lower(Trim(value.substr(0, equals)));
    value.remove_prefix(equals + 1);
    value = Trim(value);
    std::string text;
    if (!value.empty() && value.front() == '"') {
      std::size_t i = 1;
      // Inside quotes, a backslash makes the next character literal, so "d\"e" yields d"e. The
      // loop stops at the first unescaped quote or at the end of the value.
      for (; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
          ++i;
        text += value[i];
      }
      // Running off the end means the closing quote never came.
      if (i >= value.size())
        return false;
      value.remove_prefix(i + 1);
      value = Trim(value);
      // After the closing quote, only blanks may come before the next ';'.
      if (!value.empty() && value.front() != ';')
        return false;
    } else {
      const auto end = value.find(';');
      text = std::string(Trim(value.substr(0, end)));
      // An unquoted value runs to the next ';', so it can never contain one.
      value.remove_prefix(end == std::string_view::npos ? value.size() : end);
    }
    if (!value.empty())
      value.remove_prefix(1); // the ';'
    // Repeated names are all kept, in the order they appear.
    params.emplace_back(std::move(name), std::move(text));
  }
  return true;
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

} // namespace

bool ByteRange::read(std::uint64_t position, char *out,
                     std::size_t count) const {
  // Positions are relative to begin_. This check keeps a read inside the range before it is
  // shifted into whole_.
  if (position > size_ || count > size_ - position)
    return false;
  return whole_.read(begin_ + position, out, count);
}

std::optional<std::string> FormBoundary(std::string_view contentType) {
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;
  if (!Parameters(contentType, type, params) || type != "multipart/form-data")
    return std::nullopt;
  // Only the first boundary parameter is considered; if it is malformed, the whole type is refused
  // rather than trying a later one.
  for (const auto &[name, value] : params) {
    if (name != "boundary")
      continue;
    // RFC 2046: 1 to 70 characters of its set, not ending in a blank.
    if (value.empty() || value.size() > 70 || value.back() == ' ' ||
        !std::all_of(value.begin(), value.end(), IsTokenChar))
      return std::nullopt;
    return value;
  }
  return std::nullopt;
}

bool ReadFormParts(const RecordingBytes &body, const std::string &boundary,
                   std::vector<FormPart> &parts, std::string &error) {
  parts.clear();
  // delimiter opens the body. next is how every later boundary appears: after the CRLF that ends
  // the previous part's data, so that CRLF is never part of the data.
  const std::string delimiter = "--" + boundary;
  const std::string next = "\r\n" + delimiter;
  std::string bytes;
  if (!ReadAt(body, 0, delimiter.size(), bytes) || bytes != delimiter) {
    error = "the form does not start with its boundary";
    return false;
  }
  std::uint64_t position = delimiter.size();
  for (;;) {
    if (!ReadAt(body, position, 2, bytes)) {
      error = "the form ends without its closing boundary";
      return false;
    }
    // Two dashes straight after a delimiter mark the closing boundary.
    if (bytes == "--")
      return true; // what follows the closing boundary is ignored
    // Blanks may pad the boundary line.
    while (ReadAt(body, position, 1, bytes) && (bytes == " " || bytes == "\t"))
      ++position;
    if (!ReadAt(body, position, 2, bytes) || bytes != "\r\n") {
      error = "a boundary line of the form is malformed";
      return false;
    }
    position += 2;
    // This is checked before each part's headers are searched, so the 65th part is refused.
    if (parts.size() >= kMaxParts) {
      error = "the form has more than " + std::to_string(kMaxParts) + " parts";
      return false;
    }
    // Headers end at the first blank line, which must end within kMaxHeadBytes of where the
    // headers start.
    const auto headEnd =
        Find(body, "\r\n\r\n", position, position + kMaxHeadBytes);
    if (!headEnd || !ReadAt(body, position, *headEnd - position, bytes)) {
      error = "a part of the form has no complete headers";
      return false;
    }
    FormPart part;
    bool named = false;
    std::string_view head = bytes;
    while (!head.empty()) {
      // A last line without a CRLF runs to the end of head; the min keeps remove_prefix from
      // stepping past the end.
      const auto lineEnd = std::min(head.find("\r\n"), head.size());
      const std::string_view line = head.substr(0, lineEnd);
      head.remove_prefix(std::min(lineEnd + 2, head.size()));
      const auto colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        error = "a part of the form has a malformed header";
        return false;
      }
      const std::string name = Lower(Trim(line.substr(0, colon)));
      const std::string_view value = Trim(line.substr(colon + 1));
      // Headers other than these two are ignored, and a repeated one overwrites the earlier value.
      if (name == "content-type") {
        part.contentType = std::string(value);
      } else if (name == "content-disposition") {
        std::string type;
        std::vector<std::pair<std::string, std::string>> params;
        if (!Parameters(value, type, params) || type != "form-data") {
          error = "a part of the form is not form-data";
          return false;
        }
        // A later name replaces an earlier one. Either filename form marks the part as a file,
        // whatever its value.
        for (const auto &[key, text] : params) {
          if (key == "name") {
            part.name = text;
            named = true;
          } else if (key == "filename" || key == "filename*") {
            part.isFile = true;
          }
        }
      }
    }
    if (!named) {
      error = "a part of the form has no name";
      return false;
    }
    // The data starts after the four bytes of the blank line and ends before the CRLF that
    // precedes the next delimiter.
    part.begin = *headEnd + 4;
    const auto end = Find(body, next, part.begin);
    if (!end) {
      error = "the form ends without its closing boundary";
      return false;
    }
    part.end = *end;
    parts.push_back(std::move(part));
    // Reading resumes just past the delimiter, where either "--" or the padding and CRLF of the
    // next boundary line must follow.
    position = *end + next.size();
  }
}

std::optional<std::string> PartText(const RecordingBytes &body,
                                    const FormPart &part, std::size_t limit) {
  // begin <= end holds for parts from ReadFormParts. A part exactly limit bytes long is still
  // read.
  if (part.end - part.begin > limit)
    return std::nullopt;
  std::string text;
  if (!ReadAt(body, part.begin, part.end - part.begin, text))
    return std::nullopt;
  return text;
}

} // namespace parlavent::services
