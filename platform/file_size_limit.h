#pragma once

namespace parlavent {

// A write past the session's file size limit (ulimit -f) fails with EFBIG
// instead of ending the program with SIGXFSZ, so it is told like any other
// write that cannot be made. Called once at start.
void LetFileSizeLimitFailWrites();

} // namespace parlavent
