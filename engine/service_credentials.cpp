#include "engine/service_credentials.h"

#include "common/settings_store.h"

namespace parlavent {

namespace {

QString Stored(const QString &key) {
  return GetSetting(SettingsApplication, SettingsSection, key, QString());
}

const ServiceCredentials *installed = nullptr;

} // namespace

QString StoredCredentials::speechKey() const {
  return Stored(QStringLiteral("SID"));
}
QString StoredCredentials::speechUrl() const {
  return Stored(QStringLiteral("URLID"));
}
QString StoredCredentials::translatorKey() const {
  return Stored(QStringLiteral("SID2"));
}
QString StoredCredentials::translatorUrl() const {
  return Stored(QStringLiteral("URLID2"));
}
QString StoredCredentials::synthesisKey() const {
  return Stored(QStringLiteral("SID3"));
}
QString StoredCredentials::synthesisUrl() const {
  return Stored(QStringLiteral("URLID3"));
}

const ServiceCredentials &Credentials() {
  static const StoredCredentials store;
  return installed ? *installed : store;
}

void SetCredentials(const ServiceCredentials *credentials) {
  installed = credentials;
}

} // namespace parlavent
