// The whisper engine of a build without whisper.cpp.
#include "localservices/whisper_engine.h"

#include <stdexcept>

namespace parlavent::services {

bool WhisperAvailable() { return false; }

std::string WhisperRunsOn() { return {}; }

std::shared_ptr<SpeechEngine> LoadWhisperEngine(const std::string &, int) {
  throw std::runtime_error("this build of parlavent-services has no whisper "
                           "support (it was built without whisper.cpp)");
}

} // namespace parlavent::services
