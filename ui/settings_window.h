#pragma once

#include "ui/window_look.h"

#include "engine/service_credentials.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace parlavent {

enum class Hint;

// The window in which the three API keys and service URLs are entered,
// explained and tested. Every change of a box is stored at once; while the
// window exists the service clients read the keys and URLs from its boxes.
// The key boxes are masked unless "Show keys" is ticked.
class SettingsWindow : public QWidget, public ServiceCredentials {
  Q_OBJECT
public:
  using Pointer = WindowPointer;

  // mainWindow is shown again when this window is closed.
  explicit SettingsWindow(QWidget *mainWindow,
                          std::optional<QCursor> handCursor = std::nullopt);
  ~SettingsWindow() override;

  QString speechKey() const override;
  QString speechUrl() const override;
  QString translatorKey() const override;
  QString translatorUrl() const override;
  QString synthesisKey() const override;
  QString synthesisUrl() const override;

  Pointer pointer() const { return pointer_; }

public slots:
  void testKeys();         // "Test API Keys and URLs"
  void showInstructions(); // "Click Here For Instructions"
  void openProviderSite(); // "Open https://cloud.ibm.com"
  void backToMainWindow(); // "Close"

protected:
  void closeEvent(QCloseEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QGroupBox *makeServiceFrame(const QString &service, const QString &namePrefix,
                              Hint keyHint, Hint urlHint,
                              const QString &keySetting,
                              const QString &urlSetting, QLineEdit *&keyEdit,
                              QLineEdit *&urlEdit);
  QLineEdit *makeBox(const QString &accessibleName, const QString &objectName,
                     const QString &setting);
  QPushButton *makeButton(const QString &caption, const QString &objectName);
  QLabel *makeExplanation(const QString &text, const QString &objectName);
  void showHint(Hint hint);
  void showKeys(bool shown);
  void setPointer(Pointer pointer);
  void load();

  QPointer<QWidget> mainWindow_;
  std::optional<QCursor> handCursor_;
  Pointer pointer_ = Pointer::Default;
  QLineEdit *speechKeyEdit_ = nullptr;
  QLineEdit *speechUrlEdit_ = nullptr;
  QLineEdit *translatorKeyEdit_ = nullptr;
  QLineEdit *translatorUrlEdit_ = nullptr;
  QLineEdit *synthesisKeyEdit_ = nullptr;
  QLineEdit *synthesisUrlEdit_ = nullptr;
  QCheckBox *showKeysCheck_ = nullptr;
};

} // namespace parlavent
