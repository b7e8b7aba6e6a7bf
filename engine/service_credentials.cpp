/*
 * Holds the installed credentials source and the field-to-setting mapping; Credentials falls back
 * to a function-local StoredCredentials that reads the store on every call, and a snapshot copies
 * each field once.
 */
#include "engine/service_credentials.h"

#include "common/setting_names.h"
#include "common/settings_store.h"

namespace parlavent {

namespace {

const ServiceCredentials *installed = nullptr;

} // namespace

QString SettingNameOf(ServiceField field) {
  namespace names = setting_names;
  // The index is the enum's value, so this order must follow ServiceField's declaration.
  static const std::array<QString, ServiceFieldCount> settings = {
      names::SpeechKey,     names::SpeechUrl,      names::TranslatorKey,
      names::TranslatorUrl, names::SynthesisKey,   names::SynthesisUrl,
      names::SpeechKind,    names::SpeechModel,    names::TranslatorKind,
      names::SynthesisKind, names::SynthesisModel, names::SynthesisVoice};
  return settings[static_cast<int>(field)];
}

QString StoredCredentials::value(ServiceField field) const {
  return GetSetting(SettingsApplication, SettingsSection, SettingNameOf(field),
                    QString());
}

CredentialsSnapshot::CredentialsSnapshot(const ServiceCredentials &from) {
  for (int i = 0; i < ServiceFieldCount; ++i)
    values_[i] = from.value(static_cast<ServiceField>(i));
}

const ServiceCredentials &Credentials() {
  static const StoredCredentials store;
  return installed ? *installed : store;
}

void SetCredentials(const ServiceCredentials *credentials) {
  installed = credentials;
}

} // namespace parlavent
