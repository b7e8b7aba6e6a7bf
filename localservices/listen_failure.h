#pragma once

#include <string>

namespace parlavent::services {

// Why the service cannot listen on host:port, in words a user can act on
// ("address already in use ...", "permission denied ..."). Found by trying
// the same bind again, since the HTTP library keeps the reason to itself.
std::string ListenFailureReason(const std::string &host, int port);

} // namespace parlavent::services
