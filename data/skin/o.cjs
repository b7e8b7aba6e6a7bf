/* Parlavent's look: rounded controls with clear outlines and a strong focus
   mark. A Qt style sheet. Every colour comes from the desktop's colour
   scheme (palette roles), so light and dark schemes both stay readable;
   fonts are left to the windows. */

QWidget#MainWindow, QDialog {
  background: palette(window);
  color: palette(window-text);
}

QPushButton {
  background: palette(button);
  color: palette(button-text);
  border: 1px solid palette(mid);
  border-radius: 5px;
  padding: 2px 8px;
}
QPushButton:hover {
  background: palette(midlight);
  border-color: palette(highlight);
}
QPushButton:pressed {
  background: palette(mid);
}
QPushButton:disabled {
  color: palette(mid);
  border-color: palette(midlight);
}
QPushButton#startButton {
  background: palette(highlight);
  color: palette(highlighted-text);
  border-color: palette(dark);
}
QPushButton#startButton:hover {
  border-color: palette(highlighted-text);
}
QPushButton#startButton:pressed {
  background: palette(dark);
}
QPushButton#startButton:disabled {
  background: palette(button);
  color: palette(mid);
  border-color: palette(midlight);
}
/* The focus mark comes last, so it wins over every rule above, the start
   button's included: the keyboard's place is always visible. */
QPushButton:focus, QPushButton#startButton:focus {
  border: 2px solid palette(text);
}

QTreeWidget, QLineEdit {
  background: palette(base);
  color: palette(text);
  border: 1px solid palette(mid);
  border-radius: 4px;
  selection-background-color: palette(highlight);
  selection-color: palette(highlighted-text);
}
QLineEdit {
  padding: 0 4px;
}
QLineEdit:focus, QTreeWidget:focus {
  border: 2px solid palette(highlight);
}
QLineEdit:disabled {
  color: palette(mid);
  background: palette(window);
}
QHeaderView::section {
  background: palette(button);
  color: palette(button-text);
  border: none;
  border-bottom: 1px solid palette(mid);
  padding: 2px 6px;
}

QGroupBox {
  border: 1px solid palette(mid);
  border-radius: 6px;
  margin-top: 8px;
}
QGroupBox::title {
  subcontrol-origin: margin;
  left: 8px;
  padding: 0 4px;
  color: palette(window-text);
}
QFrame#folderFrame {
  border: 1px solid palette(midlight);
  border-radius: 4px;
}
QRadioButton {
  color: palette(window-text);
  background: transparent;
}
QRadioButton:disabled {
  color: palette(mid);
}
QRadioButton::indicator {
  width: 12px;
  height: 12px;
  border: 1px solid palette(text);
  border-radius: 7px;
  background: palette(base);
}
QRadioButton::indicator:checked {
  border-color: palette(highlight);
  background: palette(highlight);
}
QRadioButton::indicator:disabled {
  border-color: palette(mid);
  background: palette(window);
}
QCheckBox {
  color: palette(window-text);
  background: transparent;
}
QCheckBox:disabled {
  color: palette(mid);
}
QCheckBox::indicator {
  width: 12px;
  height: 12px;
  border: 1px solid palette(text);
  border-radius: 2px;
  background: palette(base);
}
QCheckBox::indicator:checked {
  border-color: palette(highlight);
  background: palette(highlight);
}

QProgressBar {
  background: palette(base);
  color: palette(text);
  border: 1px solid palette(mid);
  border-radius: 5px;
  text-align: center;
}
QProgressBar::chunk {
  background: palette(highlight);
  border-radius: 4px;
}
