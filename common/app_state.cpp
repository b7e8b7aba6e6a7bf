#include "common/app_state.h"

namespace parlavent {

namespace {
bool busy = false;
} // namespace

bool IsBusy() { return busy; }

BusyGuard::BusyGuard() : held_(!busy) { busy = true; }

BusyGuard::~BusyGuard() {
  if (held_)
    busy = false;
}

QString StatusText;
QByteArray ServiceError;
QString CommandLineText;
ProgressBar *MainProgressBar = nullptr;
std::function<int()> FileListCount;

int CurrentFileCount() { return FileListCount ? FileListCount() : 0; }

} // namespace parlavent
