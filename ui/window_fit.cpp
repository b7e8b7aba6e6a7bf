#include "ui/window_fit.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

namespace parlavent {

namespace {

// Window managers draw a title bar above the area a window asks for.
constexpr int TitleBarRoom = 40;

// The offscreen platform draws no title bar, only a thin border.
bool IsFramed() {
  return QGuiApplication::platformName() != QLatin1String("offscreen");
}

QRect FreeArea(const QWidget &window) {
  const QScreen *screen = window.screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QSpacerItem *AddGap(QBoxLayout *layout, int pixels) {
  const bool vertical = layout->direction() == QBoxLayout::TopToBottom ||
                        layout->direction() == QBoxLayout::BottomToTop;
  auto *gap = vertical ? new QSpacerItem(0, pixels, QSizePolicy::Minimum,
                                         QSizePolicy::Preferred)
                       : new QSpacerItem(pixels, 0, QSizePolicy::Preferred,
                                         QSizePolicy::Minimum);
  layout->addSpacerItem(gap);
  return gap;
}

void ShrinkingGaps::add(QSpacerItem *gap, int pixels) {
  gaps_.append({gap, pixels});
}

bool ShrinkingGaps::fit(int shortBy, int listRoom) {
  int drawn = 0;
  for (const auto &[gap, pixels] : gaps_)
    drawn += pixels;
  if (drawn == 0)
    return false;
  int total = drawn;
  if (shortBy > 0)
    total = std::max(0, drawn - shortBy * drawn /
                                    std::max(1, drawn + std::max(0, listRoom)));
  bool changed = false;
  for (const auto &[gap, pixels] : gaps_) {
    const int height = pixels * total / drawn;
    if (gap->sizeHint().height() != height) {
      gap->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Preferred);
      changed = true;
    }
  }
  return changed;
}

void KeepDrawnHeight(QWidget *control, int pixels) {
  control->setMinimumHeight(pixels);
  QSizePolicy policy = control->sizePolicy();
  policy.setVerticalPolicy(QSizePolicy::Fixed);
  control->setSizePolicy(policy);
}

void KeepTitleWhole(QGroupBox *frame) {
  // Room for the title's indent and padding, whichever style draws it.
  constexpr int TitleRoom = 40;
  frame->setMinimumWidth(std::max(
      frame->minimumSizeHint().width(),
      frame->fontMetrics().horizontalAdvance(frame->title()) + TitleRoom));
}

QSize OpeningSize(const QWidget &window, QSize wanted) {
  const QRect area = FreeArea(window);
  if (area.isEmpty())
    return wanted;
  const QSize room(area.width(),
                   area.height() - (IsFramed() ? TitleBarRoom : 2));
  return wanted.boundedTo(room).expandedTo(window.minimumSizeHint());
}

void FitOnScreen(QWidget &window) {
  const QRect area = FreeArea(window);
  if (area.isEmpty())
    return;
  const QRect inner = window.geometry();
  QRect frame = window.frameGeometry();
  QSize border = frame.size() - inner.size();
  // A window manager that has not framed the window yet will add a title.
  if (border.height() <= 2 && IsFramed())
    border.rheight() += TitleBarRoom;
  const QSize fitted = inner.size()
                           .boundedTo(area.size() - border)
                           .expandedTo(window.minimumSizeHint());
  if (fitted != inner.size())
    window.resize(fitted);
  frame.setSize(fitted + border);
  const QPoint at(
      std::clamp(frame.left(), area.left(),
                 std::max(area.left(), area.right() - frame.width() + 1)),
      std::clamp(frame.top(), area.top(),
                 std::max(area.top(), area.bottom() - frame.height() + 1)));
  if (at != frame.topLeft())
    window.move(at);
}

QString WrappedToolTip(const QString &text) {
  // Lines up to this many characters show as they are.
  constexpr int Characters = 80;
  const QStringList lines = text.split(QLatin1Char('\n'));
  const bool short_ =
      std::all_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.size() <= Characters;
      });
  if (short_)
    return text;
  // Rich text in a column of that width wraps, and a path with no blank
  // breaks wherever it must.
  const int width =
      QFontMetrics(QToolTip::font()).averageCharWidth() * Characters;
  QString html = text.toHtmlEscaped();
  html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return QStringLiteral("<qt><table width=\"%1\"><tr><td>").arg(width) + html +
         QStringLiteral("</td></tr></table></qt>");
}

} // namespace parlavent
