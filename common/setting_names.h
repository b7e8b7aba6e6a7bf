#pragma once

#include <QString>

// Every key of the settings store, in one place. The names are those the
// stored files already use, so they stay as they are.
namespace parlavent::setting_names {

// Service keys and URLs (the settings window's boxes mirror them).
inline const QString SpeechKey = QStringLiteral("SID");
inline const QString SpeechUrl = QStringLiteral("URLID");
inline const QString TranslatorKey = QStringLiteral("SID2");
inline const QString TranslatorUrl = QStringLiteral("URLID2");
inline const QString SynthesisKey = QStringLiteral("SID3");
inline const QString SynthesisUrl = QStringLiteral("URLID3");

// Which API each service speaks, and the names that API asks for. Missing
// or empty means the service's default: Watson, and the default names.
inline const QString SpeechKind = QStringLiteral("SpeechKind");
inline const QString SpeechModel = QStringLiteral("SpeechModel");
inline const QString TranslatorKind = QStringLiteral("TranslatorKind");
inline const QString SynthesisKind = QStringLiteral("SynthesisKind");
inline const QString SynthesisModel = QStringLiteral("SynthesisModel");
inline const QString SynthesisVoice = QStringLiteral("SynthesisVoice");

// Main window: output folder choice and the sample record.
inline const QString OutputFolder = QStringLiteral("Text2");
inline const QString SaveToFolder = QStringLiteral("Option1");
inline const QString SaveBesideOriginal = QStringLiteral("Option2");
// "Also save the texts" (--texts): "True"/"False"; missing is off.
inline const QString SaveTexts = QStringLiteral("SaveTexts");
// "Keep the original timing" (--keep-timing): "True"/"False"; missing is off.
inline const QString KeepTiming = QStringLiteral("KeepTiming");
inline const QString LastFolderDot = QStringLiteral("LastFolderDot");
// The folder a file or folder dialog was last used in; the next one opens
// there.
inline const QString LastDialogFolder = QStringLiteral("LastDialogFolder");
inline const QString SampleRecord = QStringLiteral("Snapshot");

} // namespace parlavent::setting_names
