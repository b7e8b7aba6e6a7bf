#pragma once

#include <string>

namespace parlavent::services {

// What a whisper.cpp model file holds, read from its header.
struct WhisperModelShape {
  int vocabulary = 0; // tokens the model predicts, specials included
  int audioContext = 0;
  int width = 0; // n_audio_state == n_text_state
  int audioLayers = 0;
  int textLayers = 0;
  int mels = 0;
  bool multilingual = false;
};

// Reads a whisper.cpp ggml model file through to its end without loading
// it: header, mel filters, vocabulary and every tensor's name, shape and
// size. whisper.cpp itself takes a cut-off file for a whole one (it reads
// what is there and warns), so this is the check that tells a user what is
// wrong. Throws std::runtime_error with the reason, in words that follow the
// file's name ("does not exist", "is truncated: ...").
WhisperModelShape CheckWhisperModelFile(const std::string &path);

} // namespace parlavent::services
