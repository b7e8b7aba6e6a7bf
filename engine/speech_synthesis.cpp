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

#include <QFile>
#include <optional>

namespace parlavent {

namespace {

QByteArray Head(const QString &path, qint64 bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.read(bytes);
}

QByteArray Utf8(const QString &text) { return text.toUtf8(); }

// One synthesis request for one piece; the audio in message.mp3 when ok.
ServiceAnswer SpeakPiece(RunContext &run, const ServicePlan &plan,
                         const QByteArray &piece, const QString &audio,
                         ErrorReporter &report) {
  ServiceRequest request{{}, {}, {}, audio, AudioAnswerLimit, {}};
  CallResult call;
  report.step(2, [&] {
    const ServiceCredentials &credentials = run.credentials();
    request.key = credentials.synthesisKey();
    if (plan.synthesis == ServiceKind::OpenAi) {
      request.auth = ServiceAuth::Bearer;
      request.url = OpenAiSpeechUrl(credentials.synthesisUrl());
      request.command = SynthesizeCommand(run.folder(), false);
      request.body =
          OpenAiSpeechBody(plan.synthesisModel, plan.synthesisVoice, piece);
    } else {
      request.url = SynthesizeUrl(credentials.synthesisUrl());
      request.command = SynthesizeCommand(run.folder());
      request.body = SynthesizeBody(piece);
    }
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
  QString problem;
  const std::optional<ServicePlan> plan =
      PlanServices(run.credentials(), &problem);
  if (!plan) {
    run.serviceError = ServiceErrorText(problem.toUtf8());
    return {{}, false, problem.toUtf8()};
  }
  if (plan->synthesis == ServiceKind::OpenAi) {
    const QByteArray keyProblem =
        HeaderKeyProblem(run.credentials().synthesisKey());
    if (!keyProblem.isEmpty()) {
      run.serviceError = ServiceErrorText(keyProblem);
      return {{}, false, keyProblem};
    }
  }
  const QList<QByteArray> pieces =
      plan->synthesis == ServiceKind::OpenAi
          ? SentencePieces(spanish, OpenAiSpeechPieceSize,
                           PieceMeasure::Characters)
          : SentencePieces(spanish, SynthesisPieceSize,
                           PieceMeasure::JsonBytes);
  QStringList spoken;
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
