/*
 * Tests the message layer: ApplicationTitle, how ConsoleMessageService folds text and splits it
 * between stdout and stderr, and the global Messages() service that ShowMessage goes through.
 * CapturedStream points a C stream's file descriptor at a file and puts the saved descriptor back
 * in its destructor. Because of that, captured output is read only after the block holding it
 * ends. ScriptedMessages becomes Messages() for its lifetime, after which the console service is
 * back.
 */
#include "platform/message_service.h"
#include "tests/support/scripted_messages.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace parlavent;

namespace {

// Sends one of the standard streams into a file for the life of the object.
class CapturedStream {
public:
  CapturedStream(std::FILE *stream, const QString &path) : stream_(stream) {
    // Flushing first keeps text already buffered in the stream out of the capture file.
    std::fflush(stream_);
    saved_ = ::dup(::fileno(stream_));
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
    ::dup2(::fileno(file), ::fileno(stream_));
    std::fclose(file);
  }
  ~CapturedStream() {
    // Flushing before dup2 sends buffered text to the file rather than to the restored descriptor.
    std::fflush(stream_);
    ::dup2(saved_, ::fileno(stream_));
    ::close(saved_);
  }

private:
  std::FILE *stream_;
  int saved_;
};

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  // A missing or unreadable file reads as empty, which makes the comparisons below fail instead of
  // throwing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ApplicationTitle, IsTheProductName) {
  EXPECT_EQ(ApplicationTitle(), "Parlavent");
}

TEST(ConsoleMessageService, FoldsLineBreaksIntoSingleBlanks) {
  // A run of line breaks, with the blanks next to it, becomes one blank, and the ends are trimmed.
  // Blanks and tabs away from breaks stay as they are, as in "two  blanks\tkept".
  EXPECT_EQ(ConsoleMessageService::OneLine("a\r\nb\r\rc\nd"), "a b c d");
  EXPECT_EQ(ConsoleMessageService::OneLine("\r\n Done. \r\n"), "Done.");
  EXPECT_EQ(ConsoleMessageService::OneLine("two  blanks\tkept"),
            "two  blanks\tkept");
  EXPECT_EQ(ConsoleMessageService::OneLine(""), "");
  EXPECT_EQ(ConsoleMessageService::OneLine("Error: \r\n\r\n  Unauthorized"),
            "Error: Unauthorized");
}

TEST(ConsoleMessageService, WritesInformationToStdoutAndErrorsToStderr) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out"), err = dir.filePath("err");
  MessageAnswer info, error, question;
  {
    // Both streams stay captured until the closing brace, so the files are read only after it.
    CapturedStream o(stdout, out), e(stderr, err);
    ConsoleMessageService console;
    Message m;
    m.text = "Done.\r\n";
    info = console.show(m);
    m.text = "Fehler\r\nin X at line 3\r\rPlease email";
    m.kind = MessageKind::Error;
    error = console.show(m);
    m.text = "Continue?";
    m.kind = MessageKind::Information;
    m.buttons = MessageButtons::YesNo;
    // On the console a Yes/No question returns its defaultAnswer, here No, and is printed to
    // stdout like information.
    m.defaultAnswer = MessageAnswer::No;
    question = console.show(m);
  }
  EXPECT_EQ(ReadAll(out), "Done.\nContinue?\n");
  EXPECT_EQ(ReadAll(err), "Fehler in X at line 3 Please email\n");
  EXPECT_EQ(info, MessageAnswer::Ok);
  EXPECT_EQ(error, MessageAnswer::Ok);
  EXPECT_EQ(question, MessageAnswer::No);
}

TEST(Messages, GoThroughTheInstalledServiceWithTheApplicationTitle) {
  {
    test::ScriptedMessages scripted;
    // While scripted lives, Messages() returns that very object.
    EXPECT_EQ(&Messages(), &scripted);
    ShowMessage("Done.");
    ShowMessage("Bad", MessageKind::Error);
    ASSERT_EQ(scripted.shown().size(), 2);
    const Message &m = scripted.shown().first();
    EXPECT_EQ(m.text, "Done.");
    // ShowMessage fills in the title from ApplicationTitle and, by default, Ok buttons and no
    // icon.
    EXPECT_EQ(m.title, "Parlavent");
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
    EXPECT_EQ(m.icon, MessageIcon::None);
    EXPECT_EQ(scripted.shown().at(1).kind, MessageKind::Error);
  }
  // Once scripted is destroyed, the console service is the installed one again.
  EXPECT_NE(dynamic_cast<ConsoleMessageService *>(&Messages()), nullptr);
}
