/*
 * Picks the folder the service reads its data from: the executable's folder joined with the
 * build-set PARLAVENT_SERVICES_DATA_FROM_BIN path when that is a directory, else the executable's
 * folder.
 */
#include "localservices/service_files.h"

#include <filesystem>
#include <system_error>

namespace parlavent::services {

std::string ServiceDataFolderFor(const std::string &executableFolder) {
  const std::filesystem::path installed =
      (std::filesystem::path(executableFolder) /
       PARLAVENT_SERVICES_DATA_FROM_BIN)
          .lexically_normal();
  std::error_code error;
  // A failed check fills error instead of throwing, and counts as no directory.
  if (std::filesystem::is_directory(installed, error))
    return installed.string();
  return executableFolder;
}

std::string ServiceDataFolder() {
  std::error_code error;
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty())
    return {};
  return ServiceDataFolderFor(self.parent_path().string());
}

} // namespace parlavent::services
