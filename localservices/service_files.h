#pragma once

#include <string>

namespace parlavent::services {

// The English to Spanish word-choice rules, lrx-comp's build of
// localservices/data/en-es-word-choices.lrx, in the service's data folder.
inline constexpr char kWordChoicesFile[] = "en-es-word-choices.bin";

// Where parlavent-services reads its own files (no trailing separator): for
// an installed service <prefix>/share/parlavent-services, else the folder
// that holds the executable (the build tree). Empty when the executable's
// own path cannot be read.
std::string ServiceDataFolder();

// The data folder for an executable in executableFolder: the installed one
// when it exists beside <prefix>/bin, else executableFolder.
std::string ServiceDataFolderFor(const std::string &executableFolder);

} // namespace parlavent::services
