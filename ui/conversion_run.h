#pragma once

#include <QObject>
#include <functional>

namespace parlavent {

class MainWindow;

// The pause after each file: a whole number of seconds from 3 to 6 drawn
// from r in [0, 1), waited for with the window's events running. Tests put
// their own random source and wait in place so they need not wait.
struct RunPauses {
  std::function<double()> random;           // r in [0, 1)
  std::function<void(double seconds)> wait; // events keep running
};
RunPauses &CurrentRunPauses();
void SetRunPausesForTesting(const RunPauses &pauses);

// RandomPause: 3 + the whole part of r * 4.
int RandomPause();
int PauseSecondsFor(double r);

// The bar's value while file k (1-based) of a list of count files is
// converted; k = 0 before the first file.
double RunPercent(int k, int count);

// "Start Converting": converts every listed file in list order, with the key
// check first and the tools prepared and cleaned around the files. Refused
// silently while another run or a key test holds Busy.
class ConversionRun : public QObject {
  Q_OBJECT
public:
  explicit ConversionRun(MainWindow &window);

public slots:
  void start();

private:
  // Lets the window's events run; false once the window is closing.
  bool letEventsRun();

  MainWindow &window_;
};

} // namespace parlavent
