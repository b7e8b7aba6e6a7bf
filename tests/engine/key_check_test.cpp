#include "common/app_state.h"
#include "engine/key_check.h"
#include "engine/key_check_window.h"
#include "engine/tool_workspace.h"
#include "platform/program_folder.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

constexpr const char *Recognize = LoopbackServices::RecognizePath;
constexpr const char *Translate = LoopbackServices::TranslatePath;
constexpr const char *Synthesize = LoopbackServices::SynthesizePath;

class FakeMainWindow : public KeyCheckWindow {
public:
  void restoreDefaultPointer() override { calls.append("pointer"); }
  QString gettingStartedCaption() const override {
    return QStringLiteral("Caption read now");
  }
  void focusGettingStarted() override { calls.append("focus"); }
  QStringList calls;
};

class KeyCheck : public ::testing::Test {
protected:
  void SetUp() override {
    StoreServiceSettings(server.url(), QStringLiteral("test-key"));
    testFlac = WriteFile(program.filePath("test.flac"),
                         "fLaC" + QByteArray(300, '\x11'));
    SetProgramFolderForTesting(program.path());
    PrepareCurl();
    ServiceError.clear();
  }
  void TearDown() override {
    SetProgramFolderForTesting(QString());
    SetKeyCheckWindow(nullptr);
    MainProgressBar = nullptr;
  }

  QStringList requestedPaths() const {
    QStringList paths;
    for (const RecordedRequest &r : server.requests())
      paths.append(QString::fromUtf8(r.path));
    return paths;
  }

  ScopedWorkspace workspace;
  QTemporaryDir program; // the program's folder, with test.flac
  QString testFlac;
  LoopbackServices server;
  ScriptedMessages messages;
};

TEST_F(KeyCheck, PassesWhenAllThreeServicesAnswer) {
  EXPECT_TRUE(CheckKey(false, false));
  EXPECT_TRUE(messages.shown().isEmpty());
  EXPECT_EQ(requestedPaths(), QStringList({Recognize, Translate, Synthesize}));
  const auto requests = server.requests();
  EXPECT_EQ(requests.at(0).body, ReadFile(testFlac));
  EXPECT_EQ(requests.at(1).jsonText(), "Hello, world");
  EXPECT_EQ(requests.at(2).jsonText(), "Hola, mundo");
  EXPECT_FALSE(QFile::exists(workspace.file("test.mp3")));
  EXPECT_FALSE(QFile::exists(workspace.file("message.mp3")));
}

TEST_F(KeyCheck, StopsAtTheFirstFailingStep) {
  const QByteArray page = "<HTML><BODY>Gateway error<P></BODY></HTML>";
  struct Case {
    const char *failing;
    int status;
    QByteArray body;
    QStringList requested;
    QByteArray serviceError;
  };
  const Case cases[] = {
      {Recognize, 502, page, {Recognize}, "Error: \r\n\r\nGateway error"},
      {Recognize, 200, "", {Recognize}, ""},
      {Translate,
       502,
       page,
       {Recognize, Translate},
       "Error: \r\n\r\nGateway error"},
      {Synthesize,
       400,
       LoopbackServices::SpeechErrorBody(400, "Bad Request", "Too long"),
       {Recognize, Translate, Synthesize},
       "Error: \r\n\r\nToo long\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.failing);
    server.restoreDefaultAnswers();
    server.answer(c.failing, c.status, c.body);
    server.clearRequests();
    messages.clear();
    // Left by an interrupted run; the check removes it whatever happens.
    WriteFile(workspace.file("test.mp3"), "old");
    QFile::remove(workspace.file("message.txt"));

    EXPECT_FALSE(CheckKey(false, false));
    EXPECT_EQ(requestedPaths(), c.requested);
    EXPECT_EQ(ServiceError, c.serviceError);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown().first().text,
              "Incorrect. Please check your API keys.\r\n\r\n" +
                  QString::fromUtf8(c.serviceError));
    EXPECT_FALSE(QFile::exists(workspace.file("test.mp3")));
  }
}

// A JSON error from recognition or translation counts as an answer, so with
// a wrong key it is the synthesis step that fails.
TEST_F(KeyCheck, AWrongKeyFailsAtSynthesis) {
  server.setKey("the right key");
  EXPECT_FALSE(CheckKey(false, false));
  EXPECT_EQ(requestedPaths(), QStringList({Recognize, Translate, Synthesize}));
  ASSERT_EQ(messages.shown().size(), 1);
  const Message &shown = messages.shown().first();
  EXPECT_EQ(shown.text, "Incorrect. Please check your API keys.\r\n\r\n"
                        "Error: \r\n\r\nUnauthorized");
  EXPECT_EQ(shown.kind, MessageKind::Error);
  EXPECT_EQ(shown.buttons, MessageButtons::Ok);
  EXPECT_EQ(shown.icon, MessageIcon::None);
}

TEST_F(KeyCheck, MessageAndWindowChangesDependOnTheCaller) {
  const QString first = "Incorrect. Please check your API keys.\r\n\r\n"
                        "Error: \r\n\r\nUnauthorized";
  struct Case {
    bool fromWindow;
    bool fromSettings;
    bool installWindow;
    QString text;
    QStringList windowCalls;
    bool barReset;
  };
  const Case cases[] = {
      {true,
       false,
       true,
       first + "\r\n\r\nPlease click on Caption read now",
       {"pointer", "focus"},
       true},
      {true,
       false,
       false,
       first + "\r\n\r\nPlease click on Getting Started / Enter Your IBM "
               "Cloud API Key",
       {},
       true},
      {true, true, true, first, {}, false},
      {false, false, true, first, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    server.setKey("the right key");
    messages.clear();
    FakeMainWindow window;
    RecordingBar bar;
    bar.setValue(40);
    bar.setText("Translating file a.mp3...");
    MainProgressBar = &bar;
    SetKeyCheckWindow(c.installWindow ? &window : nullptr);

    EXPECT_FALSE(CheckKey(c.fromWindow, c.fromSettings));
    ASSERT_EQ(messages.texts(), QStringList({c.text}));
    EXPECT_EQ(window.calls, c.windowCalls);
    EXPECT_EQ(bar.value() == 0 && bar.text() == "Progress Bar", c.barReset);
    MainProgressBar = nullptr;
  }
}

} // namespace
