#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace parlavent {

class ServiceCredentials;

// The three services a conversion calls.
enum class ServiceSlot { Speech, Translator, Synthesis };

// The API a service speaks. Watson is every slot's default; the others are
// the APIs that other engines share: OpenAI's audio API (speech to text and
// text to speech), LibreTranslate's and DeepL's (translator).
enum class ServiceKind { Watson, OpenAi, LibreTranslate, DeepL };

// The kinds a slot can speak, the default first.
QList<ServiceKind> KindsOf(ServiceSlot slot);
// As stored in the settings ("watson", "openai", "libretranslate",
// "deepl") and as shown ("Watson", "OpenAI-compatible", ...).
QString StoredName(ServiceKind kind);
QString ShownName(ServiceKind kind);
// The slot's name in messages: "speech to text", "translator", "text to
// speech".
QString SlotName(ServiceSlot slot);

// A stored kind: empty means the default; letter case and blanks at the
// ends do not matter. Nothing when the slot cannot speak it.
std::optional<ServiceKind> KindFrom(ServiceSlot slot, const QString &stored);

// The names an OpenAI-compatible server is asked for when none is set.
inline const QString DefaultSpeechModel = QStringLiteral("whisper-1");
inline const QString DefaultSynthesisModel = QStringLiteral("tts-1");
inline const QString DefaultSynthesisVoice = QStringLiteral("alloy");

// What a run's services speak, with every name filled in.
struct ServicePlan {
  ServiceKind speech = ServiceKind::Watson;
  ServiceKind translator = ServiceKind::Watson;
  ServiceKind synthesis = ServiceKind::Watson;
  QString speechModel = DefaultSpeechModel;
  QString synthesisModel = DefaultSynthesisModel;
  QString synthesisVoice = DefaultSynthesisVoice;

  ServiceKind kindOf(ServiceSlot slot) const;
  // "speech to text: Watson; translator: DeepL; text to speech: Watson".
  QString summary() const;
};

// The plan of the given settings, or why they cannot work, found before
// any audio is sent: a kind the slot does not speak, a URL of a well-known
// provider whose API is not the slot's kind, a DeepL Free key (":fx") with
// the paid plan's URL or the other way round, or a DeepL key given to a
// LibreTranslate translator. problem says what and how to mend it.
std::optional<ServicePlan> PlanServices(const ServiceCredentials &credentials,
                                        QString *problem);

} // namespace parlavent
