/*
 * Tests that pin down the exact program and argument list built for sox, mp3splt and curl, the
 * URLs, JSON bodies and curl config text sent to services, and the helpers that shape shown text:
 * shell-style quoting, URL trimming, userinfo masking and JSON escaping. Tool paths are fixed once
 * while the file's globals are initialized, so every expected command can name them literally.
 * Most tests walk a table of cases and label each check, either with SCOPED_TRACE or a streamed
 * message, so a failure names the case that broke.
 */
#include "engine/service_commands.h"
#include "platform/resource_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace parlavent;

namespace {

// The JSON text a --data argument carries, as the service parses it.
QByteArray JsonTextOf(const QString &data) {
  // parse throws on text that is not valid JSON and at throws when "text" is missing, so a
  // malformed body fails the test with an exception rather than a mismatch.
  const auto json = nlohmann::json::parse(data.toStdString());
  // TranslateBody puts the text in an array and SynthesizeBody puts it in a plain string, so the
  // first element is taken when it is an array.
  const auto &text = json.at("text");
  return QByteArray::fromStdString(
      (text.is_array() ? text.at(0) : text).get<std::string>());
}

// The installed tools' paths, fixed so the commands can be stated exactly.
const bool standInTools = [] {
  // The lambda runs once while the namespace-scope bool is initialized, so the paths are set
  // before any test body reads them; the bool's own value is never read.
  SetResourcePathForTesting(ResSox, "/Tmp/sox.exe");
  SetResourcePathForTesting(ResMp3splt, "/Tmp/mp3splt.exe");
  SetResourcePathForTesting(ResCurl, "/w/curl.exe");
  return true;
}();

// What every curl call ends with: its answer's bound, http and https only,
// and time limits.
QStringList CurlEnd(const char *answerLimit) {
  // The answer limit is in bytes: 16777216 is 16 MiB and 209715200 is 200 MiB. curl gives up if a
  // connection takes over 30 s, if it moves under 1 byte/s for 3600 s, or if the whole call passes
  // 21600 s (six hours).
  return {"--max-filesize",    answerLimit, "--proto",       "=http,https",
          "--connect-timeout", "30",        "--speed-limit", "1",
          "--speed-time",      "3600",      "--max-time",    "21600"};
}

// One table row: a label for the trace, the command as built, and the program and arguments it
// must hold.
struct CommandCase {
  const char *what;
  ToolCommand command;
  QString program;
  QStringList arguments;
};

TEST(ServiceCommands, EachToolGetsItsExactArguments) {
  // The sox rows show that a source with no extension gets "-t mp3" (the dot in "/v1.2" is in a
  // directory, not the file name), that output always goes to message.flac in the workspace
  // resampled to 16k, and that an awkward workspace is joined to "/message.flac" as it stands.
  const CommandCase cases[] = {
      {"sox, a source with a blank",
       SoxCommand("/Tmp", "/Talks/lesson 3.mp3"),
       "/Tmp/sox.exe",
       {"/Talks/lesson 3.mp3", "/Tmp/message.flac", "rate", "16k"}},
      {"sox, a source without extension is read as MP3",
       SoxCommand("/Tmp", "/v1.2/lesson"),
       "/Tmp/sox.exe",
       {"-t", "mp3", "/v1.2/lesson", "/Tmp/message.flac", "rate", "16k"}},
      {"mp3splt", Mp3spltCommand("/Tmp", "7.30"), "/Tmp/mp3splt.exe",
       QStringList{"-t7.30", "/Tmp/message.flac"}},
      {"recognize", RecognizeCommand("/w", "/w/message.flac"), "/w/curl.exe",
       QStringList{"-X", "POST", "-K", "/w/apikey.conf", "--header",
                   "Content-Type: audio/flac", "--data-binary",
                   "@/w/message.flac", "--output", "/w/message.txt", "-sS",
                   "-w", "%{http_code}"} +
           CurlEnd("16777216")},
      {"translate", TranslateCommand("/w"), "/w/curl.exe",
       QStringList{"-X", "POST", "-K", "/w/apikey.conf", "--header",
                   "Content-Type:application/json", "--data-binary",
                   "@/w/request.json", "--output", "/w/message.txt", "-sS",
                   "-w", "%{http_code}"} +
           CurlEnd("16777216")},
      {"synthesize", SynthesizeCommand("/w"), "/w/curl.exe",
       QStringList{"-X", "POST", "-K", "/w/apikey.conf", "--header",
                   "Content-Type:application/json", "--header",
                   "Accept: audio/mp3", "--data-binary", "@/w/request.json",
                   "--output", "/w/message.mp3", "-sS", "-w", "%{http_code}"} +
           CurlEnd("209715200")},
      // Quotes, backslashes and shell syntax are plain characters of one
      // argument.
      {"recognize, an awkward audio path",
       RecognizeCommand("/w", R"(/x/lesson "3" $(id).flac)"), "/w/curl.exe",
       QStringList{"-X", "POST", "-K", "/w/apikey.conf", "--header",
                   "Content-Type: audio/flac", "--data-binary",
                   R"(@/x/lesson "3" $(id).flac)", "--output", "/w/message.txt",
                   "-sS", "-w", "%{http_code}"} +
           CurlEnd("16777216")},
      {"transcription: the file's name quoted, fields as plain strings",
       TranscriptionCommand("/w", R"(/x/a;type=b,"c\.flac)", "@/etc/passwd"),
       "/w/curl.exe",
       QStringList{"-X", "POST", "-K", "/w/apikey.conf", "--form",
                   R"(file=@"/x/a;type=b,\"c\\.flac";type=audio/flac)",
                   "--form-string", "model=@/etc/passwd", "--form-string",
                   "language=en", "--form-string",
                   "response_format=verbose_json", "--output", "/w/message.txt",
                   "-sS", "-w", "%{http_code}"} +
           CurlEnd("16777216")},
      {"speech without Watson's Accept", SynthesizeCommand("/w", false),
       "/w/curl.exe",
       QStringList{"-X", "POST", "-K", "/w/apikey.conf", "--header",
                   "Content-Type:application/json", "--data-binary",
                   "@/w/request.json", "--output", "/w/message.mp3", "-sS",
                   "-w", "%{http_code}"} +
           CurlEnd("209715200")},
      {"sox, an awkward source and workspace",
       SoxCommand(R"(/t "w"\)", R"(/x/lesson "3" $(id)\ end\)"),
       "/Tmp/sox.exe",
       {"-t", "mp3", R"(/x/lesson "3" $(id)\ end\)", R"(/t "w"\/message.flac)",
        "rate", "16k"}},
  };
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Program and arguments are compared separately, so a path mix-up and an argument mix-up fail
    // on different lines.
    EXPECT_EQ(c.command.program, c.program);
    EXPECT_EQ(c.command.arguments, c.arguments);
  }
}

TEST(ServiceCommands, RequestPartsAreExact) {
  // Each URL is the base with a fixed path and query appended; the base "U" shows nothing is
  // inserted before it.
  EXPECT_EQ(RecognizeUrl("U"), "U/v1/recognize?model=en-US_NarrowbandModel%20");
  EXPECT_EQ(TranslateUrl("U"), "U/v3/translate?version=2018-05-01");
  EXPECT_EQ(SynthesizeUrl("U"), "U/v1/synthesize?voice=es-ES_EnriqueV3Voice");
  EXPECT_EQ(TranslateBody("Hello, world"),
            R"({"text": ["Hello, world"], "model_id":"en-es"})");
  EXPECT_EQ(SynthesizeBody("Hola, mundo"), R"({"text":"Hola, mundo"})");
  // The key goes into the config as the user "apikey:K", so it travels in a file read through -K
  // and never on the command line.
  EXPECT_EQ(CurlConfig("K", "U"), "user = \"apikey:K\"\nurl = \"U\"\n");

  // The standard APIs: a URL typed with the version gets it once.
  for (const char *typed : {"U", "U/v1", "U/v1/ "})
    EXPECT_EQ(TranscriptionsUrl(typed), "U/v1/audio/transcriptions");
  // A base that already ends in the version segment gets only the speech path appended after it.
  EXPECT_EQ(OpenAiSpeechUrl("https://api.groq.com/openai/v1"),
            "https://api.groq.com/openai/v1/audio/speech");
  // A trailing slash on the base is dropped before "/translate" is added, so the path never holds
  // "//".
  EXPECT_EQ(LibreTranslateUrl("U/"), "U/translate");
  EXPECT_EQ(DeeplTranslateUrl("U/v2"), "U/v2/translate");
  EXPECT_EQ(LibreTranslateBody("Hi", ""),
            R"({"q":"Hi","source":"en","target":"es","format":"text"})");
  // With a non-empty key the LibreTranslate body gains an api_key field, its quote escaped like
  // any other JSON text.
  EXPECT_EQ(LibreTranslateBody("Hi", "k\"1"),
            R"({"q":"Hi","source":"en","target":"es","format":"text",)"
            R"("api_key":"k\"1"})");
  EXPECT_EQ(DeeplBody("Hi"),
            R"({"text":["Hi"],"source_lang":"EN","target_lang":"ES"})");
  EXPECT_EQ(OpenAiSpeechBody("tts-1", "alloy", "Hola"),
            R"({"model":"tts-1","input":"Hola","voice":"alloy",)"
            R"("response_format":"mp3"})");
  // With Bearer auth the key goes into a header line, its quote escaped; an empty key writes no
  // header at all, and InBody leaves the key out of the config entirely.
  EXPECT_EQ(CurlConfig("K\"", "U", ServiceAuth::Bearer),
            "header = \"Authorization: Bearer K\\\"\"\nurl = \"U\"\n");
  EXPECT_EQ(CurlConfig("", "U", ServiceAuth::Bearer), "url = \"U\"\n");
  EXPECT_EQ(CurlConfig("K", "U", ServiceAuth::DeeplKey),
            "header = \"Authorization: DeepL-Auth-Key K\"\nurl = \"U\"\n");
  EXPECT_EQ(CurlConfig("K", "U", ServiceAuth::InBody), "url = \"U\"\n");
  // A key holding CR LF would split its header into a second line, so HeaderKeyProblem returns
  // non-empty problem text for it and empty text for a plain key.
  EXPECT_FALSE(HeaderKeyProblem("sk-abc").size());
  EXPECT_TRUE(HeaderKeyProblem("sk\r\nX: 1").size());
}

// Whatever a service answered or a key or URL holds reaches the service
// exactly, through a file, and never as an argument.
TEST(ServiceCommands, AwkwardValuesArriveExactly) {
  // Trailing backslashes, escaped quotes, control bytes, UTF-8 and shell syntax each test one way
  // the body's escaping could go wrong.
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
    // Each body must parse as JSON and give back the very bytes that went in.
    EXPECT_EQ(JsonTextOf(QString::fromUtf8(TranslateBody(text))), text);
    EXPECT_EQ(JsonTextOf(QString::fromUtf8(SynthesizeBody(text))), text);
  }

  const QString key = R"(k"ey\ with \" "" blanks )";
  const QString url = R"(http://h/a"b\)";
  // Inside a config value a quote becomes \" and a backslash \\, so the value cannot end early or
  // swallow its closing quote.
  EXPECT_EQ(CurlConfig(key, url),
            R"(user = "apikey:k\"ey\\ with \\\" \"\" blanks ")"
            "\n"
            R"(url = "http://h/a\"b\\")"
            "\n");
  // Tab, newline and CR become \t, \n and \r, keeping each entry on one line; a URL starting with
  // '-' stays a quoted value, not an option.
  EXPECT_EQ(CurlConfig("a\tb\nc\rd", "-U"),
            "user = \"apikey:a\\tb\\nc\\rd\"\nurl = \"-U\"\n");
  // None of these commands may carry the key or the URL, whether as an argument, an option or text
  // inside a joined argument.
  for (const ToolCommand &call :
       {RecognizeCommand("/w", "/w/message.flac"), TranslateCommand("/w"),
        SynthesizeCommand("/w")}) {
    SCOPED_TRACE(call.shown().toStdString());
    EXPECT_FALSE(call.arguments.contains("-u"));
    EXPECT_FALSE(call.arguments.contains("--url"));
    EXPECT_FALSE(call.arguments.join(' ').contains("apikey:"));
    EXPECT_FALSE(call.arguments.join(' ').contains("://"));
  }
}

// A source whose name starts with '-' reaches sox as a path, never as an
// option; other paths stay exactly as given.
TEST(ServiceCommands, ADashedSourceIsAPathForSox) {
  // Only a name beginning with '-' gets "./" in front; a dash later in the name, or a name that
  // starts with '/', is left alone.
  const std::pair<QString, QString> cases[] = {
      {"-n", "./-n"},         {"--help.mp3", "./--help.mp3"},
      {"-", "./-"},           {"/x/-a.mp3", "/x/-a.mp3"},
      {"a-b.mp3", "a-b.mp3"},
  };
  for (const auto &[given, sent] : cases) {
    const QStringList arguments = SoxCommand("/w", given).arguments;
    // The source sits fourth from the end, since the last three arguments are always the output
    // file, "rate" and "16k".
    EXPECT_EQ(arguments.at(arguments.size() - 4), sent) << given.toStdString();
  }
}

// A shown command, pasted into a POSIX shell, runs the very program and
// arguments that were run; plain parts stay as they are, for reading.
TEST(ToolCommand, ShownQuotesOnlyWhatAShellWouldChange) {
  // Arguments free of shell-special characters stay bare; any other is single-quoted whole, a
  // single quote inside becomes '\'' and an empty argument becomes '', so the shell keeps each one
  // as a single word.
  const std::pair<ToolCommand, QString> cases[] = {
      {{"/usr/bin/sox", {"/a/b.mp3", "-t7.30", "=http,https", "@/w/x.json"}},
       "/usr/bin/sox /a/b.mp3 -t7.30 =http,https @/w/x.json"},
      {{"/usr/bin/sox", {"/Talks/lesson 3.mp3", "a\tb"}},
       "/usr/bin/sox '/Talks/lesson 3.mp3' 'a\tb'"},
      {{"/my tools/curl", {"it's", "'", "%{http_code}"}},
       R"('/my tools/curl' 'it'\''s' ''\''' '%{http_code}')"},
      {{"curl", {"", "a", ""}}, "curl '' a ''"},
      {{"curl", {R"($(id) `x` "q" \ ~ *)", "se\u00f1or"}},
       R"(curl '$(id) `x` "q" \ ~ *' 'se)"
       "\u00f1"
       "or'"},
      {{"curl", {}}, "curl"},
  };
  for (const auto &[command, shown] : cases)
    EXPECT_EQ(command.shown(), shown) << shown.toStdString();
}

TEST(ServiceCommands, ServiceUrlIsTrimmedAndItsBlanksEncoded) {
  // ServiceUrl trims outer blanks, writes each inner blank as %20 (two blanks give %20%20), drops
  // every trailing slash, and turns empty or all-blank input into empty text.
  const std::pair<QString, QString> cases[] = {
      {"  http://h/api  ", "http://h/api"},
      {"http://h/my api", "http://h/my%20api"},
      {" http://h/a  b ", "http://h/a%20%20b"},
      {"http://h/api/", "http://h/api"},
      {" http://h/api// ", "http://h/api"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto &[typed, sent] : cases)
    EXPECT_EQ(ServiceUrl(typed), sent) << typed.toStdString();
  // RecognizeUrl runs the typed base through the same cleanup before appending its path.
  EXPECT_EQ(RecognizeUrl(" http://h/a b "),
            "http://h/a%20b/v1/recognize?model=en-US_NarrowbandModel%20");
}

// A URL's user name and password never reach a message.
TEST(ServiceCommands, UserinfoIsMaskedInShownText) {
  // Everything from "://" up to the last '@' before the host's first '/' is masked, so "a:p@ss@h"
  // masks both '@'s, while an '@' in the path or query is kept. The scheme matches in any case,
  // and every URL within longer text is masked.
  const std::pair<QString, QString> cases[] = {
      {"http://alice:pw@h:8080/api", "http://***@h:8080/api"},
      {"https://alice@h", "https://***@h"},
      {"http://a:p@ss@h/x?y=z@w", "http://***@h/x?y=z@w"},
      {"curl: (7) Failed to connect to h port 1: ... http://u:p@h/ and "
       "HTTPS://v:q@k",
       "curl: (7) Failed to connect to h port 1: ... http://***@h/ and "
       "HTTPS://***@k"},
      {"http://h/path@x", "http://h/path@x"},
      {"no address here", "no address here"},
      {"", ""},
  };
  for (const auto &[text, shown] : cases)
    EXPECT_EQ(WithoutUserinfo(text), shown) << text.toStdString();
  // The QByteArray overload masks userinfo that holds non-ASCII bytes too.
  EXPECT_EQ(WithoutUserinfo(QByteArray("see http://k:\xc3\xb1@h")),
            QByteArray("see http://***@h"));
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
      // Bytes that are not UTF-8 cannot stand in JSON text.
      {"a\xff", "a\xef\xbf\xbd"},
  };
  for (const auto &[text, escaped] : cases)
    EXPECT_EQ(JsonEscaped(text), escaped) << text.toStdString();
}

} // namespace
