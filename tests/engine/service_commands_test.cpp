#include "engine/service_commands.h"
#include "platform/command_line.h"
#include "platform/resource_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace parlavent;

namespace {

// The JSON text a --data argument carries, as the service parses it.
QByteArray JsonTextOf(const QString &data) {
  const auto json = nlohmann::json::parse(data.toStdString());
  const auto &text = json.at("text");
  return QByteArray::fromStdString(
      (text.is_array() ? text.at(0) : text).get<std::string>());
}

// The installed tools' paths, fixed so the lines can be stated exactly.
const bool standInTools = [] {
  SetResourcePathForTesting(ResSox, "/Tmp/sox.exe");
  SetResourcePathForTesting(ResMp3splt, "/Tmp/mp3splt.exe");
  SetResourcePathForTesting(ResCurl, "/w/curl.exe");
  return true;
}();

// What every curl call ends with: http and https only, and time limits.
const QString Limits = " --proto =http,https --connect-timeout 30 "
                       "--speed-limit 1 --speed-time 3600";

TEST(ServiceCommands, PlainValuesGiveTheExactLines) {
  EXPECT_EQ(
      SoxCommandLine("/Tmp", "/Talks/lesson 3.mp3"),
      R"("/Tmp/sox.exe"  "/Talks/lesson 3.mp3" "/Tmp/message.flac"   rate 16k )");
  EXPECT_EQ(Mp3spltCommandLine("/Tmp", "7.30"),
            R"("/Tmp/mp3splt.exe"  -t7.30 "/Tmp/message.flac")");
  EXPECT_EQ(
      RecognizeCommandLine("/w", "K", "U", "/w/message.flac"),
      R"("/w/curl.exe"  -X POST -u "apikey:K" --header "Content-Type: audio/flac" --data-binary @"/w/message.flac" "U/v1/recognize?model=en-US_NarrowbandModel%20" --output "/w/message.txt")" +
          Limits);
  EXPECT_EQ(
      TranslateCommandLine("/w", "K", "U", "Hello, world"),
      R"("/w/curl.exe"  -X POST -u "apikey:K" --header "Content-Type:application/json" --data "{\"text\": [\"Hello, world\"], \"model_id\":\"en-es\"}" "U/v3/translate?version=2018-05-01" --output "/w/message.txt")" +
          Limits);
  EXPECT_EQ(
      SynthesizeCommandLine("/w", "K", "U", "Hola, mundo"),
      R"("/w/curl.exe"  -X POST -u "apikey:K" --header "Content-Type:application/json" --header "Accept: audio/mp3" --data "{\"text\":\"Hola, mundo\"}" "U/v1/synthesize?voice=es-ES_EnriqueV3Voice" --output "/w/message.mp3")" +
          Limits);
}

TEST(ServiceCommands, PlainLinesSplitIntoTheToolsArguments) {
  EXPECT_EQ(SplitCommandLine(SoxCommandLine("/Tmp", "/Talks/lesson 3.mp3")),
            QStringList({"/Tmp/sox.exe", "/Talks/lesson 3.mp3",
                         "/Tmp/message.flac", "rate", "16k"}));
  EXPECT_EQ(SplitCommandLine(Mp3spltCommandLine("/Tmp", "7.30")),
            QStringList({"/Tmp/mp3splt.exe", "-t7.30", "/Tmp/message.flac"}));
  EXPECT_EQ(
      SplitCommandLine(SynthesizeCommandLine("/w", "K", " U ", "Hola, mundo")),
      QStringList({"/w/curl.exe",
                   "-X",
                   "POST",
                   "-u",
                   "apikey:K",
                   "--header",
                   "Content-Type:application/json",
                   "--header",
                   "Accept: audio/mp3",
                   "--data",
                   R"({"text":"Hola, mundo"})",
                   "U/v1/synthesize?voice=es-ES_EnriqueV3Voice",
                   "--output",
                   "/w/message.mp3",
                   "--proto",
                   "=http,https",
                   "--connect-timeout",
                   "30",
                   "--speed-limit",
                   "1",
                   "--speed-time",
                   "3600"}));
}

// Whatever a service answered, a key, URL or path holds, every value stays
// one argument and arrives exactly.
TEST(ServiceCommands, AwkwardValuesArriveExactly) {
  const QByteArray texts[] = {
      "ends in a backslash \\",
      "holds \\\" an escaped quote",
      "\"quoted\" and \\\\ two backslashes",
      "line\r\nbreak\ttab \x01 control",
      "se\xc3\xb1or ni\xc3\xb1o",
      "$(touch pwned) `id` %PATH% ^&|<>",
  };
  for (const QByteArray &text : texts) {
    SCOPED_TRACE(text.toStdString());
    const QStringList translate =
        SplitCommandLine(TranslateCommandLine("/w", "K", "U", text));
    ASSERT_EQ(translate.size(), 20);
    EXPECT_EQ(translate.at(7), "--data");
    EXPECT_EQ(JsonTextOf(translate.at(8)), text);
    EXPECT_EQ(translate.at(9), "U/v3/translate?version=2018-05-01");
    const QStringList synthesize =
        SplitCommandLine(SynthesizeCommandLine("/w", "K", "U", text));
    ASSERT_EQ(synthesize.size(), 22);
    EXPECT_EQ(JsonTextOf(synthesize.at(10)), text);
  }

  const QString key = R"(k"ey\ with \" "" blanks )";
  const QString url = R"(http://h/a"b\)";
  const QStringList recognize = SplitCommandLine(
      RecognizeCommandLine("/w", key, url, R"(/x/lesson "3" $(id).flac)"));
  ASSERT_EQ(recognize.size(), 20);
  EXPECT_EQ(recognize.at(4), "apikey:" + key);
  EXPECT_EQ(recognize.at(8), R"(@/x/lesson "3" $(id).flac)");
  EXPECT_EQ(recognize.at(9),
            R"(http://h/a"b\/v1/recognize?model=en-US_NarrowbandModel%20)");

  const QStringList sox = SplitCommandLine(
      SoxCommandLine(R"(/t "w"\)", R"(/x/lesson "3" $(id)\ end\)"));
  EXPECT_EQ(sox, QStringList({"/Tmp/sox.exe", R"(/x/lesson "3" $(id)\ end\)",
                              R"(/t "w"\/message.flac)", "rate", "16k"}));
}

// A source whose name starts with '-' reaches sox as a path, never as an
// option; other paths stay exactly as given.
TEST(ServiceCommands, ADashedSourceIsAPathForSox) {
  const std::pair<QString, QString> cases[] = {
      {"-n", "./-n"},         {"--help.mp3", "./--help.mp3"},
      {"-", "./-"},           {"/x/-a.mp3", "/x/-a.mp3"},
      {"a-b.mp3", "a-b.mp3"},
  };
  for (const auto &[given, sent] : cases)
    EXPECT_EQ(SplitCommandLine(SoxCommandLine("/w", given)).at(1), sent)
        << given.toStdString();
}

TEST(ServiceCommands, ServiceUrlIsTrimmedAndItsBlanksEncoded) {
  const std::pair<QString, QString> cases[] = {
      {"  http://h/api  ", "http://h/api"},
      {"http://h/my api", "http://h/my%20api"},
      {" http://h/a  b ", "http://h/a%20%20b"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto &[typed, sent] : cases)
    EXPECT_EQ(ServiceUrl(typed), sent) << typed.toStdString();
  EXPECT_TRUE(
      RecognizeCommandLine("/w", "K", " http://h/a b ", "/a.flac")
          .contains(
              R"( "http://h/a%20b/v1/recognize?model=en-US_NarrowbandModel%20" )"));
}

TEST(ServiceCommands, JsonEscapingChangesOnlyWhatJsonNeeds) {
  const std::pair<QByteArray, QByteArray> cases[] = {
      {"Hello, world", "Hello, world"},
      {"se\xc3\xb1or \x7f", "se\xc3\xb1or \x7f"},
      {"a\"b", "a\\\"b"},
      {"a\\b\\", "a\\\\b\\\\"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {QByteArray("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"", ""},
  };
  for (const auto &[text, escaped] : cases)
    EXPECT_EQ(JsonEscaped(text), escaped) << text.toStdString();
}

} // namespace
