#include "common/app_state.h"

namespace parlavent {

bool Busy = false;
QString StatusText;
QByteArray ServiceError;
QString CommandLineText;
ProgressBar *MainProgressBar = nullptr;
std::function<int()> FileListCount;

int CurrentFileCount() { return FileListCount ? FileListCount() : 0; }

} // namespace parlavent
