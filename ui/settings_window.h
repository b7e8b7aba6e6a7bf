#pragma once

#include "ui/window_look.h"

#include "common/app_state.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"

#include <QCursor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace parlavent {

enum class Hint;
class RunJob;
struct KeyCheckResult;

// The window in which the three services' kinds, API keys and URLs (and
// the model and voice an OpenAI-compatible service asks for) are entered,
// explained and tested. Every change of a box or kind is stored at once;
// while the window exists a run takes its settings from the window.
// The key boxes are masked unless "Show keys" is ticked.
class SettingsWindow : public QWidget, public ServiceCredentials {
  Q_OBJECT
public:
  using Pointer = WindowPointer;

  // mainWindow is shown again when this window is closed.
  explicit SettingsWindow(QWidget *mainWindow,
                          std::optional<QCursor> handCursor = std::nullopt);
  ~SettingsWindow() override;

  // The boxes as typed, and each kind as stored or chosen.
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
  // Escape: what was typed since the window was opened goes (after a
  // question when there is any), and the window closes.
  void discardAndClose();

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // One service's frame: what it is called and where its values live.
  struct ServiceSpec {
    ServiceSlot slot;
    QString service;    // "Speech To Text"
    QString namePrefix; // "speech"
    Hint keyHint;
    Hint urlHint;
    QString keySetting;
    QString urlSetting;
    QString kindSetting;
    QString modelSetting; // empty: the slot's kinds ask for no model
    QString defaultModel;
    QString voiceSetting; // empty: no voice
    QString defaultVoice;
  };
  // The frame's controls. kindText is the kind as stored (exactly) until
  // one is chosen, so a kind the window does not know is kept as it is.
  struct ServiceBoxes {
    ServiceSlot slot = ServiceSlot::Speech;
    QString kindSetting;
    QString kindText;
    QComboBox *kind = nullptr;
    QLineEdit *key = nullptr;
    QLineEdit *url = nullptr;
    QLineEdit *model = nullptr; // null when the slot has none
    QLineEdit *voice = nullptr;
    QList<QWidget *> openAiOnly; // the model and voice boxes and labels
  };

  QGroupBox *makeServiceFrame(const ServiceSpec &spec, ServiceBoxes &boxes);
  void loadKind(ServiceBoxes &boxes);
  void kindChosen(ServiceBoxes &boxes, int index);
  static void showFieldsOfKind(const ServiceBoxes &boxes);
  QLineEdit *makeBox(const QString &accessibleName, const QString &objectName,
                     const QString &setting);
  QPushButton *makeButton(const QString &caption, const QString &objectName);
  QLabel *makeExplanation(const QString &text, const QString &objectName);
  void showHint(Hint hint);
  void showKeys(bool shown);
  void setPointer(Pointer pointer);
  void load();
  void keyTestDone(const KeyCheckResult &check);
  void setTabOrder();
  // Every box's text and every kind, as Escape brings them back.
  QList<QString> currentValues() const;
  void restoreValues(const QList<QString> &values);

  QPointer<QWidget> mainWindow_;
  std::optional<QCursor> handCursor_;
  Pointer pointer_ = Pointer::Default;
  ServiceBoxes speech_;
  ServiceBoxes translator_;
  ServiceBoxes synthesis_;
  QCheckBox *showKeysCheck_ = nullptr;
  QPushButton *closeButton_ = nullptr;
  QList<QPushButton *> hintButtons_;
  QList<QWidget *> afterGroups_; // in tab order
  QList<QString> openedWith_;    // the values when the window was shown
  std::unique_ptr<RunJob> keyTest_;
  std::optional<BusyGuard> busy_;
};

} // namespace parlavent
