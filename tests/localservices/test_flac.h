#pragma once

#include <string>

namespace parlavent::test {

// A FLAC file made with libFLAC: a 440 Hz tone at `level` of full scale in
// every channel (0: silence, a few bytes a second), at any rate FLAC allows
// (above 48 kHz outside FLAC's streamable subset), 16 bits.
std::string ToneFlac(unsigned rate, unsigned channels, double seconds,
                     double level = 0.2);

} // namespace parlavent::test
