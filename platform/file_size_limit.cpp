/*
 * Makes the process ignore SIGXFSZ, so a write past the file size limit fails with an error
 * instead of ending the process.
 */
#include "platform/file_size_limit.h"

#include <csignal>

namespace parlavent {

void LetFileSizeLimitFailWrites() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace parlavent
