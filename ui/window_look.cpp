/*
 * Gathers the main window's start-up helpers: file paths beside the program, face colours and an
 * optional style sheet applied to the whole application, a hand cursor read with its hot spot,
 * desktop and home output folders, and the pointer a window shows. The home-page draw and open
 * live in a function-local static that tests replace piece by piece, any empty function falling
 * back to the clock-seeded draw or the desktop opener.
 */
#include "ui/window_look.h"

#include "common/file_helpers.h"
#include "platform/native_path.h"
#include "platform/program_folder.h"
#include "ui/shell_open.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTime>
#include <QWidget>
#include <stdexcept>

namespace parlavent {

namespace {

// Auto-fill is needed for the widget to paint the Window colour as its own background.
void PaintWithFace(QWidget *widget, const QColor &face) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, face);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// A Windows cursor file: a 6-byte header (type 2 is a cursor) and one
// 16-byte entry per image, whose bytes 4 to 7 hold the hot spot.
QPoint CursorHotSpot(const QByteArray &bytes) {
  // 22 bytes is the header plus one entry; anything shorter gives a hot spot of (0, 0).
  if (bytes.size() < 22)
    return {};
  const auto word = [&bytes](int at) {
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                            static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  // Reserved word 0, type 2 and an image count of at least one are required, else (0, 0).
  if (word(0) != 0 || word(2) != 2 || word(4) < 1)
    return {};
  // The first entry starts at byte 6, so its hot spot words sit at offsets 10 and 12, each read
  // little-endian.
  return QPoint(word(10), word(12));
}

HomePageActions DefaultHomePageActions() {
  HomePageActions actions;
  actions.draw = [] {
    // Seeded from the seconds since midnight, as the draw always was.
    QRandomGenerator generator(static_cast<quint32>(
        QTime::currentTime().msecsSinceStartOfDay() / 1000));
    // generateDouble lies in [0, 1), so the product truncates to 0..99 and the draw is 1..100.
    return static_cast<int>(generator.generateDouble() * 100) + 1;
  };
  actions.open = [] { OpenInDesktop(QUrl(HomePageAddress)); };
  return actions;
}

} // namespace

QString SkinFile() {
  return ProgramFolder() + PathSeparator + QStringLiteral("x") + PathSeparator +
         QStringLiteral("o.cjs");
}

QString HandCursorFile() {
  return ProgramFolder() + PathSeparator + QStringLiteral("HAND-M.CUR");
}

void SetFaceColors(QWidget *window) {
  const QColor face = QApplication::palette().color(QPalette::Button);
  PaintWithFace(window, face);
  for (QWidget *child : window->findChildren<QWidget *>()) {
    if (qobject_cast<QRadioButton *>(child) ||
        qobject_cast<QCheckBox *>(child) || qobject_cast<QGroupBox *>(child) ||
        qobject_cast<QLabel *>(child))
      PaintWithFace(child, face);
  }
}

void ApplySkin(QWidget *window) {
  const QString path = SkinFile();
  // No skin file means the default look and no face colours either.
  if (!QFileInfo(path).isFile())
    return;
  SetFaceColors(window);
  QFile skin(path);
  if (!skin.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read the skin " + path.toStdString() +
                             ": " + skin.errorString().toStdString());
  const QString styleSheet = QString::fromUtf8(skin.readAll());
  // The whole program takes the look, so the settings window matches.
  qApp->setStyleSheet(styleSheet);
}

std::optional<QCursor> LoadHandCursor(const QString &path) {
  if (!FileExists(path))
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read the cursor " + path.toStdString());
  const QByteArray bytes = file.readAll();
  // Decoding as a cursor is tried first, then whatever format Qt detects from the bytes.
  QImage image = QImage::fromData(bytes, "CUR");
  if (image.isNull())
    image = QImage::fromData(bytes);
  if (image.isNull())
    throw std::runtime_error("The cursor " + path.toStdString() +
                             " is not a cursor file");
  const QPoint hotSpot = CursorHotSpot(bytes);
  return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

QString DesktopFolder() {
  const QString desktop = SpecialFolderPath(0);
  if (desktop.isEmpty() || !IsFolder(desktop))
    throw std::runtime_error("The desktop folder cannot be found");
  // A trailing separator is added only when missing, so callers can append a file name directly.
  return desktop.endsWith(PathSeparator) ? desktop : desktop + PathSeparator;
}

QString DefaultOutputFolder() {
  // Any failure finding the desktop falls through to the home folder.
  try {
    return DesktopFolder();
  } catch (const std::exception &) {
  }
  const QString home = QDir::homePath();
  // A home folder that is the root gives an empty result rather than the root.
  if (!IsFolder(home) || QDir(home).isRoot())
    return QString();
  return home.endsWith(PathSeparator) ? home : home + PathSeparator;
}

QIcon ProgramIcon() {
  return QIcon(QStringLiteral(":/icons/parlavent-256.png"));
}

void ApplyDesktopIdentity() {
  QGuiApplication::setDesktopFileName(DesktopEntryName);
}

HomePageActions &CurrentHomePageActions() {
  static HomePageActions actions = DefaultHomePageActions();
  return actions;
}

void SetHomePageActionsForTesting(const HomePageActions &actions) {
  HomePageActions defaults = DefaultHomePageActions();
  // Each missing action keeps the default, so a test can replace only the draw or only the open.
  CurrentHomePageActions() = {actions.draw ? actions.draw : defaults.draw,
                              actions.open ? actions.open : defaults.open};
}

void OpenHomePageAtRandom() {
  const HomePageActions &actions = CurrentHomePageActions();
  // The draw runs once per call; only a result of exactly 7 opens the page.
  if (actions.draw() == 7)
    actions.open();
}

void ShowPointer(QWidget &window, WindowPointer pointer,
                 const std::optional<QCursor> &handCursor) {
  switch (pointer) {
  case WindowPointer::Default:
    window.unsetCursor();
    break;
  case WindowPointer::Busy:
    window.setCursor(Qt::WaitCursor);
    break;
  case WindowPointer::Hand:
    if (handCursor)
      window.setCursor(*handCursor);
    else
      window.unsetCursor();
    break;
  }
}

} // namespace parlavent
