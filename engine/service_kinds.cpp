/*
 * Turns the stored settings of the three service slots into a ServicePlan, and refuses
 * combinations that cannot work before any request goes out. PlanServices walks the Slots table
 * and reads each slot's kind through KindFrom. It checks the slot's URL against KnownHosts, so the
 * host of a well-known provider must match the chosen kind. It then checks the translator key
 * against DeepL's Free and Pro hosts and against LibreTranslate, and fills blank model and voice
 * names with their defaults. StoredName, ShownName and SlotName give both the stored spelling and
 * the wording of every refusal.
 */
#include "engine/service_kinds.h"

#include "engine/service_credentials.h"

#include <QUrl>

namespace parlavent {

namespace {

// Providers whose host says which API they speak.
struct KnownHost {
  // A leading '.' matches any host ending in it, e.g. ".cloud.ibm.com" matches
  // "eu-de.cloud.ibm.com" but not "cloud.ibm.com" itself.
  const char *host; // the host, or a domain when it starts with '.'
  ServiceKind kind;
  const char *provider;
};

// Searched in order and the first match wins; libretranslate.com has both a plain and a dotted
// entry because the dotted form does not match the bare domain.
constexpr KnownHost KnownHosts[] = {
    {"api.openai.com", ServiceKind::OpenAi, "OpenAI"},
    {"api.groq.com", ServiceKind::OpenAi, "Groq"},
    {"api.deepl.com", ServiceKind::DeepL, "DeepL"},
    {"api-free.deepl.com", ServiceKind::DeepL, "DeepL"},
    {"libretranslate.com", ServiceKind::LibreTranslate, "LibreTranslate"},
    {".libretranslate.com", ServiceKind::LibreTranslate, "LibreTranslate"},
    {".cloud.ibm.com", ServiceKind::Watson, "IBM Cloud"},
};

const QString DeeplFreeHost = QStringLiteral("api-free.deepl.com");
const QString DeeplProHost = QStringLiteral("api.deepl.com");

QString HostOf(const QString &url) {
  // Trimmed before parsing and lowercased, so host comparisons ignore letter case; a string QUrl
  // finds no host in gives an empty host.
  return QUrl(url.trimmed()).host().toLower();
}

const KnownHost *KnownHostOf(const QString &url) {
  const QString host = HostOf(url);
  // A URL without a host matches no entry, so it is never refused for its host.
  if (host.isEmpty())
    return nullptr;
  for (const KnownHost &known : KnownHosts) {
    const QString name = QLatin1String(known.host);
    // The dot stays in the suffix, so "x.libretranslate.com" matches ".libretranslate.com" while
    // "xlibretranslate.com" does not.
    if (name.startsWith(QLatin1Char('.')) ? host.endsWith(name) : host == name)
      return &known;
  }
  return nullptr;
}

// A blank or all-whitespace value takes the fallback; any other value is kept trimmed.
QString Named(const QString &value, const QString &fallback) {
  const QString trimmed = value.trimmed();
  return trimmed.isEmpty() ? fallback : trimmed;
}

struct SlotFields {
  ServiceSlot slot;
  ServiceField kind;
  ServiceField key;
  ServiceField url;
};

// The order of this table is the order of the checks, so with several bad slots the speech slot is
// reported first, then translator, then synthesis.
constexpr SlotFields Slots[] = {
    {ServiceSlot::Speech, ServiceField::SpeechKind, ServiceField::SpeechKey,
     ServiceField::SpeechUrl},
    {ServiceSlot::Translator, ServiceField::TranslatorKind,
     ServiceField::TranslatorKey, ServiceField::TranslatorUrl},
    {ServiceSlot::Synthesis, ServiceField::SynthesisKind,
     ServiceField::SynthesisKey, ServiceField::SynthesisUrl},
};

// The list for the refusal message, e.g. "watson, libretranslate, deepl" for the translator slot.
QString KindList(ServiceSlot slot) {
  QStringList names;
  for (const ServiceKind kind : KindsOf(slot))
    names << StoredName(kind);
  return names.join(QStringLiteral(", "));
}

// Why a DeepL key and URL do not go together, or empty.
QString DeeplPlanProblem(const QString &key, const QString &url) {
  // A key ending in ":fx", after trimming, counts as a Free key.
  const bool freeKey = key.trimmed().endsWith(QLatin1String(":fx"));
  const QString host = HostOf(url);
  // Only the exact Pro and Free hosts are checked; a key with any other host, such as a proxy,
  // passes.
  if (freeKey && host == DeeplProHost)
    return QStringLiteral("the translator key ends in \":fx\", so it is a "
                          "DeepL API Free key, which works only at "
                          "https://api-free.deepl.com; set that as the "
                          "translator URL");
  // An empty key is not taken for a Pro key, so an empty key with the Free URL passes here.
  if (!freeKey && !key.trimmed().isEmpty() && host == DeeplFreeHost)
    return QStringLiteral("the translator URL is DeepL API Free's, whose keys "
                          "end in \":fx\"; a DeepL API Pro key works only at "
                          "https://api.deepl.com");
  return {};
}

} // namespace

// The first kind of each list is the default that KindFrom gives for an empty setting; Watson is
// first for every slot.
QList<ServiceKind> KindsOf(ServiceSlot slot) {
  switch (slot) {
  case ServiceSlot::Translator:
    return {ServiceKind::Watson, ServiceKind::LibreTranslate,
            ServiceKind::DeepL};
  case ServiceSlot::Speech:
  case ServiceSlot::Synthesis:
    break;
  }
  // Speech and synthesis share this list, and any slot value the switch does not name lands here
  // too.
  return {ServiceKind::Watson, ServiceKind::OpenAi};
}

// KindFrom compares these with lowercased input, so they must stay lowercase; any kind not named
// in the switch reads as "watson".
QString StoredName(ServiceKind kind) {
  switch (kind) {
  case ServiceKind::OpenAi:
    return QStringLiteral("openai");
  case ServiceKind::LibreTranslate:
    return QStringLiteral("libretranslate");
  case ServiceKind::DeepL:
    return QStringLiteral("deepl");
  case ServiceKind::Watson:
    break;
  }
  return QStringLiteral("watson");
}

QString ShownName(ServiceKind kind) {
  switch (kind) {
  case ServiceKind::OpenAi:
    return QStringLiteral("OpenAI-compatible");
  case ServiceKind::LibreTranslate:
    return QStringLiteral("LibreTranslate");
  case ServiceKind::DeepL:
    return QStringLiteral("DeepL");
  case ServiceKind::Watson:
    break;
  }
  return QStringLiteral("Watson");
}

QString SlotName(ServiceSlot slot) {
  switch (slot) {
  case ServiceSlot::Translator:
    return QStringLiteral("translator");
  case ServiceSlot::Synthesis:
    return QStringLiteral("text to speech");
  case ServiceSlot::Speech:
    break;
  }
  return QStringLiteral("speech to text");
}

std::optional<ServiceKind> KindFrom(ServiceSlot slot, const QString &stored) {
  // E.g. " DeepL " becomes "deepl", which gives DeepL for the translator slot but nothing for
  // speech, whose list lacks it.
  const QString name = stored.trimmed().toLower();
  if (name.isEmpty())
    return KindsOf(slot).first();
  for (const ServiceKind kind : KindsOf(slot))
    if (StoredName(kind) == name)
      return kind;
  return std::nullopt;
}

ServiceKind ServicePlan::kindOf(ServiceSlot slot) const {
  switch (slot) {
  case ServiceSlot::Translator:
    return translator;
  case ServiceSlot::Synthesis:
    return synthesis;
  case ServiceSlot::Speech:
    break;
  }
  return speech;
}

// Always in the order speech, translator, synthesis, whatever the enum's order.
QString ServicePlan::summary() const {
  QStringList parts;
  for (const ServiceSlot slot :
       {ServiceSlot::Speech, ServiceSlot::Translator, ServiceSlot::Synthesis})
    parts << SlotName(slot) + QStringLiteral(": ") + ShownName(kindOf(slot));
  return parts.join(QStringLiteral("; "));
}

// problem may be null; the empty optional alone then tells of the failure.
std::optional<ServicePlan> PlanServices(const ServiceCredentials &credentials,
                                        QString *problem) {
  ServicePlan plan;
  // Writes the reason only when a problem pointer was given; the returned nullopt converts to the
  // function's empty optional.
  const auto refuse = [&](const QString &why) {
    if (problem)
      *problem = why;
    return std::nullopt;
  };
  for (const SlotFields &fields : Slots) {
    const QString stored = credentials.value(fields.kind);
    const std::optional<ServiceKind> kind = KindFrom(fields.slot, stored);
    // The message quotes the setting trimmed but in the user's own letter case.
    if (!kind)
      return refuse(QStringLiteral("the %1 kind \"%2\" is not one Parlavent "
                                   "speaks; choose one of: %3")
                        .arg(SlotName(fields.slot), stored.trimmed(),
                             KindList(fields.slot)));
    const QString url = credentials.value(fields.url);
    if (const KnownHost *known = KnownHostOf(url);
        known && known->kind != *kind)
      return refuse(QStringLiteral("the %1 URL is %2's, which speaks the %3 "
                                   "API, but the %1 kind is %4; choose %3 as "
                                   "its kind or give the URL of a %4 service")
                        .arg(SlotName(fields.slot),
                             QLatin1String(known->provider),
                             ShownName(known->kind), ShownName(*kind)));
    switch (fields.slot) {
    case ServiceSlot::Speech:
      plan.speech = *kind;
      break;
    case ServiceSlot::Translator:
      plan.translator = *kind;
      break;
    case ServiceSlot::Synthesis:
      plan.synthesis = *kind;
      break;
    }
  }
  // Read once and used by both translator key checks below.
  const QString translatorKey = credentials.translatorKey();
  if (plan.translator == ServiceKind::DeepL) {
    const QString why =
        DeeplPlanProblem(translatorKey, credentials.translatorUrl());
    if (!why.isEmpty())
      return refuse(why);
  }
  // Catches a Free DeepL key given to a LibreTranslate translator, which the DeepL host check
  // cannot see.
  if (plan.translator == ServiceKind::LibreTranslate &&
      translatorKey.trimmed().endsWith(QLatin1String(":fx")))
    return refuse(QStringLiteral(
        "the translator key ends in \":fx\", as DeepL API Free keys do, but "
        "the translator kind is LibreTranslate; choose DeepL as its kind, with "
        "the URL https://api-free.deepl.com"));
  // The names are filled even when the slot's kind is Watson, so a plan never holds an empty model
  // or voice.
  plan.speechModel =
      Named(credentials.value(ServiceField::SpeechModel), DefaultSpeechModel);
  plan.synthesisModel = Named(credentials.value(ServiceField::SynthesisModel),
                              DefaultSynthesisModel);
  plan.synthesisVoice = Named(credentials.value(ServiceField::SynthesisVoice),
                              DefaultSynthesisVoice);
  return plan;
}

} // namespace parlavent
