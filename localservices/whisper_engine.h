#pragma once

#include "localservices/speech_engine.h"

#include <memory>
#include <string>

namespace parlavent::services {

// Whether this build links whisper.cpp.
bool WhisperAvailable();

// Loads a whisper.cpp model for the recognizer pool: the weights once,
// shared by every worker, each worker with its own decoding state. Throws
// std::runtime_error naming the file and what is wrong with it. `threads`
// is per worker.
std::shared_ptr<SpeechEngine> LoadWhisperEngine(const std::string &modelPath,
                                                int threads = 1);

} // namespace parlavent::services
