#pragma once

#include "engine/service_kinds.h"

#include <QString>

namespace parlavent {

// The texts of the settings window that a test reads without the window.

// The cloud provider's site, shown on the "Open ..." button and opened by it.
inline const QString ProviderSite = QStringLiteral("https://cloud.ibm.com");

enum class Hint {
  SpeechKey,
  SpeechUrl,
  TranslatorKey,
  TranslatorUrl,
  SynthesisKey,
  SynthesisUrl
};

// A hint button's message: its first line, two CRs, an example. The example
// keys and instance numbers are made up; only their form is real.
QString HintText(Hint hint);

// The sixteen lines of "Click Here For Instructions".
QString InstructionsText();

// Beside the cloud texts: the offline services can stand in, and how to
// start them.
QString OfflineServicesText();

// What Help adds to the contact line: where the offline services and the
// command line are explained.
QString HelpGuideText();

// The lines under the instructions button: which engines each kind fits.
QString KindsHelpText();

// A kind choice's tip: the slot's kinds and the engines that speak each.
QString KindChoiceText(ServiceSlot slot);

} // namespace parlavent
