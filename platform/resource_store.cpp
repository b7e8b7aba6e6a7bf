#include "platform/resource_store.h"

#include <QFile>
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

} // namespace

QByteArray ReadResource(int id) {
  const Resource *resource = nullptr;
  for (const Resource &candidate : Resources)
    if (candidate.id == id)
      resource = &candidate;
  if (!resource)
    throw std::runtime_error(
        QStringLiteral("Resource %1 does not exist.").arg(id).toStdString());

  QString path;
  if (resource->program) {
    path = QStandardPaths::findExecutable(QLatin1String(resource->program));
    if (path.isEmpty())
      Missing(*resource, QStringLiteral("%1 was not found on PATH.")
                             .arg(QLatin1String(resource->program)));
  } else {
    path = QLatin1String(resource->file);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    Missing(*resource, path + QStringLiteral(" cannot be opened (") +
                           file.errorString() + QStringLiteral(")."));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    Missing(*resource, path + QStringLiteral(" cannot be read (") +
                           file.errorString() + QStringLiteral(")."));
  return bytes;
}

} // namespace parlavent
