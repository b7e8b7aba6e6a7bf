/*
 * Resolves the whisper model the services use. A known name is looked up in a fixed table of names
 * and SHA-1 digests and reused from the user's data folder when the file there matches. Otherwise
 * the model is downloaded in a local event loop, with each chunk hashed and written to a
 * QSaveFile. The file is committed only when there was no network error, no write error and the
 * digest is right. Any failure cancels the save, removes the folders this call made and throws one
 * line ending in "nothing was changed". Two environment variables let tests point the download at
 * another server with a digest of their own.
 */
#include "setup/whisper_model_fetch.h"

#include "localservices/whisper_model_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

namespace parlavent::setup {

namespace {

// Digests are lowercase hexadecimal, matching what toHex produces when the two are compared.
struct KnownModel {
  const char *name;
  const char *sha1; // as whisper.cpp's models/README.md lists it
};

// whisper.cpp 1.9.1, models/README.md.
constexpr KnownModel kModels[] = {
    {"tiny.en", "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"},
    {"base.en", "137c40403d78fd54d454da0f9bd998f78703390c"},
    {"small.en", "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"},
};

// models/download-ggml-model.sh: $src/$pfx-$model.bin
const char kDefaultBase[] =
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";

// Tests serve models on loopback; a checksum of their own applies only to
// such a server, never to the real address.
QString BaseUrl() {
  // An unset or empty variable keeps the default address.
  const QByteArray base = qgetenv("PARLAVENT_WHISPER_MODEL_BASE_URL");
  return base.isEmpty() ? QString::fromLatin1(kDefaultBase)
                        : QString::fromUtf8(base);
}

// The test digest applies only when both variables are set, and it is lowercased to match toHex.
// Otherwise the table's digest is used.
QByteArray ExpectedSha1(const KnownModel &model) {
  if (!qEnvironmentVariableIsEmpty("PARLAVENT_WHISPER_MODEL_BASE_URL") &&
      !qEnvironmentVariableIsEmpty("PARLAVENT_WHISPER_MODEL_SHA1"))
    return qgetenv("PARLAVENT_WHISPER_MODEL_SHA1").toLower();
  return model.sha1;
}

// The match is exact and case-sensitive; "Tiny.en", for example, is unknown.
const KnownModel *Find(const QString &name) {
  for (const auto &m : kModels)
    if (name == QLatin1String(m.name))
      return &m;
  return nullptr;
}

// Returns empty when the file cannot be opened. That never equals a 40-digit digest, so the model
// is fetched again. The hash reads the file from the device in pieces rather than loading it
// whole.
QByteArray FileSha1(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(&file);
  return hash.result().toHex();
}

[[noreturn]] void Fail(const QString &text) {
  throw std::runtime_error(text.toStdString());
}

// These errors mean the host or proxy could not be reached and lead to the "no network connection"
// message. Other errors report the HTTP status or Qt's own error text.
bool NoNetwork(QNetworkReply::NetworkError e) {
  switch (e) {
  case QNetworkReply::HostNotFoundError:
  case QNetworkReply::ConnectionRefusedError:
  case QNetworkReply::TimeoutError:
  case QNetworkReply::TemporaryNetworkFailureError:
  case QNetworkReply::NetworkSessionFailedError:
  case QNetworkReply::UnknownNetworkError:
  case QNetworkReply::ProxyConnectionRefusedError:
  case QNetworkReply::ProxyNotFoundError:
    return true;
  default:
    return false;
  }
}

} // namespace

bool IsKnownWhisperModel(const QString &name) { return Find(name) != nullptr; }

QString KnownWhisperModels() {
  QStringList names;
  for (const auto &m : kModels)
    names << QString::fromLatin1(m.name);
  return names.join(QStringLiteral(", "));
}

QString WhisperModelFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/parlavent/models");
}

// A relative path is made absolute against the current folder, so the path written to the
// environment file does not depend on where the service starts. The checker's message follows the
// path in the error.
QString CheckUserWhisperModel(const QString &path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  try {
    services::CheckWhisperModelFile(QFile::encodeName(absolute).toStdString());
  } catch (const std::exception &e) {
    Fail(QStringLiteral("The whisper model %1 %2; nothing was changed.")
             .arg(absolute, QString::fromLocal8Bit(e.what())));
  }
  return absolute;
}

QString FetchWhisperModel(const QString &name, const FetchSeams &seams) {
  const KnownModel *model = Find(name);
  if (model == nullptr)
    Fail(QStringLiteral("Unknown whisper model %1: give one of %2, or a "
                        "model file.")
             .arg(name, KnownWhisperModels()));
  const QByteArray sha1 = ExpectedSha1(*model);
  const QString folder = WhisperModelFolder();
  const QString target =
      folder +
      QStringLiteral("/ggml-%1.bin").arg(QString::fromLatin1(model->name));
  // A file that is already there with the right digest is returned without touching the network.
  if (QFileInfo(target).isFile() && FileSha1(target) == sha1) {
    seams.say(
        QStringLiteral("The %1 model is already in %2.").arg(name, target));
    return target;
  }

  const QUrl url(BaseUrl() + QStringLiteral("/ggml-%1.bin").arg(name));
  // The folders made here go again when the model cannot be had.
  QString firstMade;
  // Walks up from the model folder to the first folder that exists; firstMade ends as the topmost
  // missing one. For example, when only ~/.local exists, firstMade is ~/.local/share. It stays
  // empty when the model folder already exists.
  for (QString f = folder; !QFileInfo::exists(f);
       f = QFileInfo(f).absolutePath())
    firstMade = f;
  if (!QDir().mkpath(folder))
    Fail(QStringLiteral("Cannot make the folder %1; nothing was changed.")
             .arg(folder));
  // A half-written model never takes the place of a whole one: the file
  // gets its name only once its checksum is right.
  QSaveFile file(target);
  // Removes folders from the deepest upward. It stops after removing firstMade, or at the first
  // rmdir that fails, for example because a folder holds other files.
  const auto dropFolder = [&] {
    if (firstMade.isEmpty())
      return;
    for (QString f = folder; QDir().rmdir(f) && f != firstMade;)
      f = QFileInfo(f).absolutePath();
  };
  if (!file.open(QIODevice::WriteOnly)) {
    dropFolder();
    Fail(QStringLiteral("Cannot write %1: %2; nothing was changed.")
             .arg(target, file.errorString()));
  }

  seams.say(QStringLiteral("Downloading the whisper model %1 from %2")
                .arg(name, url.toString()));
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(60000); // no byte for a minute: give up
  QNetworkReply *reply = network.get(request);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  QString writeError;
  // Every chunk is hashed even after a write error. Writing stops at the first short write, and
  // that write's message is kept.
  QObject::connect(reply, &QNetworkReply::readyRead, [&] {
    const QByteArray chunk = reply->readAll();
    hash.addData(chunk);
    if (writeError.isEmpty() && file.write(chunk) != chunk.size())
      writeError = file.errorString();
  });
  // Qt reports -1 when the server sends no length; it is passed on as 0.
  QObject::connect(reply, &QNetworkReply::downloadProgress,
                   [&](qint64 received, qint64 total) {
                     if (seams.progress)
                       seams.progress(received, total < 0 ? 0 : total);
                   });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop blocks until the reply finishes. The readyRead and progress lambdas run inside it, so
  // their by-reference captures of these locals stay valid.
  loop.exec();
  // Takes the bytes that arrived after the last readyRead, so the hash and the file cover the
  // whole body.
  const QByteArray rest = reply->readAll();
  hash.addData(rest);
  if (writeError.isEmpty() && file.write(rest) != rest.size())
    writeError = file.errorString();
  const auto error = reply->error();
  const int status =
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QString errorText = reply->errorString();
  reply->deleteLater();

  // The first cause found wins, checked in this order: network error, write error, wrong digest,
  // and finally a failed commit.
  QString failure;
  if (error != QNetworkReply::NoError) {
    if (NoNetwork(error))
      failure = QStringLiteral("Cannot download the whisper model %1: no "
                               "network connection to %2 (%3)")
                    .arg(name, url.host(), errorText);
    else if (status != 0)
      failure = QStringLiteral("Cannot download the whisper model %1: %2 "
                               "answered HTTP %3")
                    .arg(name, url.host())
                    .arg(status);
    else
      failure = QStringLiteral("Cannot download the whisper model %1: %2")
                    .arg(name, errorText);
  } else if (!writeError.isEmpty()) {
    failure = QStringLiteral("Cannot write %1: %2").arg(target, writeError);
  } else if (hash.result().toHex() != sha1) {
    failure = QStringLiteral("The downloaded whisper model %1 does not match "
                             "its SHA-1 %2 (got %3), so it was not kept")
                  .arg(name, QString::fromLatin1(sha1),
                       QString::fromLatin1(hash.result().toHex()));
  }
  // commit puts the file at the target name only now, after every check has passed.
  if (failure.isEmpty() && !file.commit())
    failure =
        QStringLiteral("Cannot write %1: %2").arg(target, file.errorString());
  if (!failure.isEmpty()) {
    file.cancelWriting();
    file.commit(); // after a cancel, removes what was written
    dropFolder();
    Fail(failure + QStringLiteral("; nothing was changed."));
  }
  return target;
}

} // namespace parlavent::setup
