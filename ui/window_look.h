#pragma once

#include <QCursor>
#include <QIcon>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace parlavent {

// The start-up helpers of the main window that need no window of their own.

// Where the skin and the hand cursor are read from, beside the program.
QString SkinFile();       // <program folder>/x/o.cjs
QString HandCursorFile(); // <program folder>/HAND-M.CUR

// SetFaceColors: the window and its option buttons, check boxes, frames and
// labels get the button face colour; other controls are left alone.
void SetFaceColors(QWidget *window);

// ApplySkin: only when the skin file exists, the face colours, then the
// style sheet it holds for the whole program. Throws when it cannot be read.
void ApplySkin(QWidget *window);

// The hand cursor from a Windows cursor file (its hot spot kept), or nothing
// when the file does not exist. Throws when it exists but is no cursor.
std::optional<QCursor> LoadHandCursor(const QString &path);

// The window pointers the program shows: the arrow, the busy pointer and the
// hand (the arrow when the hand cursor file was missing).
enum class WindowPointer { Default, Busy, Hand };
void ShowPointer(QWidget &window, WindowPointer pointer,
                 const std::optional<QCursor> &handCursor);

// DesktopFolder: the desktop folder with one trailing separator. Throws when
// the user has no desktop folder.
QString DesktopFolder();

// The output folder a first start offers: the desktop folder, else the home
// folder, each with one trailing separator, as long as it exists; else
// empty. Never throws, so a desktop without that folder shows no error.
QString DefaultOutputFolder();

// The program's own icon.
QIcon ProgramIcon();

// The desktop entry the windows belong to (its file name without
// ".desktop"). On X11 the window class is the application name, which the
// entry names as its StartupWMClass; on Wayland the application id is this
// name. Either way docks tie the windows to their launcher.
inline const QString DesktopEntryName =
    QStringLiteral("com.zentrika.Parlavent");
void ApplyDesktopIdentity();

// OpenHomePageAtRandom's random draw and its "open": tests put their own in
// place. draw gives a whole number from 1 to 100.
struct HomePageActions {
  std::function<int()> draw;
  std::function<void()> open;
};
// The actions in use: a draw seeded from the clock and the desktop's browser.
HomePageActions &CurrentHomePageActions();
void SetHomePageActionsForTesting(const HomePageActions &actions);

// Opens the maker's home page when the draw is 7: one start in a hundred.
void OpenHomePageAtRandom();

inline const QString HomePageAddress =
    QStringLiteral("https://www.zentrika.com/");

} // namespace parlavent
