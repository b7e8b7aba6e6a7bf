#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace parlavent::test {

// Answers the real message boxes a test opens: each modal box is recorded
// and closed with the chosen button as soon as it shows. The box is closed
// before anything is checked, so a failing check can never leave a box
// waiting for a click; whatever is still open when the answerer goes away is
// closed too.
class BoxAnswerer : public QObject {
public:
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget *owner = nullptr;
    Qt::TextFormat format = Qt::AutoText;
  };

  explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
  ~BoxAnswerer() override;

  void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
  const QList<Seen> &seen() const { return seen_; }

private:
  void answerOpenBoxes();

  QMessageBox::StandardButton answer_;
  QList<Seen> seen_;
  QTimer poll_;
};

} // namespace parlavent::test
