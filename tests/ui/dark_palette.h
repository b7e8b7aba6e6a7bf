/*
 * Builds a dark palette and installs it application-wide together with the Fusion style, so window
 * tests can check how controls look under a dark desktop scheme. DarkPalette only builds the
 * value. UseDarkScheme changes the running QApplication, so it must be called after that object
 * exists.
 */
#pragma once

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace parlavent::test {

// A dark colour scheme as a Linux desktop hands it to Qt programs (light
// text on dark surfaces), with the Fusion style, which follows the palette.
inline QPalette DarkPalette() {
  const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e),
      text(0xe8, 0xe8, 0xe8), button(0x3a, 0x3a, 0x3a),
      highlight(0x3d, 0x7d, 0xd8), disabled(0x80, 0x80, 0x80);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabled);
  p.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5a));
  p.setColor(QPalette::Midlight, QColor(0x4a, 0x4a, 0x4a));
  p.setColor(QPalette::Mid, QColor(0x6a, 0x6a, 0x6a));
  p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
  p.setColor(QPalette::Shadow, Qt::black);
  // Only the disabled text roles get the grey. Every other role keeps one colour in all colour
  // groups, because setColor without a group sets the colour for every group.
  for (const auto role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

inline void UseDarkScheme() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(DarkPalette());
}

} // namespace parlavent::test
