#include "engine/service_credentials.h"

#include "common/setting_names.h"
#include "common/settings_store.h"

namespace parlavent {

namespace {

QString Stored(const QString &key) {
  return GetSetting(SettingsApplication, SettingsSection, key, QString());
}

const ServiceCredentials *installed = nullptr;

} // namespace

QString StoredCredentials::speechKey() const {
  return Stored(setting_names::SpeechKey);
}
QString StoredCredentials::speechUrl() const {
  return Stored(setting_names::SpeechUrl);
}
QString StoredCredentials::translatorKey() const {
  return Stored(setting_names::TranslatorKey);
}
QString StoredCredentials::translatorUrl() const {
  return Stored(setting_names::TranslatorUrl);
}
QString StoredCredentials::synthesisKey() const {
  return Stored(setting_names::SynthesisKey);
}
QString StoredCredentials::synthesisUrl() const {
  return Stored(setting_names::SynthesisUrl);
}

CredentialsSnapshot::CredentialsSnapshot(const ServiceCredentials &from)
    : values_{from.speechKey(),     from.speechUrl(),    from.translatorKey(),
              from.translatorUrl(), from.synthesisKey(), from.synthesisUrl()} {}

const ServiceCredentials &Credentials() {
  static const StoredCredentials store;
  return installed ? *installed : store;
}

void SetCredentials(const ServiceCredentials *credentials) {
  installed = credentials;
}

} // namespace parlavent
