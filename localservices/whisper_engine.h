#pragma once

#include "localservices/speech_engine.h"

#include <memory>
#include <string>

namespace parlavent::services {

// Whether this build links whisper.cpp.
bool WhisperAvailable();

// What recognizes once a model is loaded: the whisper.cpp version and the
// processor instructions its kernels use, e.g. "whisper.cpp 1.9.1 on the
// CPU's AVX-512 kernels (built for this processor)".
std::string WhisperRunsOn();

// Loads a whisper.cpp model for the recognizer pool: the weights once,
// shared by every worker, each worker with its own decoding state. Throws
// std::runtime_error naming the file and what is wrong with it. `threads`
// is per worker.
std::shared_ptr<SpeechEngine> LoadWhisperEngine(const std::string &modelPath,
                                                int threads = 1);

} // namespace parlavent::services
