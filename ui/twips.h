#pragma once

#include <QRect>

namespace parlavent {

// Window sizes are kept in twips, as the layout was drawn: 15 to a pixel at
// 96 dpi.
constexpr int TwipsPerPixel = 15;

constexpr int TwipsToPixels(int twips) {
  return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

inline QRect Twips(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
               TwipsToPixels(height));
}

} // namespace parlavent
