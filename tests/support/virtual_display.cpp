/*
 * Starts an Xvfb server private to one test. start picks a random display number, and startOn
 * writes an Xauthority file with a fresh cookie for it and launches Xvfb on that number. It then
 * reads back the number the server prints once it accepts clients. On silence or a wrong answer
 * the server is stopped and another number is tried, up to Attempts times. A started server is
 * then probed with xdpyinfo using the same cookie file. Xvfb's standard error goes to a log in the
 * same temporary folder, and its last line explains a failed start.
 */
#include "tests/support/virtual_display.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>

namespace parlavent::test {

namespace {

// How long startOn waits for Xvfb to print its display number before giving up on that number.
constexpr int StartTimeoutMs = 20000;
constexpr int Attempts = 5;

// One field of an Xauthority entry: a big-endian length, then the bytes.
QByteArray Counted(const QByteArray &bytes) {
  // Two bytes for the length, most significant first; e.g. an 18-byte name gives 0x00 0x12
  // followed by the name.
  QByteArray field(2, '\0');
  qToBigEndian<quint16>(quint16(bytes.size()), field.data());
  return field + bytes;
}

// One entry for any host (FamilyWild) and the given display number.
QByteArray AuthorityEntry(int number, const QByteArray &cookie) {
  QByteArray family(2, '\0');
  qToBigEndian<quint16>(0xffff, family.data());
  // The address is empty, then come the display number as decimal text, the authorization name and
  // the 16-byte cookie.
  return family + Counted({}) + Counted(QByteArray::number(number)) +
         Counted("MIT-MAGIC-COOKIE-1") + Counted(cookie);
}

} // namespace

VirtualDisplay::~VirtualDisplay() { stop(); }

QString VirtualDisplay::authorityFile() const {
  return folder_.filePath(QStringLiteral("Xauthority"));
}

QString VirtualDisplay::log() const {
  QFile file(folder_.filePath(QStringLiteral("xvfb.log")));
  return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll())
                                        : QString();
}

VirtualDisplay::Outcome VirtualDisplay::start(QSize size, QString *whyNot) {
  // Checked first, so a machine without Xvfb gives Unavailable and the test is skipped rather than
  // failed.
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
    *whyNot = QStringLiteral("Xvfb is not installed");
    return Unavailable;
  }
  if (!folder_.isValid()) {
    *whyNot = QStringLiteral("cannot make a temporary folder");
    return Failed;
  }
  // A number already in use makes the server end at once: try another.
  // Below the numbers the tests use for displays where nobody answers.
  for (int attempt = 0; attempt < Attempts; ++attempt)
    if (startOn(int(QRandomGenerator::global()->bounded(200, 4000)), size,
                whyNot))
      return takesClients(whyNot) ? Ready : Unavailable;
  // Every attempt failed, and whyNot holds the reason from the last one.
  return Failed;
}

bool VirtualDisplay::startOn(int number, QSize size, QString *whyNot) {
  // A new cookie for each attempt: 16 bytes, filled as four 32-bit words from the system
  // generator.
  QByteArray cookie(16, '\0');
  QRandomGenerator::system()->fillRange(
      reinterpret_cast<quint32 *>(cookie.data()), cookie.size() / 4);
  QFile authority(authorityFile());
  if (!authority.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      authority.write(AuthorityEntry(number, cookie)) < 0 ||
      !authority.flush()) {
    *whyNot = QStringLiteral("cannot write ") + authorityFile();
    return false;
  }
  // Flushed and closed before Xvfb reads the file through -auth.
  authority.close();

  // The file is truncated on each start, so the log holds only the current attempt's output.
  server_.setStandardErrorFile(folder_.filePath(QStringLiteral("xvfb.log")));
  // -displayfd: the number comes back once the server takes clients.
  server_.start(
      QStringLiteral("Xvfb"),
      {QLatin1Char(':') + QString::number(number), QStringLiteral("-auth"),
       authorityFile(), QStringLiteral("-displayfd"), QStringLiteral("1"),
       QStringLiteral("-nolisten"), QStringLiteral("tcp"),
       QStringLiteral("-screen"), QStringLiteral("0"),
       QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
  if (!server_.waitForStarted()) {
    *whyNot = QStringLiteral("Xvfb does not start: ") + server_.errorString();
    return false;
  }
  QByteArray answer;
  QElapsedTimer timer;
  timer.start();
  // Reads until a full line arrives, the timeout passes or the server exits; a server that quits
  // because its number is taken ends the loop early.
  while (!answer.contains('\n') && timer.elapsed() < StartTimeoutMs &&
         server_.state() == QProcess::Running) {
    server_.waitForReadyRead(200);
    answer += server_.readAllStandardOutput();
  }
  // A last read picks up output that arrived as the loop ended.
  answer += server_.readAllStandardOutput();
  // For :1234 the server must print 1234 and a newline; any other answer counts as a failed start.
  if (answer.trimmed() == QByteArray::number(number)) {
    name_ = QLatin1Char(':') + QString::number(number);
    return true;
  }
  // Stopped so the same process object can start on another number; the reason quotes the last
  // line of the log.
  stop();
  *whyNot = QStringLiteral("Xvfb on :%1 did not start: %2")
                .arg(number)
                .arg(log().trimmed().section(QLatin1Char('\n'), -1));
  return false;
}

bool VirtualDisplay::takesClients(QString *whyNot) const {
  const QString client =
      QStandardPaths::findExecutable(QStringLiteral("xdpyinfo"));
  // Without xdpyinfo the probe is skipped and the server is taken as ready.
  if (client.isEmpty())
    return true;
  QProcess query;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The cookie file is passed so xdpyinfo authenticates the way the test's own clients will.
  env.insert(QStringLiteral("XAUTHORITY"), authorityFile());
  query.setProcessEnvironment(env);
  query.setStandardOutputFile(QProcess::nullDevice());
  query.start(client, {QStringLiteral("-display"), name_});
  if (query.waitForFinished(20000) &&
      query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0)
    return true;
  // A query that timed out is ended before its standard error is read.
  query.kill();
  query.waitForFinished();
  *whyNot =
      QStringLiteral("xdpyinfo cannot reach the test's own display %1: %2")
          .arg(name_, QString::fromLocal8Bit(query.readAllStandardError())
                          .simplified());
  return false;
}

void VirtualDisplay::stop() {
  // Does nothing when no server runs, so both the destructor and a failed startOn can call it.
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    // terminate gets ten seconds, then kill gets another ten.
    if (!server_.waitForFinished(10000)) {
      server_.kill();
      server_.waitForFinished(10000);
    }
  }
}

} // namespace parlavent::test
