/*
 * Checks how errors become messages: LocationName builds the "in
 * <project><stamp>.<module>.<procedure> " prefix, ErrorReportText joins message, location and line
 * number, and ReportError shows the result. ScriptedMessages records each shown message so its
 * text, title, icon and buttons can be compared. ErrorReporter runs numbered steps in order,
 * reports each one that throws and goes on with the next.
 */
#include "common/error_report.h"
#include "tests/support/scripted_messages.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace parlavent;

TEST(ErrorReport, LocationNamesCarryProjectAndDateStamp) {
  EXPECT_EQ(LocationName("Form1", "PushButton17_Click"),
            "in Parlavent2021/08/31.Form1.PushButton17_Click ");
  // A third argument replaces the default project name; module and procedure keep their places.
  EXPECT_EQ(LocationName("AddFolder", "GetSubDirectories2016", "Quillfen"),
            "in Quillfen2021/08/31.AddFolder.GetSubDirectories2016 ");
}

TEST(ErrorReport, TextJoinsThePartsWithNothingElseBetween) {
  // The expected text fixes every separator: CR LF after the message, the location's trailing
  // space before "at line", then CR CR before the closing request.
  EXPECT_EQ(ErrorReportText("File not found",
                            LocationName("ModConvert", "PrepareEnv"), 2),
            "File not found\r\nin Parlavent2021/08/31.ModConvert.PrepareEnv "
            "at line 2\r\rPlease email screenshot of this message to "
            "support@zentrika.com");
}

TEST(ErrorReport, ShowsAnExclamationBoxWithOk) {
  test::ScriptedMessages messages;
  ReportError("Bad", LocationName("Form1", "Form_Load"), 0);
  ASSERT_EQ(messages.shown().size(), 1);
  const Message &m = messages.shown().first();
  EXPECT_EQ(m.text,
            ErrorReportText("Bad", LocationName("Form1", "Form_Load"), 0));
  EXPECT_EQ(m.title, "Application Error");
  EXPECT_EQ(m.icon, MessageIcon::Exclamation);
  EXPECT_EQ(m.buttons, MessageButtons::Ok);
  EXPECT_EQ(m.kind, MessageKind::Error);
  EXPECT_EQ(m.defaultAnswer, MessageAnswer::Ok);
}

TEST(ErrorReporter, ReportsAFailingStepAndGoesOnWithTheNext) {
  test::ScriptedMessages messages;
  QStringList ran;
  ErrorReporter reporter("Form1", "PushButton17_Click");
  reporter.step(1, [&] { ran << "1"; });
  reporter.step(2, [&] {
    ran << "2";
    throw std::runtime_error("Permission denied");
    ran << "never";
  });
  reporter.step(3, [&] {
    ran << "3";
    // An int is no std::exception and has no what(), so it is reported as "Unknown error" with
    // step 3's line.
    throw 42;
  });
  reporter.step(4, [&] { ran << "4"; });
  EXPECT_EQ(ran, QStringList({"1", "2", "3", "4"}));
  // Only the two throwing steps count; steps 1 and 4 add no report.
  EXPECT_EQ(reporter.reportCount(), 2);
  EXPECT_EQ(
      messages.texts(),
      QStringList({ErrorReportText(
                       "Permission denied",
                       "in Parlavent2021/08/31.Form1.PushButton17_Click ", 2),
                   ErrorReportText("Unknown error", reporter.location(), 3)}));
  EXPECT_TRUE(messages.texts().first().contains(
      "\r\nin Parlavent2021/08/31.Form1.PushButton17_Click at line 2\r"));
}

TEST(ErrorReporter, GivesOneReportPerFailingTurnOfALoop) {
  test::ScriptedMessages messages;
  ErrorReporter reporter("AddFolder", "GetSubDirectories2016", "Quillfen");
  int finished = 0;
  for (int turn = 1; turn <= 5; ++turn)
    reporter.step(7, [&] {
      if (turn % 2 == 1)
        throw std::runtime_error("turn " + std::to_string(turn));
      ++finished;
    });
  EXPECT_EQ(finished, 2);
  ASSERT_EQ(messages.shown().size(), 3);
  EXPECT_TRUE(messages.texts().at(2).startsWith(
      "turn 5\r\nin Quillfen2021/08/31.AddFolder.GetSubDirectories2016 at "
      "line 7\r\r"));
}
