#include "engine/speech_synthesis.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/mp3_audio.h"
#include "engine/run_context.h"
#include "engine/service_answers.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/speech_text.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/replacing_file.h"

#include <QFile>
#include <array>

namespace parlavent {

namespace {

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes c takes inside a JSON string, as JsonEscaped writes it; a byte
// above 127 is taken as part of a UTF-8 character, which stays as it is.
qsizetype EscapedSize(char c) {
  static const auto sizes = [] {
    std::array<qsizetype, 128> table{};
    for (int i = 0; i < 128; ++i)
      table[i] = JsonEscaped(QByteArray(1, char(i))).size();
    return table;
  }();
  const auto u = static_cast<unsigned char>(c);
  return u < 128 ? sizes[u] : 1;
}

// The text as it is sent, escaped (and any byte that is no UTF-8 made
// U+FFFD), without the JSON around it.
qsizetype SentSize(const QByteArray &piece) {
  return SynthesizeBody(piece).size() - SynthesizeBody({}).size();
}

// Where to end a piece that starts at start and may reach at most limit:
// after the last sentence end, else after the last blank, else at limit
// moved back to the start of a character.
qsizetype CutBefore(const QByteArray &text, qsizetype start, qsizetype limit) {
  for (qsizetype i = limit - 1; i > start; --i)
    if (text.at(i) == ' ' && (text.at(i - 1) == '.' || text.at(i - 1) == '!' ||
                              text.at(i - 1) == '?'))
      return i + 1;
  for (qsizetype i = limit - 1; i > start; --i)
    if (text.at(i) == ' ')
      return i + 1;
  qsizetype cut = limit;
  while (cut > start + 1 && IsUtf8Continuation(text.at(cut)))
    --cut;
  return cut;
}

QByteArray Head(const QString &path, qint64 bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.read(bytes);
}

QByteArray Utf8(const QString &text) { return text.toUtf8(); }

// One synthesis request for one piece; the audio in message.mp3 when ok.
ServiceAnswer SpeakPiece(RunContext &run, const QByteArray &piece,
                         const QString &audio, ErrorReporter &report) {
  ServiceRequest request{{}, {}, {}, audio, AudioAnswerLimit, {}};
  CallResult call;
  report.step(2, [&] {
    const ServiceCredentials &credentials = run.credentials();
    request.key = credentials.synthesisKey();
    request.url = SynthesizeUrl(credentials.synthesisUrl());
    request.command = SynthesizeCommand(run.folder());
    request.body = SynthesizeBody(piece);
  });
  report.step(3, [&] { call = CallService(run, request); });
  if (!call.answered) {
    const QByteArray failure = call.failure.isEmpty()
                                   ? QByteArray("the request could not be made")
                                   : call.failure;
    run.serviceError = ServiceErrorText(failure);
    return {{}, false, failure};
  }
  const qint64 size = FileSizeOrZero(audio);
  const bool statusOk =
      call.status == 0 || (call.status >= 200 && call.status <= 299);
  // curl leaves no file for an answer without a body.
  if (!FileExists(audio))
    return {{},
            false,
            statusOk ? QByteArray("the service sent an empty answer")
                     : ReadFailure(call.status, {}, {}).reason};
  if (statusOk && size >= MinimumAudioBytes && StartsAsMp3(Head(audio, 16)))
    return {{}, true, {}};

  // An error status or body, or something that is no MP3 audio: its
  // message if it has one. A short answer stays in the workspace.
  QByteArray response;
  report.step(5, [&] {
    response =
        size < MinimumAudioBytes ? ReadTextFile(audio) : Head(audio, 64 * 1024);
  });
  if (size == 0)
    response.clear();
  const AnswerReading reading = ReadFailure(call.status, response, {});
  run.serviceError = reading.serviceError;
  if (size >= MinimumAudioBytes)
    DeleteFiles(audio);
  QByteArray reason = statusOk && reading.serviceError.isEmpty()
                          ? QByteArray()
                          : reading.reason;
  if (reason.isEmpty())
    reason = size < MinimumAudioBytes
                 ? "the answer was " + QByteArray::number(size) +
                       " bytes, too short for audio"
                 : QByteArray("the answer is not MP3 audio");
  return {{}, false, reason};
}

} // namespace

QList<QByteArray> SynthesisPieces(const QByteArray &text, qsizetype pieceSize) {
  QList<QByteArray> pieces;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype limit = start;
    qsizetype sent = 0;
    while (limit < text.size() &&
           sent + EscapedSize(text.at(limit)) <= pieceSize)
      sent += EscapedSize(text.at(limit++));
    qsizetype end =
        limit == text.size() ? limit : CutBefore(text, start, limit);
    // Bytes that are no UTF-8 grow when sent; shorten until it fits.
    while (end - start > 1 &&
           SentSize(text.mid(start, end - start)) > pieceSize)
      end = CutBefore(text, start, start + (end - start) * 9 / 10);
    if (end <= start)
      end = start + 1;
    pieces.append(text.mid(start, end - start));
    start = end;
  }
  if (pieces.isEmpty())
    pieces.append(QByteArray());
  return pieces;
}

bool CommitCopy(const QString &source, const QString &destination,
                QString *reason) {
  // Written beside the destination and put in its place at the end, so a
  // failed copy leaves an older destination file as it was, and a link at
  // the destination is replaced, never written through.
  ReplacingFile copy(destination);
  if (!copy.copyFrom(source) || !copy.commit()) {
    *reason = copy.errorString();
    return false;
  }
  return true;
}

ServiceAnswer SaveResult(RunContext &run, const QByteArray &spanish,
                         const QString &destination) {
  ErrorReporter report =
      run.reporter(QStringLiteral("ModConvert"), QStringLiteral("SaveResult"));
  const QString workspace = run.folder();
  const QString audio = run.file(MessageMp3Name);
  const QList<QByteArray> pieces = SynthesisPieces(spanish);
  QStringList spoken;
  const auto removeSpoken = [&] {
    for (const QString &path : spoken)
      DeleteFiles(path);
  };
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    const ServiceAnswer piece = SpeakPiece(run, pieces.at(i), audio, report);
    if (!piece.ok) {
      removeSpoken();
      QByteArray reason = piece.reason;
      if (pieces.size() > 1)
        reason = "piece " + QByteArray::number(i + 1) + " of " +
                 QByteArray::number(pieces.size()) + " of the text: " + reason;
      return {{}, false, reason};
    }
    if (pieces.size() == 1)
      break;
    // Each piece's audio waits under a name of its own until all are in.
    const QString kept = workspace + Sep() + QStringLiteral("speech-") +
                         QString::number(i + 1) + QStringLiteral(".mp3");
    DeleteFiles(kept);
    if (!QFile::rename(audio, kept)) {
      removeSpoken();
      return {{},
              false,
              "cannot keep the audio of piece " + QByteArray::number(i + 1) +
                  " in " + QFile::encodeName(workspace)};
    }
    spoken.append(kept);
  }

  QString reason;
  bool written = false;
  report.step(5, [&] {
    const QString to = FixBackslashes(destination);
    written = pieces.size() == 1 ? CommitCopy(audio, to, &reason)
                                 : JoinMp3Files(spoken, to, &reason);
  });
  removeSpoken();
  DeleteFiles(audio);
  if (written)
    return {{}, true, {}};
  if (reason.isEmpty())
    reason = QStringLiteral("it could not be written");
  return {{},
          false,
          "cannot write " + QFile::encodeName(destination) + ": " +
              Utf8(reason)};
}

} // namespace parlavent
