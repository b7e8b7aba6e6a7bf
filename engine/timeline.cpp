#include "engine/timeline.h"

#include "common/file_helpers.h"
#include "engine/run_context.h"
#include "engine/tool_run.h"
#include "platform/native_path.h"
#include "platform/resource_store.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace parlavent {

namespace {

// sox's tools run this many at a time; more only waits for the cores.
constexpr int SoxAtOnce = 4;
// A start later than this counts as pushed, not as rounding.
constexpr double PushedAfter = 0.02;
constexpr qint64 BytesPerSample = 2;
// An MP3 decodes this many samples later than it was encoded (the encoder's
// 576 and the decoder's 529; sox writes no tag that tells players to skip
// them), so the timeline is laid that much earlier.
constexpr qint64 Mp3Lead = 1105;

QStringList RawFormat() {
  return {QStringLiteral("-t"), QStringLiteral("raw"),
          QStringLiteral("-r"), QString::number(TimelineRate),
          QStringLiteral("-e"), QStringLiteral("signed-integer"),
          QStringLiteral("-b"), QStringLiteral("16"),
          QStringLiteral("-c"), QStringLiteral("1")};
}

// The speech alone: the clip's silence at its start and end is cut, the
// MP3 decoder's lead-in with it.
const QStringList TrimSilence = {
    QStringLiteral("silence"), QStringLiteral("1"),
    QStringLiteral("0.01"),    QStringLiteral("-50d"),
    QStringLiteral("reverse"), QStringLiteral("silence"),
    QStringLiteral("1"),       QStringLiteral("0.01"),
    QStringLiteral("-50d"),    QStringLiteral("reverse")};

struct SoxJob {
  ToolCommand command;
  QString errors;
};

// Runs the jobs a few at a time; false with the first failure's words.
bool RunSox(RunContext &run, const QList<SoxJob> &jobs, QString *reason) {
  QList<ToolCommand> commands;
  QList<ToolOutput> outputs;
  for (const SoxJob &job : jobs) {
    commands.append(job.command);
    ToolOutput output;
    output.errorFile = job.errors;
    outputs.append(output);
  }
  const QList<int> codes = RunTools(run, commands, outputs, SoxAtOnce);
  bool ok = true;
  for (qsizetype i = 0; i < jobs.size(); ++i) {
    if (ok && codes.at(i) != 0) {
      ok = false;
      const QString line = ToolFailureLine(jobs.at(i).errors);
      *reason =
          run.stopRequested() ? QStringLiteral("stopped")
          : codes.at(i) == -1
              ? QStringLiteral("sox could not be started")
              : QStringLiteral("sox could not place the speech") +
                    (line.isEmpty() ? QString() : QStringLiteral(": ") + line);
    }
    DeleteFiles(jobs.at(i).errors);
  }
  return ok;
}

// Appends bytes of silence; false when the file takes no more.
bool WriteSilence(QFile &out, qint64 samples) {
  static const QByteArray zeros(64 * 1024, '\0');
  qint64 bytes = samples * BytesPerSample;
  while (bytes > 0) {
    const qint64 now = std::min<qint64>(bytes, zeros.size());
    if (out.write(zeros.constData(), now) != now)
      return false;
    bytes -= now;
  }
  return true;
}

// Where a clip is first heard: its first 10 ms at -40 dB or more (as an
// English onset is found), within its first 0.3 s. The soft sound before it
// is kept, but laid before the English start.
qint64 HeardFrom(const QByteArray &clip) {
  const auto *sample = reinterpret_cast<const qint16 *>(clip.constData());
  const qint64 count = clip.size() / BytesPerSample;
  const qint64 window = TimelineRate / 100;
  const double loud = window * std::pow(32768.0 * std::pow(10.0, -2.0), 2);
  for (qint64 w = 0;
       w + window <= count && w < qint64(OnsetReach * TimelineRate);
       w += window) {
    double energy = 0;
    for (qint64 k = w; k < w + window; ++k)
      energy += double(sample[k]) * sample[k];
    if (energy >= loud)
      return w;
  }
  return 0;
}

} // namespace

QList<Placement> PlaceUtterances(const QList<double> &starts,
                                 const QList<double> &lengths, double total) {
  QList<Placement> placed;
  double free = 0; // where the previous utterance ends
  for (qsizetype i = 0; i < starts.size(); ++i) {
    Placement place;
    place.at = std::max(starts.at(i), free);
    const double slotEnd =
        i + 1 < starts.size() ? starts.at(i + 1) : std::max(total, place.at);
    const double room = slotEnd - place.at;
    const double length = lengths.value(i);
    if (length > room)
      place.tempo = room > 0 ? std::min(MostTempo, length / room) : MostTempo;
    free = place.at + length / place.tempo;
    placed.append(place);
  }
  return placed;
}

QList<double> HeardOnsets(const QByteArray &samples, int rate,
                          const QList<double> &starts) {
  const auto *sample = reinterpret_cast<const qint16 *>(samples.constData());
  const qsizetype count = samples.size() / BytesPerSample;
  const qsizetype window = std::max(1, rate / 100);
  QList<double> level; // dB below full scale, each 10 ms
  for (qsizetype w = 0; w + window <= count; w += window) {
    double energy = 0;
    for (qsizetype k = w; k < w + window; ++k)
      energy += double(sample[k]) * sample[k];
    level.append(10 * std::log10(energy / double(window) + 1) - 90.3);
  }
  if (level.size() < 4)
    return starts;
  // Sound is 15 dB over the recording's own floor (its quietest tenth), and
  // at least -40 dB.
  QList<double> sorted = level;
  std::sort(sorted.begin(), sorted.end());
  const double threshold =
      std::max(-40.0, sorted.at(sorted.size() / 10) + 15.0);
  // Where sound starts after 0.25 s of quiet and lasts 30 ms: a dip inside
  // a word or between words is no start.
  QList<qsizetype> rises;
  qsizetype lastLoud = -100;
  for (qsizetype w = 0; w + 2 < level.size(); ++w) {
    if (level.at(w) < threshold)
      continue;
    if (w - lastLoud > 25 && level.at(w + 1) >= threshold &&
        level.at(w + 2) >= threshold)
      rises.append(w);
    lastLoud = w;
  }
  const qsizetype reach = qsizetype(OnsetReach * 100);
  QList<double> onsets;
  for (const double start : starts) {
    const qsizetype at = qsizetype(std::llround(start * 100));
    qsizetype best = -1;
    for (const qsizetype w : rises)
      if (std::abs(w - at) <= reach &&
          (best < 0 || std::abs(w - at) < std::abs(best - at)))
        best = w;
    onsets.append(best >= 0 ? double(best) / 100 : start);
  }
  return onsets;
}

QList<double> HeardOnsetsIn(RunContext &run, const QString &audio,
                            const QString &folder,
                            const QList<double> &starts) {
  constexpr int Rate = 8000;
  const QString raw = folder + Sep() + QStringLiteral("heard.raw");
  QStringList format = RawFormat();
  format[3] = QString::number(Rate);
  QString reason;
  const bool decoded = RunSox(
      run,
      {{{ResourcePath(ResSox), QStringList{audio} + format + QStringList{raw}},
        folder + Sep() + QStringLiteral("heard-errors.txt")}},
      &reason);
  QFile file(raw);
  const QByteArray samples =
      decoded && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  file.close();
  DeleteFiles(raw);
  return samples.isEmpty() ? starts : HeardOnsets(samples, Rate, starts);
}

bool LayOutSpeech(RunContext &run, const QStringList &clips,
                  const QList<double> &starts, double total,
                  const QString &folder, const QString &destination,
                  TimedSpeech *summary, QString *reason) {
  const QString sox = ResourcePath(ResSox);
  const auto file = [&](const QString &name, qsizetype i) {
    return folder + Sep() + name + QString::number(i + 1) +
           QStringLiteral(".raw");
  };
  // Each clip as raw samples, its own silence cut.
  QList<SoxJob> jobs;
  QList<qsizetype> spoken;
  for (qsizetype i = 0; i < clips.size(); ++i) {
    if (clips.at(i).isEmpty())
      continue;
    spoken.append(i);
    jobs.append(
        {{sox, QStringList{clips.at(i)} + RawFormat() +
                   QStringList{file(QStringLiteral("clip-"), i)} + TrimSilence},
         file(QStringLiteral("clip-errors-"), i)});
  }
  const auto removeClips = [&] {
    for (const qsizetype i : spoken) {
      DeleteFiles(file(QStringLiteral("clip-"), i));
      DeleteFiles(file(QStringLiteral("fast-"), i));
    }
  };
  if (!RunSox(run, jobs, reason)) {
    removeClips();
    return false;
  }
  QList<double> useStarts;
  QList<double> lengths;
  for (const qsizetype i : spoken) {
    useStarts.append(starts.value(i));
    lengths.append(double(FileSizeOrZero(file(QStringLiteral("clip-"), i))) /
                   BytesPerSample / TimelineRate);
  }
  const QList<Placement> placed = PlaceUtterances(useStarts, lengths, total);

  // The ones too long for their slot, sped up.
  jobs.clear();
  QStringList samples;
  TimedSpeech done;
  for (qsizetype k = 0; k < spoken.size(); ++k) {
    const qsizetype i = spoken.at(k);
    if (placed.at(k).tempo <= 1.0005) {
      samples.append(file(QStringLiteral("clip-"), i));
      continue;
    }
    ++done.spedUp;
    samples.append(file(QStringLiteral("fast-"), i));
    jobs.append(
        {{sox, RawFormat() + QStringList{file(QStringLiteral("clip-"), i)} +
                   RawFormat() +
                   QStringList{file(QStringLiteral("fast-"), i),
                               QStringLiteral("tempo"), QStringLiteral("-s"),
                               QString::number(placed.at(k).tempo, 'f', 4)}},
         file(QStringLiteral("fast-errors-"), i)});
  }
  if (!RunSox(run, jobs, reason)) {
    removeClips();
    return false;
  }

  // The timeline: each clip from its start, by the sample, silence between.
  const QString timeline = folder + Sep() + QStringLiteral("timeline.raw");
  QFile out(timeline);
  bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  qint64 cursor = 0;
  for (qsizetype k = 0; written && k < spoken.size(); ++k) {
    QFile in(samples.at(k));
    const QByteArray clip =
        in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    in.close();
    const qint64 own =
        std::max<qint64>(0, std::llround(useStarts.at(k) * TimelineRate) -
                                Mp3Lead - HeardFrom(clip));
    const qint64 at = std::max(own, cursor);
    if (at - own > PushedAfter * TimelineRate)
      ++done.pushed;
    written = !clip.isEmpty() && WriteSilence(out, at - cursor) &&
              out.write(clip) == clip.size();
    cursor = at + clip.size() / BytesPerSample;
  }
  const qint64 end = std::llround(total * TimelineRate) - Mp3Lead;
  if (written && cursor < end)
    written = WriteSilence(out, end - cursor);
  written = written && out.flush();
  const QString writeError = out.errorString();
  out.close();
  removeClips();
  if (!written) {
    DeleteFiles(timeline);
    *reason = QStringLiteral("the speech could not be laid out in the "
                             "temporary folder: ") +
              writeError;
    return false;
  }
  done.utterances = int(spoken.size());
  done.overEnd = cursor > end ? double(cursor - end) / TimelineRate : 0;
  done.seconds = double(std::max(cursor, end) + Mp3Lead) / TimelineRate;

  jobs = {{{sox, RawFormat() + QStringList{timeline, QStringLiteral("-t"),
                                           QStringLiteral("mp3"), destination}},
           folder + Sep() + QStringLiteral("encode-errors.txt")}};
  const bool encoded = RunSox(run, jobs, reason);
  DeleteFiles(timeline);
  if (!encoded) {
    DeleteFiles(destination);
    return false;
  }
  *summary = done;
  return true;
}

} // namespace parlavent
