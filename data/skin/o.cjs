/* Parlavent's look: light surfaces, blue accents, rounded controls.
   A Qt style sheet; fonts are left to the windows. */

QWidget#MainWindow, QDialog {
  background: #f3f5f9;
}

QPushButton {
  background: #ffffff;
  color: #1d2b44;
  border: 1px solid #b9c4d6;
  border-radius: 5px;
  padding: 2px 8px;
}
QPushButton:hover {
  background: #e8f0fd;
  border-color: #2559b8;
}
QPushButton:pressed {
  background: #cfdcf6;
}
QPushButton:focus {
  border: 2px solid #2559b8;
}
QPushButton:disabled {
  color: #9aa5b8;
  background: #eef1f5;
  border-color: #d3d9e3;
}
QPushButton#startButton {
  background: #2559b8;
  color: #ffffff;
  border-color: #1a4390;
}
QPushButton#startButton:hover {
  background: #2f6fd6;
}
QPushButton#startButton:pressed {
  background: #1a4390;
}

QTreeWidget, QLineEdit {
  background: #ffffff;
  color: #1d2b44;
  border: 1px solid #b9c4d6;
  border-radius: 4px;
  selection-background-color: #2559b8;
  selection-color: #ffffff;
}
QLineEdit {
  padding: 0 4px;
}
QLineEdit:focus, QTreeWidget:focus {
  border-color: #2559b8;
}
QLineEdit:disabled {
  color: #9aa5b8;
  background: #eef1f5;
}
QHeaderView::section {
  background: #e6ebf3;
  color: #1d2b44;
  border: none;
  border-bottom: 1px solid #b9c4d6;
  padding: 2px 6px;
}

QGroupBox {
  border: 1px solid #c8d1df;
  border-radius: 6px;
  margin-top: 8px;
  background: #f8f9fc;
}
QGroupBox::title {
  subcontrol-origin: margin;
  left: 8px;
  padding: 0 4px;
  color: #1d2b44;
}
QFrame#folderFrame {
  border: 1px solid #dde3ec;
  border-radius: 4px;
  background: #f8f9fc;
}
QRadioButton {
  color: #1d2b44;
  background: transparent;
}
QRadioButton:disabled {
  color: #9aa5b8;
}
QRadioButton::indicator {
  width: 12px;
  height: 12px;
  border: 1px solid #7d8aa3;
  border-radius: 7px;
  background: #ffffff;
}
QRadioButton::indicator:checked {
  border-color: #2559b8;
  background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
                              stop: 0 #2559b8, stop: 0.55 #2559b8,
                              stop: 0.65 #ffffff, stop: 1 #ffffff);
}
QRadioButton::indicator:disabled {
  border-color: #c3cad6;
  background: #eef1f5;
}

QProgressBar {
  background: #ffffff;
  color: #1d2b44;
  border: 1px solid #b9c4d6;
  border-radius: 5px;
  text-align: center;
}
QProgressBar::chunk {
  background: #8fb4ef;
  border-radius: 4px;
}

QToolTip {
  background: #1d2b44;
  color: #ffffff;
  border: none;
  padding: 3px;
}
