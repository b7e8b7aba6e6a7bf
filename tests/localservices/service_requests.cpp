/*
 * Helpers that make FLAC recordings with the sox tool and send them to a running ServiceProcess,
 * returning each answer as one comparable string. Recognize folds the status and body, or the
 * client's error, into a single text, so tests can compare whole answers with EXPECT_EQ.
 * ExpectTheSameAnswerWhateverCameBefore chains the two: the first answer fixes the reference, then
 * the same recording is sent again after a different one and beside a batch of concurrent
 * requests, one thread each.
 */
#include "tests/localservices/service_requests.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

namespace parlavent::test {

std::string Flac(ScopedWorkspace &ws, const QStringList &inputs,
                 const QString &name, const QStringList &effects) {
  const QString out = ws.file(name);
  QProcess sox;
  sox.start("sox", inputs + QStringList{out} + effects);
  // 300000 ms is five minutes; a timeout or a failed exit only records a failed expectation, so
  // the output file is still read and returned.
  EXPECT_TRUE(sox.waitForFinished(300000));
  EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
  return ReadFile(out).toStdString();
}

std::string Recognize(const ServiceProcess &service, const std::string &flac) {
  auto res = service.client()->Post("/v1/recognize", flac, "audio/flac");
  if (!res)
    return "no answer: " + httplib::to_string(res.error());
  return std::to_string(res->status) + " " + res->body;
}

void ExpectTheSameAnswerWhateverCameBefore(
    const ServiceProcess &service, const std::string &recording,
    const std::string &other, const std::vector<std::string> &together,
    std::string &reference, const std::string &label) {
  const std::string fresh = Recognize(service, recording);
  ASSERT_EQ(fresh.rfind("200 ", 0), 0u) << fresh;
  if (reference.empty())
    reference = fresh;
  EXPECT_EQ(fresh, reference) << label << ", first request";
  Recognize(service, other);
  EXPECT_EQ(Recognize(service, recording), reference)
      << label << ", after another recording";
  std::vector<std::future<std::string>> answers;
  // The lambda holds flac by reference into together, which outlives every future because each is
  // waited on by get below.
  for (const std::string &flac : together)
    answers.push_back(std::async(std::launch::async,
                                 [&] { return Recognize(service, flac); }));
  std::vector<std::string> got;
  for (auto &answer : answers)
    got.push_back(answer.get());
  for (std::size_t i = 0; i < together.size(); ++i) {
    // Copies of recording must match reference; any other repeated recording is only checked
    // against its earlier copies, since its right answer is not known.
    if (together[i] == recording) {
      EXPECT_EQ(got[i], reference) << label << ", concurrent";
      continue;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (together[j] == together[i]) {
        EXPECT_EQ(got[j], got[i]) << label << ", concurrent";
      }
    }
  }
}

} // namespace parlavent::test
