#pragma once

#include "ui/window_look.h"

#include "common/app_state.h"
#include "engine/service_credentials.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace parlavent {

enum class Hint;
class RunJob;
struct KeyCheckResult;

// The window in which the three API keys and service URLs are entered,
// explained and tested. Every change of a box is stored at once; while the
// window exists a run takes its keys and URLs from its boxes.
// The key boxes are masked unless "Show keys" is ticked.
class SettingsWindow : public QWidget, public ServiceCredentials {
  Q_OBJECT
public:
  using Pointer = WindowPointer;

  // mainWindow is shown again when this window is closed.
  explicit SettingsWindow(QWidget *mainWindow,
                          std::optional<QCursor> handCursor = std::nullopt);
  ~SettingsWindow() override;

  // The boxes as typed; the settings this window has no box for come from
  // the store.
  QString value(ServiceField field) const override;

  Pointer pointer() const { return pointer_; }
  // A key test is under way.
  bool testing() const { return keyTest_ != nullptr; }

public slots:
  // "Test API Keys and URLs": the check runs as a job on the engine's
  // thread; the window stays responsive and shows its boxes at the end.
  void testKeys();
  // The program ends: a key test under way stops, and its folder (with the
  // keys) goes now.
  void endKeyTest();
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
  void keyTestDone(const KeyCheckResult &check);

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
  std::unique_ptr<RunJob> keyTest_;
  std::optional<BusyGuard> busy_;
};

} // namespace parlavent
