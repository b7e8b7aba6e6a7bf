#pragma once

namespace parlavent {

class MainWindow;

// SIGINT and SIGTERM close the window as the user would, so a run or a key
// test is stopped and its folder removed first; the program then ends with
// 128 plus the signal's number.
void CloseOnStopSignal(MainWindow &window);

} // namespace parlavent
