#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// Writes curl.exe (only when missing) and curl-ca-bundle.crt (always) into
// the workspace.
void PrepareCurl();
// Writes the audio tools (sox.exe, mp3splt.exe) into the workspace.
void PrepareEnv();
// Deletes the audio tools; silent.
void CleanEnv();
// Deletes curl.exe, curl-ca-bundle.crt and message.txt; silent.
void CleanCurl();

// Writes data to path so that the file holds exactly those bytes, readable,
// writable (and with executable, runnable) by its owner only. Throws
// std::runtime_error on failure.
void WriteResourceFile(const QByteArray &data, const QString &path,
                       bool executable);

} // namespace parlavent
