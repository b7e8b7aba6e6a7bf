#pragma once

#include <string>
#include <string_view>

namespace parlavent::services {

// Checks the HTTP Basic credentials of a request against user "apikey" and
// the service key, in time that does not depend on where they differ.
class BasicAuth {
public:
  explicit BasicAuth(std::string key);
  // The value of the Authorization header, empty when missing.
  bool accepts(std::string_view authorization) const;

private:
  std::string expected_; // "apikey:<key>"
};

// Standard base64 with padding; false on malformed input.
bool DecodeBase64(std::string_view text, std::string &out);

} // namespace parlavent::services
