#pragma once

#include <string>
#include <string_view>

namespace parlavent::services {

// Checks the HTTP Basic credentials of a request against user "apikey" and
// the service key, in time that does not depend on where they differ.
// The standard APIs' routes take the same key as "Bearer <key>" or as the
// key alone (LibreTranslate's api_key).
class BasicAuth {
public:
  explicit BasicAuth(std::string key);
  // The value of the Authorization header, empty when missing.
  bool accepts(std::string_view authorization) const;
  bool acceptsBearer(std::string_view authorization) const;
  bool acceptsKey(std::string_view key) const;

private:
  std::string expected_; // "apikey:<key>"
  std::string key_;
};

// The scheme of an Authorization header ("basic", "bearer"), in lower
// case; empty when there is none.
std::string AuthScheme(std::string_view authorization);

// Standard base64 with padding; false on malformed input.
bool DecodeBase64(std::string_view text, std::string &out);

} // namespace parlavent::services
