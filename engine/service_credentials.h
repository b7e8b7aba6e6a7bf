#pragma once

#include <QString>

namespace parlavent {

// The three API keys and URLs. In a window session the settings window
// provides them; otherwise the settings store (the window's boxes always
// mirror it). A run works on a snapshot taken when it starts.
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

// The six values as they were when it was made, so work on another thread
// never reads a window's boxes.
class CredentialsSnapshot : public ServiceCredentials {
public:
  explicit CredentialsSnapshot(const ServiceCredentials &from);
  QString speechKey() const override { return values_[0]; }
  QString speechUrl() const override { return values_[1]; }
  QString translatorKey() const override { return values_[2]; }
  QString translatorUrl() const override { return values_[3]; }
  QString synthesisKey() const override { return values_[4]; }
  QString synthesisUrl() const override { return values_[5]; }

private:
  QString values_[6];
};

// The installed source, where a run copies its keys from when it starts
// (the settings window in a window session); the settings store until
// another one is installed. The thread that owns the windows only.
const ServiceCredentials &Credentials();
// Installs a source (not owned); null restores the settings store.
void SetCredentials(const ServiceCredentials *credentials);

} // namespace parlavent
