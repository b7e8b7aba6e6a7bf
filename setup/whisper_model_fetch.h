#pragma once

#include <QString>
#include <functional>

namespace parlavent::setup {

// The models whisper.cpp publishes that the set-up can fetch by name.
bool IsKnownWhisperModel(const QString &name);
QString KnownWhisperModels(); // "tiny.en, base.en, small.en"

// ~/.local/share/parlavent/models (the user's data folder).
QString WhisperModelFolder();

struct FetchSeams {
  // Bytes received and expected (0 when the server does not say).
  std::function<void(qint64 received, qint64 total)> progress;
  std::function<void(const QString &)> say;
};

// Makes sure the named model is in WhisperModelFolder(), checked against
// the SHA-1 whisper.cpp lists for it, downloading it from where whisper.cpp's
// download-ggml-model.sh takes it when it is missing or differs. Returns the
// file's path; throws std::runtime_error with one line when it cannot (no
// network, a wrong checksum): then nothing new is left behind.
QString FetchWhisperModel(const QString &name, const FetchSeams &seams);

// A model file the user has: its absolute path, or std::runtime_error with
// what is wrong with it.
QString CheckUserWhisperModel(const QString &path);

} // namespace parlavent::setup
