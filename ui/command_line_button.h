#pragma once

namespace parlavent {

class MainWindow;

// Form1.PushButton8_Click: "Command Line" writes batch.sh for the listed
// files (or the recorded samples) and offers to show it.
void ConnectCommandLineButton(MainWindow &window);

// What one click does; the button calls it.
void CommandLineButtonClicked(MainWindow &window);

} // namespace parlavent
