/*
 * Checks Authorization header values against one service key. Basic credentials are trimmed,
 * base64-decoded and compared with "apikey:<key>"; Bearer tokens and bare keys are compared with
 * the key itself. Every comparison goes through ConstantTimeEqual. AuthScheme gives the
 * lower-cased first word of a header, which tells which check applies.
 */
#include "localservices/basic_auth.h"

#include <cstdint>
#include <utility>

namespace parlavent::services {

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// Compares every byte of the expected text whatever the input is, so the
// time tells nothing about the key.
bool ConstantTimeEqual(std::string_view expected, std::string_view given) {
  // A length mismatch sets a bit up front, so a given text that is a prefix of the expected one
  // still fails, while the loop below still runs over the whole expected text.
  std::uint8_t diff = expected.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Bytes missing from a shorter given text are taken as zero, so the loop never reads past it.
    const std::uint8_t g =
        i < given.size() ? static_cast<std::uint8_t>(given[i]) : 0;
    diff |= static_cast<std::uint8_t>(expected[i]) ^ g;
  }
  volatile std::uint8_t result = diff;
  return result == 0;
}

} // namespace

bool DecodeBase64(std::string_view text, std::string &out) {
  out.clear();
  if (text.size() % 4 != 0)
    return false;
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An '=' is allowed only in the last two positions, and once padding starts nothing else may
    // follow. For example, "TW=a" fails at the '=' because 1 + 2 < 4.
    if (c == '=') {
      if (i + 2 < text.size())
        return false;
      ++padding;
      continue;
    }
    if (padding > 0)
      return false;
    const int v = Base64Value(c);
    if (v < 0)
      return false;
    // Older bits shift out of the 32-bit buffer unchecked; only the newest bits + 8 are read. For
    // "TWE=", the first byte comes out after 'W' (12 bits) and the second after 'E' (10 bits), and
    // 2 bits are left over.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return padding <= 2;
}

// expected_ is declared before key_, so it is built from key before key is moved; swapping the two
// declarations would read a moved-from string.
BasicAuth::BasicAuth(std::string key)
    : expected_("apikey:" + key), key_(std::move(key)) {}

namespace {

// The credentials after the scheme, blanks trimmed; false for another
// scheme.
bool Credentials(std::string_view authorization, std::string_view scheme,
                 std::string_view &credentials) {
  while (!authorization.empty() && authorization.front() == ' ')
    authorization.remove_prefix(1);
  if (authorization.size() < scheme.size())
    return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // OR-ing 0x20 folds letter case, so "bASIC " matches. The trailing blank of the scheme must
    // match a blank, so "Basicx" fails.
    if ((authorization[i] | 0x20) != (scheme[i] | 0x20))
      return false;
  }
  authorization.remove_prefix(scheme.size());
  while (!authorization.empty() && authorization.front() == ' ')
    authorization.remove_prefix(1);
  while (!authorization.empty() && authorization.back() == ' ')
    authorization.remove_suffix(1);
  credentials = authorization;
  return true;
}

} // namespace

bool BasicAuth::acceptsBearer(std::string_view authorization) const {
  std::string_view token;
  return Credentials(authorization, "Bearer ", token) && acceptsKey(token);
}

bool BasicAuth::acceptsKey(std::string_view key) const {
  return ConstantTimeEqual(key_, key);
}

std::string AuthScheme(std::string_view authorization) {
  while (!authorization.empty() && authorization.front() == ' ')
    authorization.remove_prefix(1);
  // With no blank, find gives npos and the whole rest is the scheme. For example, "  Bearer abc"
  // gives "bearer", and an empty header gives "".
  std::string scheme(authorization.substr(0, authorization.find(' ')));
  for (char &c : scheme)
    c = static_cast<char>(c | 0x20);
  return scheme;
}

bool BasicAuth::accepts(std::string_view authorization) const {
  std::string_view encoded;
  if (!Credentials(authorization, "Basic ", encoded))
    return false;
  std::string credentials;
  if (!DecodeBase64(encoded, credentials))
    return false;
  return ConstantTimeEqual(expected_, credentials);
}

} // namespace parlavent::services
