#pragma once

#include <QString>
#include <array>

namespace parlavent {

// What a run needs to reach the three services: each one's key and URL,
// the API it speaks and the names that API asks for.
enum class ServiceField {
  SpeechKey,      // SID
  SpeechUrl,      // URLID
  TranslatorKey,  // SID2
  TranslatorUrl,  // URLID2
  SynthesisKey,   // SID3
  SynthesisUrl,   // URLID3
  SpeechKind,     // service_kinds.h
  SpeechModel,    // OpenAI-compatible recognition model
  TranslatorKind, // service_kinds.h
  SynthesisKind,  // service_kinds.h
  SynthesisModel, // OpenAI-compatible speech model
  SynthesisVoice, // OpenAI-compatible speech voice
};
inline constexpr int ServiceFieldCount = 12;

// The setting each field is stored under (setting_names.h).
QString SettingNameOf(ServiceField field);

// In a window session the settings window provides the values; otherwise
// the settings store (the window's boxes always mirror it). A run works on
// a snapshot taken when it starts. A value is exactly as typed or stored.
class ServiceCredentials {
public:
  virtual ~ServiceCredentials() = default;
  virtual QString value(ServiceField field) const = 0;

  QString speechKey() const { return value(ServiceField::SpeechKey); }
  QString speechUrl() const { return value(ServiceField::SpeechUrl); }
  QString translatorKey() const { return value(ServiceField::TranslatorKey); }
  QString translatorUrl() const { return value(ServiceField::TranslatorUrl); }
  QString synthesisKey() const { return value(ServiceField::SynthesisKey); }
  QString synthesisUrl() const { return value(ServiceField::SynthesisUrl); }
};

// Reads the settings store at every call.
class StoredCredentials : public ServiceCredentials {
public:
  QString value(ServiceField field) const override;
};

// The values as they were when it was made, so work on another thread
// never reads a window's boxes.
class CredentialsSnapshot : public ServiceCredentials {
public:
  explicit CredentialsSnapshot(const ServiceCredentials &from);
  QString value(ServiceField field) const override {
    return values_[static_cast<int>(field)];
  }

private:
  std::array<QString, ServiceFieldCount> values_;
};

// The installed source, where a run copies its keys from when it starts
// (the settings window in a window session); the settings store until
// another one is installed. The thread that owns the windows only.
const ServiceCredentials &Credentials();
// Installs a source (not owned); null restores the settings store.
void SetCredentials(const ServiceCredentials *credentials);

} // namespace parlavent
