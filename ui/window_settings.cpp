#include "ui/window_settings.h"

#include "common/settings_store.h"
#include "platform/message_service.h"

#include <exception>

namespace parlavent {

namespace {

// Set once a failure has been told, cleared by the next value stored.
bool failureShown = false;

void Tell(const QString &reason) {
  if (failureShown)
    return;
  failureShown = true;
  Message message;
  message.text = SettingsNotSavedText + QStringLiteral("\r\n\r\n") + reason;
  message.title = ApplicationTitle();
  message.icon = MessageIcon::Exclamation;
  message.kind = MessageKind::Error;
  Messages().show(message);
}

} // namespace

bool StoreFromWindow(const std::function<void()> &write) {
  try {
    write();
  } catch (const SettingsWriteError &error) {
    Tell(QString::fromLocal8Bit(error.what()));
    return false;
  }
  failureShown = false;
  return true;
}

bool StoreWindowSetting(const QString &key, const QString &value) {
  // Called from the boxes' change signals, where nothing may be thrown.
  return StoreFromWindow([&] {
    try {
      SaveSetting(SettingsApplication, SettingsSection, key, value);
    } catch (const SettingsWriteError &) {
      throw;
    } catch (const std::exception &error) {
      throw SettingsWriteError(error.what());
    }
  });
}

} // namespace parlavent
