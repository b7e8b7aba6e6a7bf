/*
 * Maps resource ids to paths on disk. A program is looked up on PATH, and a fixed file is checked
 * for readability. A path set for testing replaces either lookup. Each failure throws
 * std::runtime_error, and the message names the Debian package to install.
 */
#include "platform/resource_store.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <stdexcept>

namespace parlavent {

namespace {

struct Resource {
  int id;
  const char *program; // found on PATH; null for a fixed file
  const char *file;
  const char *package; // the Debian package that provides it
};

// Find searches this table linearly, so an id listed twice resolves to its first entry.
constexpr Resource Resources[] = {
    {ResSox, "sox", nullptr, "sox"},
    {ResCurl, "curl", nullptr, "curl"},
    {ResCaBundle, nullptr, "/etc/ssl/certs/ca-certificates.crt",
     "ca-certificates"},
    {ResMp3splt, "mp3splt", nullptr, "mp3splt"},
};

[[noreturn]] void Missing(const Resource &resource, const QString &reason) {
  throw std::runtime_error(
      (QStringLiteral("Resource %1 cannot be read: ").arg(resource.id) +
       reason +
       QStringLiteral(" Install the Debian package %1.")
           .arg(QLatin1String(resource.package)))
          .toStdString());
}

const Resource &Find(int id) {
  for (const Resource &candidate : Resources)
    if (candidate.id == id)
      return candidate;
  throw std::runtime_error(
      QStringLiteral("Resource %1 does not exist.").arg(id).toStdString());
}

QHash<int, QString> &StandIns() {
  static QHash<int, QString> paths;
  return paths;
}

} // namespace

QString ResourcePath(int id) {
  const Resource &resource = Find(id);
  const QString standIn = StandIns().value(id);
  if (!standIn.isEmpty())
    return standIn;
  if (resource.program) {
    const QString path =
        QStandardPaths::findExecutable(QLatin1String(resource.program));
    if (path.isEmpty())
      Missing(resource, QStringLiteral("%1 was not found on PATH.")
                            .arg(QLatin1String(resource.program)));
    return path;
  }
  const QString path = QLatin1String(resource.file);
  if (!QFileInfo(path).isReadable())
    Missing(resource, path + QStringLiteral(" cannot be read."));
  return path;
}

void SetResourcePathForTesting(int id, const QString &path) {
  if (path.isEmpty())
    StandIns().remove(id);
  else
    StandIns().insert(id, path);
}

} // namespace parlavent
