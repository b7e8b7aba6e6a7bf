/*
 * Tests CheckKey against a loopback server whose answers and expected keys each test sets. The
 * check probes recognition, translation and synthesis in that order, using a test recording from
 * the program folder. Tests inspect the result's pass flag, failure text, optional message box and
 * window flags, as well as the request paths the server saw. The fixture points the program folder
 * at a temporary directory, and teardown asserts that the check itself showed and reported
 * nothing. LocalServicesHint, which decides when a failure points at services on this computer, is
 * tested on its own.
 */
#include "common/settings_store.h"
#include "engine/key_check.h"
#include "engine/local_services_hint.h"
#include "engine/tool_workspace.h"
#include "platform/program_folder.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/closed_port.h"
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

class KeyCheck : public ::testing::Test {
protected:
  void SetUp() override {
    StoreServiceSettings(server.url(), QStringLiteral("test-key"));
    // The recognizer's received body is compared with these bytes, so the file only has to exist
    // and start like a FLAC.
    testFlac = WriteFile(program.filePath("test.flac"),
                         "fLaC" + QByteArray(300, '\x11'));
    SetProgramFolderForTesting(program.path());
    PrepareCurl(workspace.run());
  }
  void TearDown() override {
    // Resets the program folder so later tests do not inherit this temporary one.
    SetProgramFolderForTesting(QString());
    // The check shows nothing itself and tells nothing: its box is in its
    // result, for the caller to show.
    EXPECT_TRUE(messages.shown().isEmpty());
    EXPECT_TRUE(told.events().isEmpty());
  }

  // A check from the command line, with the keys stored now.
  KeyCheckResult check() { return CheckKey(workspace.run(), false, false); }

  // The text of the failure's box; empty when there is none.
  static QString boxText(const KeyCheckResult &result) {
    return result.message ? result.message->text : QString();
  }

  // The check's message for a failure at one service.
  QString failureText(const QString &serviceError, const QString &service,
                      const QString &reason = QString()) const {
    // Builds the exact box text. It is the headline, then either the service's own error or an
    // "Error:" block holding the reason, then the service name, the provider label and the server
    // URL, all joined by CRLF pairs.
    QString text = "Incorrect. Please check your API keys.\r\n\r\n";
    if (serviceError.isEmpty())
      text += "Error: \r\n\r\n" + reason + "\r\n\r\n";
    else
      text += serviceError + "\r\n\r\n";
    return text + "Service: " + service + " (Watson), " + server.url();
  }

  QStringList requestedPaths() const {
    QStringList paths;
    for (const RecordedRequest &r : server.requests())
      paths.append(QString::fromUtf8(r.path));
    return paths;
  }

  // Declaration order matters: told is built from workspace.run(), so workspace must be
  // constructed first.
  ScopedWorkspace workspace;
  RunRecorder told{workspace.run()};
  QTemporaryDir program; // the program's folder, with test.flac
  QString testFlac;
  LoopbackServices server;
  ScriptedMessages messages;
};

TEST_F(KeyCheck, PassesWhenAllThreeServicesAnswer) {
  const KeyCheckResult result = check();
  EXPECT_TRUE(result.passed);
  EXPECT_EQ(result.failure, "");
  EXPECT_FALSE(result.message.has_value());
  // The recognizer receives test.flac byte for byte, the translator the English greeting and the
  // synthesizer its Spanish answer, and no test.mp3 or message.mp3 is left.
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
    QString service;
    QString reason;
  };
  // Each case gives the failing endpoint's status and body, the paths expected before the check
  // stops, the service error the run keeps, and the reason used when that error is empty. Chopping
  // one byte off the recognition body leaves the JSON unterminated at byte 230 of 230, and a 500
  // carrying a valid translation still fails on its status.
  const Case cases[] = {
      {Recognize,
       502,
       page,
       {Recognize},
       "Error: \r\n\r\nGateway error",
       "speech to text",
       ""},
      {Recognize,
       200,
       "",
       {Recognize},
       "",
       "speech to text",
       "the service sent an empty answer"},
      {Recognize,
       200,
       LoopbackServices::RecognitionBody({"cut off "}).chopped(1),
       {Recognize},
       "",
       "speech to text",
       "the answer is not complete JSON (unterminated object at byte 230 of "
       "230)"},
      {Recognize,
       401,
       LoopbackServices::UnauthorizedBody,
       {Recognize},
       "Error: \r\n\r\nUnauthorized",
       "speech to text",
       ""},
      {Translate,
       502,
       page,
       {Recognize, Translate},
       "Error: \r\n\r\nGateway error",
       "translator",
       ""},
      {Translate,
       404,
       R"({"code":404, "error": "Not Found"})",
       {Recognize, Translate},
       "Error: \r\n\r\nNot Found",
       "translator",
       ""},
      {Translate,
       500,
       R"({"translations":[{"translation":"hola"}]})",
       {Recognize, Translate},
       "",
       "translator",
       R"(the service answered with HTTP status 500: {"translations":[{"translation":"hola"}]})"},
      {Synthesize,
       400,
       LoopbackServices::SpeechErrorBody(400, "Bad Request", "Too long"),
       {Recognize, Translate, Synthesize},
       "Error: \r\n\r\nToo long",
       "text to speech",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.failing);
    // Undoes the previous case's failing answer, so only c.failing misbehaves in this case.
    server.restoreDefaultAnswers();
    server.answer(c.failing, c.status, c.body);
    server.clearRequests();
    // Left by an interrupted run; the check removes it whatever happens.
    WriteFile(workspace.file("test.mp3"), "old");
    QFile::remove(workspace.file("message.txt"));

    const KeyCheckResult result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(requestedPaths(), c.requested);
    EXPECT_EQ(workspace.run().serviceError, c.serviceError);
    // The box shows the service error when there is one, otherwise the reason: an empty 200 answer
    // gives an "Error:" block with "the service sent an empty answer".
    EXPECT_EQ(
        boxText(result).toStdString(),
        failureText(QString::fromUtf8(c.serviceError), c.service, c.reason)
            .toStdString());
    EXPECT_FALSE(QFile::exists(workspace.file("test.mp3")));
  }
}

// A wrong key for any one service fails the check at that service.
TEST_F(KeyCheck, AWrongKeyFailsItsOwnStep) {
  const struct {
    const char *path;
    const char *service;
    QStringList requested;
  } cases[] = {
      {Recognize, "speech to text", {Recognize}},
      {Translate, "translator", {Recognize, Translate}},
      {Synthesize, "text to speech", {Recognize, Translate, Synthesize}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.service);
    // The path-less setKey resets the expected key everywhere. Giving one path another key then
    // makes only that step answer Unauthorized, so the check stops there.
    server.setKey("test-key");
    server.setKey(c.path, "the right key");
    server.clearRequests();
    const KeyCheckResult result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(requestedPaths(), c.requested);
    ASSERT_TRUE(result.message.has_value());
    const Message &shown = *result.message;
    EXPECT_EQ(shown.text,
              failureText("Error: \r\n\r\nUnauthorized", c.service));
    EXPECT_EQ(shown.kind, MessageKind::Error);
    EXPECT_EQ(shown.buttons, MessageButtons::Ok);
    EXPECT_EQ(shown.icon, MessageIcon::None);
  }
}

TEST_F(KeyCheck, NoAnswerFailsWithCurlsReason) {
  // A port on this computer that is reserved but takes no connection: curl
  // is refused at once. The services named there are not running.
  const ClosedLoopbackPort closed;
  // URLID2 is the translator's URL, so recognition still succeeds. The box leads with the
  // unreachable address and curl's error 7, and ends with the hint to start the local services.
  const QString gone = closed.url();
  StoreServiceSetting("URLID2", gone);
  const KeyCheckResult result = check();
  EXPECT_FALSE(result.passed);
  const QString text = boxText(result);
  EXPECT_TRUE(text.startsWith("Incorrect. Please check your API keys.\r\n\r\n"
                              "Nothing answers at " +
                              gone +
                              ": the translator service is not running "
                              "there, or the address is wrong.\r\n\r\n"
                              "Error: \r\n\r\ncurl: (7) Failed to connect"))
      << text.toStdString();
  EXPECT_TRUE(text.contains(
      "\r\n\r\nService: translator (Watson), " + gone +
      "\r\n\r\nThe offline services on this computer are not running: "
      "nothing answers at " +
      gone +
      ".\r\nStart them with:\r\nsystemctl --user start "
      "parlavent-services\r\n"))
      << text.toStdString();
}

// When the key is not the problem, the true cause comes first after the
// headline, and only settings that may be at fault send the user to them.
// A password in the URL shows nowhere.
TEST_F(KeyCheck, TheTrueCauseComesFirst) {
  const ClosedLoopbackPort closed;
  QString withPassword = closed.url();
  // The expected texts use the same URL with the user and password replaced by ***.
  withPassword.replace("http://", "http://bob:hunter2@");
  const QString masked =
      QString(closed.url()).replace("http://", "http://***@");
  const struct {
    const char *name;
    QString url;
    QString cause;
    bool toSettings;
  } cases[] = {
      {"no URL", "",
       "The speech to text URL is not set: type the service's URL in the "
       "settings.",
       true},
      {"not http", "ftp://127.0.0.1:21",
       "The speech to text URL ftp://127.0.0.1:21 does not start with "
       "http:// or https://.",
       true},
      {"nothing listens", withPassword,
       "Nothing answers at " + masked +
           ": the speech to text service is not running there, or the "
           "address is wrong.",
       false},
  };
  // A missing or non-http URL is a settings fault, so the box points to Getting Started and
  // focusGettingStarted is set; an address where nothing listens is not, so neither happens.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StoreServiceSetting("URLID", c.url);
    workspace.run().setCredentials(StoredCredentials());
    const KeyCheckResult result =
        CheckKey(workspace.run(), true, false, "Getting Started");
    const QString text = boxText(result);
    EXPECT_TRUE(
        text.startsWith("Incorrect. Please check your API keys.\r\n\r\n" +
                        c.cause + "\r\n\r\n"))
        << text.toStdString();
    EXPECT_EQ(text.contains("Please click on Getting Started"), c.toSettings);
    EXPECT_EQ(result.focusGettingStarted, c.toSettings);
    // Neither the box nor the one-line failure may carry the password from the URL.
    EXPECT_FALSE(text.contains("hunter2")) << text.toStdString();
    EXPECT_FALSE(result.failure.contains("hunter2"));
  }
}

TEST(LocalServicesHint, OnlyForARefusedConnectionOnThisComputer) {
  const QByteArray refused =
      "curl: (7) Failed to connect to host port 9 after 0 ms: Couldn't "
      "connect to server";
  const struct {
    const char *url;
    QByteArray failure;
    bool hinted;
  } cases[] = {
      {"http://127.0.0.1:8080", refused, true},
      {" http://127.8.9.10:1/ ", refused, true},
      {"http://localhost:8080", refused, true},
      {"https://LocalHost.:8080/x", refused, true},
      {"http://[::1]:8080", refused, true},
      {"http://[::ffff:127.0.0.1]:8080", refused, true},
      {"http://api.localhost:80", refused, true},
      {"http://0.0.0.0:8080", refused, true},
      {"http://[::]:8080", refused, true},
      {"http://127.1:8080", refused, true},
      {"http://128.0.0.1:8080", refused, false},
      {"http://10.0.0.7:8080", refused, false},
      {"https://api.eu-de.speech-to-text.watson.cloud.ibm.com", refused, false},
      {"http://127.0.0.1.example.com", refused, false},
      {"", refused, false},
      {"http://127.0.0.1:8080",
       "curl: (28) Connection timed out after 30001 milliseconds", false},
      {"http://127.0.0.1:8080", "curl: (6) Could not resolve host", false},
      {"http://127.0.0.1:8080", "Unauthorized", false},
  };
  for (const auto &c : cases) {
    const QString hint = LocalServicesHint(c.url, c.failure);
    EXPECT_EQ(!hint.isEmpty(), c.hinted) << c.url << " " << c.failure.data();
    if (c.hinted) {
      // A hint, when given, includes the command that starts the services.
      EXPECT_TRUE(hint.contains(StartServicesCommand));
    }
  }
}

// A user name and password in a URL never reach the message.
TEST_F(KeyCheck, AUrlsPasswordIsMasked) {
  QString url = server.url();
  url.replace("http://", "http://alice:pw-3c9e@");
  StoreServiceSetting("URLID", url);
  server.setKey(Recognize, "the right key");
  const KeyCheckResult result = check();
  EXPECT_FALSE(result.passed);
  const QString masked = server.url().replace("http://", "http://***@");
  EXPECT_EQ(boxText(result),
            "Incorrect. Please check your API keys.\r\n\r\nError: \r\n\r\n"
            "Unauthorized\r\n\r\nService: speech to text (Watson), " +
                masked);
  // The one-line failure carries the same mask along with the HTTP status and the service's
  // answer.
  EXPECT_EQ(result.failure,
            "speech to text (Watson, " + masked +
                "): the service answered with HTTP status 401: Unauthorized");
}

TEST_F(KeyCheck, UrlsWithATrailingSlashWork) {
  // The check still passes and requests the three exact paths, so the surrounding spaces and
  // trailing slash do not reach the request paths.
  StoreServiceSettings(" " + server.url() + "/ ", "test-key");
  EXPECT_TRUE(check().passed);
  EXPECT_EQ(requestedPaths(), QStringList({Recognize, Translate, Synthesize}));
}

TEST_F(KeyCheck, AMissingTestRecordingIsNoKeyFault) {
  // Without test.flac nothing is sent, and the box blames the installation rather than the keys.
  QFile::remove(testFlac);
  const KeyCheckResult result = check();
  EXPECT_FALSE(result.passed);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(boxText(result),
            "The API keys cannot be checked: the test recording " + testFlac +
                " is missing or cannot be read. Please reinstall Parlavent.");
  EXPECT_EQ(result.failure,
            "the test recording " + testFlac + " is missing or cannot be read");
}

TEST_F(KeyCheck, NoSettingsFileSaysWhereTheyAreExpected) {
  const QString settings = SettingsFilePath(SettingsApplication);
  // Removes the settings file SetUp wrote. The box then ends by noting that no URL is set and
  // saying where the settings file is expected.
  ASSERT_TRUE(QFile::remove(settings));
  const KeyCheckResult result = check();
  EXPECT_FALSE(result.passed);
  EXPECT_TRUE(boxText(result).endsWith(
      "Service: speech to text (Watson), no service URL is set\r\n\r\nThere is "
      "no "
      "settings file: the keys and URLs are expected in " +
      settings))
      << boxText(result).toStdString();
}

// From the main window the box names the key settings' button as it reads
// now, and the caller puts the window's pointer and bar back before the box
// and moves the focus to that button after it; from the settings window or
// the command line the box stands alone and the window is left as it is.
TEST_F(KeyCheck, MessageAndWindowChangesDependOnTheCaller) {
  const QString first =
      failureText("Error: \r\n\r\nUnauthorized", "speech to text");
  struct Case {
    bool fromWindow;
    bool fromSettings;
    QString caption; // empty: the check's own default
    QString text;
    bool windowChanges;
  };
  // Only a check from the main window that is not from the settings window adds the "Please click
  // on" line, using the given caption or the default one. Only that case also sets resetMainWindow
  // and focusGettingStarted.
  const Case cases[] = {
      {true, false, "Caption read now",
       first + "\r\n\r\nPlease click on Caption read now", true},
      {true, false, "",
       first + "\r\n\r\nPlease click on Getting Started / Enter Your IBM "
               "Cloud API Key",
       true},
      {true, true, "Caption read now", first, false},
      {false, false, "Caption read now", first, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // The server now expects another key at every path, so each case fails at speech to text with
    // Unauthorized, matching first.
    server.setKey("the right key");
    const KeyCheckResult result =
        c.caption.isEmpty()
            ? CheckKey(workspace.run(), c.fromWindow, c.fromSettings)
            : CheckKey(workspace.run(), c.fromWindow, c.fromSettings,
                       c.caption);
    EXPECT_FALSE(result.passed);
    ASSERT_TRUE(result.message.has_value());
    EXPECT_EQ(result.message->text, c.text);
    EXPECT_EQ(result.message->kind, MessageKind::Error);
    EXPECT_EQ(result.resetMainWindow, c.windowChanges);
    EXPECT_EQ(result.focusGettingStarted, c.windowChanges);
  }

  // A passing check changes nothing in any window.
  server.setKey("test-key");
  const KeyCheckResult passed = CheckKey(workspace.run(), true, false);
  EXPECT_TRUE(passed.passed);
  EXPECT_FALSE(passed.message.has_value());
  EXPECT_FALSE(passed.resetMainWindow);
  EXPECT_FALSE(passed.focusGettingStarted);
}

} // namespace
