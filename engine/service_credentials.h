#pragma once

#include <QString>

namespace parlavent {

// Where the service clients read the three API keys and URLs, at each call.
// In a window session the settings window provides them; otherwise the
// settings store (the window's boxes always mirror it).
class ServiceCredentials {
public:
  virtual ~ServiceCredentials() = default;
  virtual QString speechKey() const = 0;     // SID
  virtual QString speechUrl() const = 0;     // URLID
  virtual QString translatorKey() const = 0; // SID2
  virtual QString translatorUrl() const = 0; // URLID2
  virtual QString synthesisKey() const = 0;  // SID3
  virtual QString synthesisUrl() const = 0;  // URLID3
};

// Reads the settings store at every call.
class StoredCredentials : public ServiceCredentials {
public:
  QString speechKey() const override;
  QString speechUrl() const override;
  QString translatorKey() const override;
  QString translatorUrl() const override;
  QString synthesisKey() const override;
  QString synthesisUrl() const override;
};

// The installed source; the settings store until another one is installed.
const ServiceCredentials &Credentials();
// Installs a source (not owned); null restores the settings store.
void SetCredentials(const ServiceCredentials *credentials);

} // namespace parlavent
