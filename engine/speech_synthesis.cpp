/*
 * Has the synthesis service speak Spanish text, either as one MP3 written to a destination
 * (SaveResult) or as one MP3 for each line (SpeakLines). Both get the plan from SynthesisPlan, cut
 * the text into pieces sized for the kind with SpeechPieces, build one request per piece with
 * SpeechRequest and judge each answer file with SpokenAnswer. SaveResult calls the pieces one
 * after another through the single message.mp3 file and renames each answer before the next call.
 * SpeakLines gives each piece a folder of its own and sends all requests through CallServices
 * together. Several pieces are joined with JoinMp3Files; SynthesisPlan and SpokenAnswer set
 * run.serviceError when they fail.
 */
#include "engine/speech_synthesis.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/mp3_audio.h"
#include "engine/run_context.h"
#include "engine/service_answers.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"
#include "engine/speech_text.h"
#include "engine/text_pieces.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/replacing_file.h"

#include <QDir>
#include <QFile>
#include <optional>

namespace parlavent {

namespace {

// The first bytes of the file, or empty when it cannot be opened.
QByteArray Head(const QString &path, qint64 bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.read(bytes);
}

QByteArray Utf8(const QString &text) { return text.toUtf8(); }

// The synthesis request for one piece, its working files and answer in
// folder.
ServiceRequest SpeechRequest(RunContext &run, const ServicePlan &plan,
                             const QByteArray &piece, const QString &folder,
                             ErrorReporter &report) {
  // Only the answer file and its size limit are set here; the key, URL, command and body are
  // filled in the step below.
  ServiceRequest request{
      {}, {}, {}, folder + Sep() + MessageMp3Name, AudioAnswerLimit, {}};
  report.step(2, [&] {
    const ServiceCredentials &credentials = run.credentials();
    request.key = credentials.synthesisKey();
    // An OpenAI-compatible service gets bearer auth, with the plan's model and voice in the body;
    // the other branch sends only the piece.
    if (plan.synthesis == ServiceKind::OpenAi) {
      request.auth = ServiceAuth::Bearer;
      request.url = OpenAiSpeechUrl(credentials.synthesisUrl());
      request.command = SynthesizeCommand(folder, false);
      request.body =
          OpenAiSpeechBody(plan.synthesisModel, plan.synthesisVoice, piece);
    } else {
      request.url = SynthesizeUrl(credentials.synthesisUrl());
      request.command = SynthesizeCommand(folder);
      request.body = SynthesizeBody(piece);
    }
  });
  return request;
}

// What a synthesis call gave: ok when its answer file holds MP3 audio.
ServiceAnswer SpokenAnswer(RunContext &run, const CallResult &call,
                           const QString &audio, ErrorReporter &report) {
  // No answer at all: curl's failure, or a general reason when curl gave none.
  if (!call.answered) {
    const QByteArray failure = call.failure.isEmpty()
                                   ? QByteArray("the request could not be made")
                                   : call.failure;
    run.serviceError = ServiceErrorText(failure);
    return {{}, false, failure};
  }
  const qint64 size = FileSizeOrZero(audio);
  // A status of 0 counts as success, as does any 2xx.
  const bool statusOk =
      call.status == 0 || (call.status >= 200 && call.status <= 299);
  // curl leaves no file for an answer without a body.
  if (!FileExists(audio))
    return {{},
            false,
            statusOk ? QByteArray("the service sent an empty answer")
                     : ReadFailure(call.status, {}, {}).reason};
  // Success needs all three: an ok status, at least MinimumAudioBytes (1000) bytes, and an MP3
  // start in the first 16 bytes. E.g. a 200 with 800 bytes falls through to the error path.
  if (statusOk && size >= MinimumAudioBytes && StartsAsMp3(Head(audio, 16)))
    return {{}, true, {}};

  // An error status or body, or something that is no MP3 audio: its
  // message if it has one. A short answer stays in the workspace.
  QByteArray response;
  report.step(5, [&] {
    // A short answer is read whole, since it is likely an error body; a long one only up to its
    // first 64 KiB.
    response =
        size < MinimumAudioBytes ? ReadTextFile(audio) : Head(audio, 64 * 1024);
  });
  // ReadTextFile gives "empty file" for a zero-byte file; that text is cleared so it is not read
  // as the service's answer.
  if (size == 0)
    response.clear();
  const AnswerReading reading = ReadFailure(call.status, response, {});
  run.serviceError = reading.serviceError;
  // A long answer that is not audio is deleted; a short one stays for inspection.
  if (size >= MinimumAudioBytes)
    DeleteFiles(audio);
  // With an ok status and no service message, the reading's reason gives way to one based on size,
  // e.g. a 200 with 300 bytes gives "the answer was 300 bytes, too short for audio".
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

// One synthesis request for one piece; the audio in message.mp3 when ok.
ServiceAnswer SpeakPiece(RunContext &run, const ServicePlan &plan,
                         const QByteArray &piece, const QString &audio,
                         ErrorReporter &report) {
  // The request works in the run's own folder, so these calls must not run at once.
  const ServiceRequest request =
      SpeechRequest(run, plan, piece, run.folder(), report);
  CallResult call;
  report.step(3, [&] { call = CallService(run, request); });
  return SpokenAnswer(run, call, audio, report);
}

// The plan, or why synthesis cannot be asked at all (then also the run's
// service error).
std::optional<ServicePlan> SynthesisPlan(RunContext &run, QByteArray *reason) {
  QString problem;
  const std::optional<ServicePlan> plan =
      PlanServices(run.credentials(), &problem);
  // Stores the plan's problem both as the caller's reason and as the run's service error.
  if (!plan) {
    *reason = problem.toUtf8();
    run.serviceError = ServiceErrorText(*reason);
    return std::nullopt;
  }
  // Only the OpenAI-compatible kind sends the key in a header, so only its key goes through
  // HeaderKeyProblem.
  if (plan->synthesis == ServiceKind::OpenAi) {
    const QByteArray keyProblem =
        HeaderKeyProblem(run.credentials().synthesisKey());
    if (!keyProblem.isEmpty()) {
      *reason = keyProblem;
      run.serviceError = ServiceErrorText(keyProblem);
      return std::nullopt;
    }
  }
  return plan;
}

// The text cut by the kind's own piece size.
QList<QByteArray> SpeechPieces(const ServicePlan &plan,
                               const QByteArray &text) {
  // OpenAI-compatible pieces are counted in characters up to 4096; Watson pieces in bytes as
  // escaped in JSON, up to 5000.
  return plan.synthesis == ServiceKind::OpenAi
             ? SentencePieces(text, OpenAiSpeechPieceSize,
                              PieceMeasure::Characters)
             : SentencePieces(text, SynthesisPieceSize,
                              PieceMeasure::JsonBytes);
}

} // namespace

bool CommitCopy(const QString &source, const QString &destination,
                QString *reason) {
  // Written beside the destination and put in its place at the end, so a
  // failed copy leaves an older destination file as it was, and a link at
  // the destination is replaced, never written through.
  ReplacingFile copy(destination);
  // The commit is tried only after the whole copy is in, so a partial copy never replaces the
  // destination.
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
  QByteArray planProblem;
  const std::optional<ServicePlan> plan = SynthesisPlan(run, &planProblem);
  if (!plan)
    return {{}, false, planProblem};
  // Pieces follow the kind's limit, so the same text may be one piece for Watson and several for
  // OpenAI.
  const QList<QByteArray> pieces = SpeechPieces(*plan, spanish);
  QStringList spoken;
  // Removes the renamed piece files; every exit after the loop starts runs it.
  const auto removeSpoken = [&] {
    for (const QString &path : spoken)
      DeleteFiles(path);
  };
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    const ServiceAnswer piece =
        SpeakPiece(run, *plan, pieces.at(i), audio, report);
    if (!piece.ok) {
      removeSpoken();
      QByteArray reason = piece.reason;
      // Pieces are named only when there are several, e.g. "piece 2 of 3 of the text: ...".
      if (pieces.size() > 1)
        reason = "piece " + QByteArray::number(i + 1) + " of " +
                 QByteArray::number(pieces.size()) + " of the text: " + reason;
      return {{}, false, reason};
    }
    // A single piece stays in message.mp3 and is copied from there below.
    if (pieces.size() == 1)
      break;
    // Each piece's audio waits under a name of its own until all are in.
    const QString kept = workspace + Sep() + QStringLiteral("speech-") +
                         QString::number(i + 1) + QStringLiteral(".mp3");
    // QFile::rename does not overwrite an existing file, so a leftover speech-N.mp3 is removed
    // first.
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
    // One piece is copied with CommitCopy; several are joined straight into the destination.
    written = pieces.size() == 1 ? CommitCopy(audio, to, &reason)
                                 : JoinMp3Files(spoken, to, &reason);
  });
  // The workspace files are removed whether or not the write worked.
  removeSpoken();
  DeleteFiles(audio);
  if (written)
    return {{}, true, {}};
  // A reason is always given, even when the writer left none.
  if (reason.isEmpty())
    reason = QStringLiteral("it could not be written");
  return {{},
          false,
          "cannot write " + QFile::encodeName(destination) + ": " +
              Utf8(reason)};
}

SpokenLines SpeakLines(RunContext &run, const QList<QByteArray> &lines,
                       const QString &folder) {
  ErrorReporter report =
      run.reporter(QStringLiteral("ModConvert"), QStringLiteral("SpeakLines"));
  SpokenLines spoken;
  // A plan problem goes into spoken.reason and ok stays false.
  const std::optional<ServicePlan> plan = SynthesisPlan(run, &spoken.reason);
  if (!plan)
    return spoken;
  // Every piece of every line is a request of its own, in a folder of its
  // own: the calls run at once and must not share a working file.
  QList<ServiceRequest> requests;
  QStringList folders;
  QList<QList<qsizetype>> piecesOfLine;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QList<qsizetype> own;
    // A blank line gets no requests, so its list stays empty and its audio entry below is an empty
    // string.
    if (!lines.at(i).trimmed().isEmpty())
      for (const QByteArray &piece : SpeechPieces(*plan, lines.at(i))) {
        const QString callFolder = folder + Sep() + QStringLiteral("line-") +
                                   QString::number(i + 1) + QLatin1Char('-') +
                                   QString::number(own.size() + 1);
        if (!QDir().mkpath(callFolder)) {
          spoken.reason = "cannot make the folder " +
                          QFile::encodeName(callFolder) +
                          " in the temporary folder";
          return spoken;
        }
        // Each line keeps the indexes of its requests so that answers can be matched back to it
        // after the batch.
        own.append(requests.size());
        folders.append(callFolder);
        requests.append(SpeechRequest(run, *plan, piece, callFolder, report));
      }
    piecesOfLine.append(own);
  }
  QList<CallResult> calls;
  report.step(3, [&] {
    calls = CallServices(run, requests, folders, SynthesisCallsAtOnce);
  });
  // A count that differs means the batch as a whole failed, so no answer is read.
  if (calls.size() != requests.size()) {
    spoken.reason = "the speech service could not be asked";
    return spoken;
  }
  // The first line that fails ends the run; later lines are not checked.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QStringList audio;
    for (const qsizetype call : piecesOfLine.at(i)) {
      const ServiceAnswer answer = SpokenAnswer(
          run, calls.at(call), requests.at(call).answerPath, report);
      if (!answer.ok) {
        spoken.reason = "utterance " + QByteArray::number(i + 1) + " of " +
                        QByteArray::number(lines.size()) + ": " + answer.reason;
        return spoken;
      }
      audio.append(requests.at(call).answerPath);
    }
    QString joined;
    // One piece: its answer file is the line's audio as it is.
    if (audio.size() == 1) {
      joined = audio.first();
    } else if (audio.size() > 1) {
      // Several pieces are joined into "line-N.mp3" directly in folder.
      joined = folder + Sep() + QStringLiteral("line-") +
               QString::number(i + 1) + QStringLiteral(".mp3");
      QString reason;
      if (!JoinMp3Files(audio, joined, &reason)) {
        spoken.reason = "cannot join the audio of utterance " +
                        QByteArray::number(i + 1) + ": " + reason.toUtf8();
        return spoken;
      }
    }
    spoken.audio.append(joined);
  }
  spoken.ok = true;
  return spoken;
}

} // namespace parlavent
