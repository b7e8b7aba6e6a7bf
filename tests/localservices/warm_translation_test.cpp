// Warm translation programs: requests in step, and a program that ends,
// hangs or answers twice never gives one text's answer to another.
#include "localservices/apertium_stream.h"
#include "localservices/apertium_translator.h"
#include "localservices/child_pipeline.h"
#include "localservices/service_files.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace parlavent::services;
using parlavent::test::BuildDir;

namespace {

using Clock = std::chrono::steady_clock;

// This process's children running `name`, oldest first.
std::vector<pid_t> ChildrenNamed(const std::string &name) {
  std::vector<pid_t> found;
  for (const auto &task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string comm_name;
      // The kernel keeps 15 characters of a program's name.
      if (std::getline(comm, comm_name) && comm_name == name.substr(0, 15))
        found.push_back(pid);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Bytes waiting on a program's standard input: a request has reached it.
int WaitingInput(pid_t pid) {
  const int fd =
      ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY);
  if (fd < 0)
    return 0;
  int bytes = 0;
  if (::ioctl(fd, FIONREAD, &bytes) != 0)
    bytes = 0;
  ::close(fd);
  return bytes;
}

ApertiumTranslator
Translator(unsigned warm,
           std::chrono::milliseconds timeout = kTranslationTimeout) {
  return ApertiumTranslator(kApertiumModes, timeout,
                            (BuildDir() + "/" + kWordChoicesFile).toStdString(),
                            warm);
}

} // namespace

TEST(WarmPipeline, AnswersInStepOrSaysWhyNot) {
  const auto soon = [] { return Clock::now() + std::chrono::seconds(20); };
  {
    WarmPipeline echo({{"cat"}, {"cat"}});
    ASSERT_TRUE(echo.usable()) << echo.failure();
    for (const std::string text : {"hello", "", "world"}) {
      const PipelineResult run = echo.exchange(text, soon());
      EXPECT_TRUE(run.ok) << run.messages;
      EXPECT_EQ(run.output, text);
    }
  }
  struct Case {
    std::vector<std::vector<std::string>> programs;
    std::string failure; // a part of it
    bool timedOut;
  } cases[] = {
      // Two answers for one request.
      {{{"bash", "-c", "read -r -d '' x; printf '%s\\0%s\\0' \"$x\" \"$x\""}},
       "out of step",
       false},
      {{{"cat"}, {"sh", "-c", "exit 3"}}, "sh ended with status 3", false},
      {{{"cat"}, {"sh", "-c", "kill -9 $$"}}, "killed by signal 9", false},
      {{{"cat"}, {"sleep", "30"}}, "took too long", true},
  };
  for (const Case &c : cases) {
    WarmPipeline pipeline(c.programs);
    ASSERT_TRUE(pipeline.usable()) << pipeline.failure();
    const auto deadline =
        c.timedOut ? Clock::now() + std::chrono::milliseconds(300) : soon();
    const PipelineResult run = pipeline.exchange("hello", deadline);
    EXPECT_FALSE(run.ok) << c.failure;
    EXPECT_EQ(run.timedOut, c.timedOut) << c.failure;
    EXPECT_FALSE(pipeline.usable());
    EXPECT_NE(pipeline.failure().find(c.failure), std::string::npos)
        << pipeline.failure();
    // A broken pipeline takes no more requests.
    EXPECT_FALSE(pipeline.exchange("again", soon()).ok);
  }
  WarmPipeline missing({{"cat"}, {"parlavent-no-such-program"}});
  EXPECT_FALSE(missing.usable());
  EXPECT_NE(missing.failure().find("cannot start parlavent-no-such-program"),
            std::string::npos)
      << missing.failure();
}

TEST(WarmPipeline, OnlyApertiumsFlushingProgramsRunWarm) {
  EXPECT_EQ(NullFlushStages({{"lt-proc", "a.bin"}, {"apertium-pretransfer"}}),
            (std::vector<std::vector<std::string>>{
                {"lt-proc", "-z", "a.bin"}, {"apertium-pretransfer", "-z"}}));
  EXPECT_TRUE(
      NullFlushStages({{"lt-proc", "a.bin"}, {"sed", "s/a/b/"}}).empty());
}

// The service formats text for the warm programs itself, as Apertium's
// plain-text deformatter and reformatter do (they cannot run warm).
TEST(WarmTranslation, TextIsFormattedAsApertiumsOwnProgramsDo) {
  const std::string texts[] = {
      "Hello, world",
      "a.",
      " lead",
      "  lead",
      "\n\nlead",
      "a   ",
      "a. ",
      "a\tb  c",
      "a\nb\n\nc\n\n\nd",
      "a\n \nb \n\n c",
      "a\r\n\r\nb\r\n\nc\n\r\nd\r\re",
      "x ~ y~z",
      "^$@\\/<>[]{}*#+|\"'`%&_=:-",
      "end \xe2\x80\xa6 \xc2\xa0 \f\v",
      "a\n",
      "a\n\n",
      "   ",
      "",
      std::string("nul\0led", 8),
  };
  for (const std::string &text : texts) {
    const PipelineResult destxt = RunPipeline({{"apertium-destxt"}}, text);
    ASSERT_TRUE(destxt.ok) << destxt.messages;
    const std::string stream = DeformatPlainText(text);
    EXPECT_EQ(stream, destxt.output) << text;
    const PipelineResult retxt = RunPipeline({{"apertium-retxt"}}, stream);
    ASSERT_TRUE(retxt.ok) << retxt.messages;
    EXPECT_EQ(ReformatPlainText(stream), retxt.output) << stream;
  }
  // What the engine writes in its own way.
  for (const std::string stream : {"Hola, mundo.[]", "a..[][  ]b", "x[]y.[].[]",
                                   "a[x\\]y]b\\^", "[\n\n]T\\@.[][ ]"}) {
    const PipelineResult retxt = RunPipeline({{"apertium-retxt"}}, stream);
    ASSERT_TRUE(retxt.ok) << retxt.messages;
    EXPECT_EQ(ReformatPlainText(stream), retxt.output) << stream;
  }
}

// The same text many times at once and distinct texts beside it, on fewer
// warm sets than requests; one program is killed while a text is inside
// it. Every answer is its own text's, as a fresh start translates it.
TEST(WarmTranslation, NoAnswerGoesToAnotherTextWhenAProgramIsKilled) {
  const ApertiumTranslator cold = Translator(0);
  if (!cold.hasModel("en-es"))
    GTEST_SKIP() << "apertium-en-es is not installed";
  const std::vector<std::string> texts = {
      "Hello, world", "please close the window",
      "I would like a glass of water", "my brother lives in London",
      "the meeting starts at nine"};
  std::map<std::string, std::string> expected;
  for (const auto &t : texts) {
    const auto spanish = cold.translate("en-es", t);
    ASSERT_TRUE(spanish) << t;
    expected[t] = *spanish;
  }

  const ApertiumTranslator warm = Translator(3);
  ASSERT_TRUE(warm.keepsWarm("en-es"));
  // Warm sets there, then one program stopped so the next text held there
  // waits inside it.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(warm.translate("en-es", texts[0]), expected[texts[0]]);
  const std::vector<pid_t> generators = ChildrenNamed("apertium-postchunk");
  ASSERT_FALSE(generators.empty());
  const pid_t victim = generators.front();
  ASSERT_EQ(::kill(victim, SIGSTOP), 0);

  std::mutex mutex;
  std::vector<std::string> wrong;
  int answered = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 6; ++i) {
        // Half the clients send the same text every time.
        const std::string &text =
            c % 2 == 0 ? texts[0] : texts[(c + i) % texts.size()];
        std::string why;
        const auto spanish = warm.translate("en-es", text, nullptr, &why);
        std::lock_guard lock(mutex);
        if (spanish != expected[text])
          wrong.push_back(text + " gave " +
                          spanish.value_or("(failed: " + why + ")"));
        ++answered;
      }
    });
  }
  // The stopped program holds a text: now it goes.
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (WaitingInput(victim) == 0 && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(WaitingInput(victim), 0) << "no text reached the stopped program";
  ::kill(victim, SIGKILL);
  for (auto &client : clients)
    client.join();
  EXPECT_EQ(answered, 48);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong[0];
  const std::vector<pid_t> after = ChildrenNamed("apertium-postchunk");
  EXPECT_EQ(std::count(after.begin(), after.end(), victim), 0);
  EXPECT_LE(after.size(), 3u);
}

// A program that hangs costs its text the time allowed, and no more: the
// next text runs on fresh programs.
TEST(WarmTranslation, AHungProgramIsReplaced) {
  const ApertiumTranslator warm = Translator(1, std::chrono::seconds(4));
  if (!warm.keepsWarm("en-es"))
    GTEST_SKIP() << "apertium-en-es is not installed";
  std::string why;
  // The first start may be slow on a busy machine: as many tries as needed.
  std::optional<std::string> first;
  for (int i = 0; i < 3 && !first; ++i)
    first = warm.translate("en-es", "Hello, world", nullptr, &why);
  ASSERT_EQ(first, "Hola, mundo") << why;
  const std::vector<pid_t> taggers = ChildrenNamed("apertium-tagger");
  ASSERT_EQ(taggers.size(), 1u);
  ASSERT_EQ(::kill(taggers[0], SIGSTOP), 0);
  bool timedOut = false;
  EXPECT_FALSE(warm.translate("en-es", "Good morning", &timedOut, &why));
  EXPECT_TRUE(timedOut);
  EXPECT_NE(why.find("took too long"), std::string::npos) << why;
  std::optional<std::string> again;
  for (int i = 0; i < 3 && !again; ++i)
    again = warm.translate("en-es", "Hello, world", nullptr, &why);
  EXPECT_EQ(again, "Hola, mundo") << why;
  const std::vector<pid_t> now = ChildrenNamed("apertium-tagger");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], taggers[0]);
}

// Programs prepared while a recording is recognized are the ones its text
// then uses: no second set starts beside them.
TEST(WarmTranslation, PreparedProgramsServeTheNextText) {
  const ApertiumTranslator warm = Translator(2);
  if (!warm.keepsWarm("en-es"))
    GTEST_SKIP() << "apertium-en-es is not installed";
  warm.prepare("en-es");
  warm.prepare("en-es");
  std::string why;
  EXPECT_EQ(warm.translate("en-es", "Hello, world", nullptr, &why),
            "Hola, mundo")
      << why;
  EXPECT_EQ(ChildrenNamed("apertium-tagger").size(), 1u);
}
