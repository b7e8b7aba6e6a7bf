// The service's own helpers: key check, JSON layouts of values, the pause
// finder, a window's text handed back to its utterances, the mode-file
// reader, where the word-choice rules run and are found, and the command
// line.
#include "localservices/apertium_translator.h"
#include "localservices/basic_auth.h"
#include "localservices/http_server.h"
#include "localservices/service_files.h"
#include "localservices/service_options.h"
#include "localservices/translate_route.h"
#include "localservices/utterance_splitter.h"
#include "localservices/window_transcript.h"
#include "localservices/wire_json.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace parlavent::services;

namespace {

// Base64 text as an HTTP Basic credential carries it, built with Qt so the tests do not rely on
// the decoder under test.
std::string Encode(const std::string &text) {
  return QByteArray::fromStdString(text).toBase64().toStdString();
}

// The scheme name is matched without regard to case and surrounding blanks are ignored. The user
// must be exactly lowercase apikey and the key must match byte for byte, so prefixes, longer keys,
// a changed case, a missing colon and broken base64 (first character dropped) are all refused.
TEST(BasicAuth, AcceptsOnlyUserApikeyWithTheExactKey) {
  const BasicAuth auth("s3cret-Key");
  struct Case {
    std::string header;
    bool accepted;
  } cases[] = {
      {"Basic " + Encode("apikey:s3cret-Key"), true},
      {"basic  " + Encode("apikey:s3cret-Key") + " ", true},
      {"Basic " + Encode("apikey:s3cret-Ke"), false},
      {"Basic " + Encode("apikey:s3cret-Keyy"), false},
      {"Basic " + Encode("apikey:S3cret-Key"), false},
      {"Basic " + Encode("apikeys3cret-Key"), false},
      {"Basic " + Encode("APIKEY:s3cret-Key"), false},
      {"Basic " + Encode("apikey:"), false},
      {"Basic " + Encode("apikey:s3cret-Key").substr(1), false},
      {"Bearer " + Encode("apikey:s3cret-Key"), false},
      {"Basic", false},
      {"", false},
  };
  // Streaming the header into the failure message names the case that failed.
  for (const auto &c : cases)
    EXPECT_EQ(auth.accepts(c.header), c.accepted) << c.header;
}

// Plus becomes a blank only when plusIsBlank is set, as for query values. A lone or malformed
// percent escape is kept as written, and %00 decodes to a real NUL, so that expectation is built
// with an explicit length of 2.
TEST(DecodeUrl, PercentEscapesAndPlusInQueries) {
  struct Case {
    const char *text;
    bool plusIsBlank;
    std::string decoded;
  } cases[] = {
      {"/v1/recognize", false, "/v1/recognize"},
      {"/no/such%0Apath", false, "/no/such\npath"},
      {"es-ES_EnriqueV3Voice", true, "es-ES_EnriqueV3Voice"},
      {"en-US_NarrowbandModel%20", true, "en-US_NarrowbandModel "},
      {"a+b", true, "a b"},
      {"a+b", false, "a+b"},
      {"%e2%82%AC", true, "\xe2\x82\xac"},
      {"100%", true, "100%"},   // a lone '%' stays
      {"%zz%4", true, "%zz%4"}, // so do broken escapes
      {"%00x", false, std::string("\0x", 2)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeUrl(c.text, c.plusIsBlank), c.decoded) << c.text;
}

// The bad inputs are a length that is not a multiple of four, padding in the middle, a character
// outside the alphabet, and data after padding.
TEST(Base64, RejectsMalformedText) {
  std::string out;
  EXPECT_TRUE(DecodeBase64(Encode("ab"), out));
  EXPECT_EQ(out, "ab");
  for (const char *bad : {"YWJ", "Y=Jj", "YW!j", "YQ==YQ=="})
    EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
}

TEST(WireJson, ValuesAreWrittenAsTheServicesWriteThem) {
  EXPECT_EQ(ConfidenceText(0.9124), "0.912");
  EXPECT_EQ(ConfidenceText(0.87), "0.87");
  EXPECT_EQ(ConfidenceText(1.0), "1.0");
  EXPECT_EQ(ConfidenceText(0.0), "0.0");
  EXPECT_EQ(ConfidenceText(-2.0), "0.0");
  EXPECT_EQ(ConfidenceText(NAN), "0.0");
  EXPECT_EQ(JsonString("mañana \"sí\" a\\b\n\t\x01"),
            "\"mañana \\\"sí\\\" a\\\\b\\n\\t\\u0001\"");
  EXPECT_EQ(TranslationBody({}, 0, 0),
            "{\n  \"translations\" : [ ],\n  \"word_count\" : 0,\n"
            "  \"character_count\" : 0\n}");
}

// Words are runs between any whitespace, including tab and newline. Characters count UTF-8 code
// points, so mañana is 6 even though it takes 7 bytes.
TEST(TextCounts, WordsAndCharactersOfUtf8) {
  EXPECT_EQ(CountWords("The elephant in the room."), 5u);
  EXPECT_EQ(CountWords("  two\twords \n"), 2u);
  EXPECT_EQ(CountWords(""), 0u);
  EXPECT_EQ(CountCharacters("The elephant in the room."), 25u);
  EXPECT_EQ(CountCharacters("mañana"), 6u);
}

// Mono 16 kHz, 220 Hz test signal, where amplitude 0 gives digital silence and the length is
// truncated, e.g. 0.15 s gives 2400 samples.
std::vector<std::int16_t> Tone(double seconds, double amplitude) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(amplitude *
                                     std::sin(i * 2 * M_PI * 220 / 16000.0));
  return s;
}

void Append(std::vector<std::int16_t> &to, const std::vector<std::int16_t> &v) {
  to.insert(to.end(), v.begin(), v.end());
}

// Speech runs from 0.5 s to 2.65 s because the 0.15 s gap does not split it. Padding by 0.25 s
// gives a begin of 0.25 s, which is 4000 samples, and an end at 2.9 s. The 0.6 s pause ends the
// first span. The second span ends 0.25 s after the 1.5 s tone, at 5.0 s. The 0.05 s click yields
// no span at all.
TEST(SplitAtPauses, PausesSeparateUtterancesAndShortGapsDoNot) {
  std::vector<std::int16_t> audio = Tone(0.5, 0);
  Append(audio, Tone(1.0, 8000));
  Append(audio, Tone(0.15, 0)); // a breath inside a sentence
  Append(audio, Tone(1.0, 8000));
  Append(audio, Tone(0.6, 0)); // the end of a sentence
  Append(audio, Tone(1.5, 6000));
  Append(audio, Tone(0.5, 0));
  Append(audio, Tone(0.05, 9000)); // a click
  Append(audio, Tone(0.5, 0));
  const auto spans = SplitAtPauses(audio.data(), audio.size());
  ASSERT_EQ(spans.size(), 2u);
  // Padded by a quarter second, never overlapping.
  EXPECT_EQ(spans[0].begin, 4000u);
  EXPECT_EQ(spans[0].end,
            static_cast<std::size_t>((0.5 + 2.15 + 0.25) * 16000));
  EXPECT_LE(spans[0].end, spans[1].begin);
  EXPECT_EQ(spans[1].end,
            static_cast<std::size_t>((0.5 + 2.75 + 1.5 + 0.25) * 16000));
}

TEST(SplitAtPauses, SilenceHasNoUtterancesAndLongSpeechIsCut) {
  const auto silence = Tone(5.0, 0);
  EXPECT_TRUE(SplitAtPauses(silence.data(), silence.size()).empty());
  const auto hum = Tone(5.0, 20); // quiet line noise, not speech
  EXPECT_TRUE(SplitAtPauses(hum.data(), hum.size()).empty());
  EXPECT_TRUE(SplitAtPauses(nullptr, 0).empty());

  std::vector<std::int16_t> talk = Tone(1.0, 0);
  Append(talk, Tone(70.0, 8000));
  Append(talk, Tone(1.0, 0));
  const auto spans = SplitAtPauses(talk.data(), talk.size());
  ASSERT_GE(spans.size(), 3u);
  EXPECT_EQ(spans.front().begin, 12000u);
  EXPECT_EQ(spans.back().end, talk.size() - 12000);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_LE(spans[i].end - spans[i].begin, 30u * 16000);
    if (i > 0) {
      // Cuts inside continuous speech carry no padding, so each piece starts exactly where the one
      // before it ends.
      EXPECT_EQ(spans[i].begin, spans[i - 1].end); // nothing lost at a cut
    }
  }
}

// Each pipe stage becomes one argument list, and single quotes keep embedded blanks while being
// dropped themselves. $2 disappears and $1 becomes -n. Anything a shell would interpret, such as
// an empty stage, ;, $(), backticks, redirection, &&, an unclosed quote or an unknown $3, makes
// the whole line rejected as an empty result.
TEST(ModeLine, BecomesProgramsWithoutAShell) {
  const auto programs = ParseModeLine(
      "lt-proc '/usr/a b/x.bin' | apertium-tagger -g $2 'p.prob' | "
      "lt-proc $1 'g.bin'\n");
  const std::vector<std::vector<std::string>> expected = {
      {"lt-proc", "/usr/a b/x.bin"},
      {"apertium-tagger", "-g", "p.prob"},
      {"lt-proc", "-n", "g.bin"}};
  EXPECT_EQ(programs, expected);
  for (const char *bad : {"a | | b", "a; rm x", "a $(x)", "a `x`", "a > f",
                          "a 'open", "a | ", "a $3", "a && b"})
    EXPECT_TRUE(ParseModeLine(bad).empty()) << bad;
}

// Depends on the English-Spanish pair being installed and reads only the first line of its mode
// file.
TEST(ModeLine, TheInstalledEnglishSpanishPairIsReadable) {
  std::ifstream file("/usr/share/apertium/modes/eng-spa.mode");
  ASSERT_TRUE(file) << "apertium-en-es is installed by install-deps.sh";
  std::string line;
  std::getline(file, line);
  const auto programs = ParseModeLine(line);
  ASSERT_GE(programs.size(), 5u);
  EXPECT_EQ(programs.front().front(), "lt-proc");
}

// The rules stage (lrx-proc with the rules file) goes right after the pair's lrx-proc stage, or
// after the lt-proc -b lookup when there is none. When neither is present, AddWordChoices returns
// false and leaves the stages untouched.
TEST(ModeLine, WordChoicesRunAfterThePairsOwnLexicalSelection) {
  using Stages = std::vector<std::vector<std::string>>;
  const struct {
    Stages mode;
    Stages run; // empty: no place for the rules
  } cases[] = {
      {{{"lt-proc", "m.bin"},
        {"lt-proc", "-b", "b.bin"},
        {"lrx-proc", "-m", "l.bin"},
        {"apertium-transfer", "-b", "t1x", "t1x.bin"}},
       {{"lt-proc", "m.bin"},
        {"lt-proc", "-b", "b.bin"},
        {"lrx-proc", "-m", "l.bin"},
        {"lrx-proc", "/data/rules.bin"},
        {"apertium-transfer", "-b", "t1x", "t1x.bin"}}},
      // A pair without lexical selection: after the bilingual lookup.
      {{{"lt-proc", "m.bin"},
        {"lt-proc", "-b", "b.bin"},
        {"apertium-transfer", "-b", "t1x", "t1x.bin"}},
       {{"lt-proc", "m.bin"},
        {"lt-proc", "-b", "b.bin"},
        {"lrx-proc", "/data/rules.bin"},
        {"apertium-transfer", "-b", "t1x", "t1x.bin"}}},
      {{{"lt-proc", "m.bin"}, {"sleep", "30"}}, {}},
  };
  for (const auto &c : cases) {
    // Copied because AddWordChoices edits the list in place.
    Stages stages = c.mode;
    EXPECT_EQ(AddWordChoices(stages, "/data/rules.bin"), !c.run.empty());
    EXPECT_EQ(stages, c.run.empty() ? c.mode : c.run);
  }
}

// An installed parlavent-services reads <prefix>/share/parlavent-services;
// one in a build folder reads the folder it is in.
TEST(ServiceFiles, InstalledDataFolderOrTheExecutablesOwn) {
  // The fake install prefixes live in a temporary folder that is removed when scratch goes out of
  // scope.
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QDir root(scratch.path());
  ASSERT_TRUE(root.mkpath("usr/bin") &&
              root.mkpath("usr/share/parlavent-services") &&
              root.mkpath("build") && root.mkpath("odd/bin") &&
              root.mkpath("odd/share"));
  // A file where the data folder should be is no data folder.
  std::ofstream(root.filePath("odd/share/parlavent-services").toStdString())
      << "x";
  // For usr/bin the sibling share/parlavent-services is a real directory and is chosen. The build
  // folder has no such sibling and odd/bin's is a plain file, so both fall back to the
  // executable's own folder.
  EXPECT_EQ(ServiceDataFolderFor(root.filePath("usr/bin").toStdString()),
            root.filePath("usr/share/parlavent-services").toStdString());
  EXPECT_EQ(ServiceDataFolderFor(root.filePath("build").toStdString()),
            root.filePath("build").toStdString());
  EXPECT_EQ(ServiceDataFolderFor(root.filePath("odd/bin").toStdString()),
            root.filePath("odd/bin").toStdString());
}

// Runs of blanks collapse to one space, and blanks around line breaks and at the ends are trimmed.
// Inner blank lines survive, while trailing newlines and all-blank text vanish.
TEST(TidyTranslation, SqueezesBlanksTheEngineLeaves) {
  EXPECT_EQ(TidyTranslation("buenos días Hoy  aprenderemos\n"),
            "buenos días Hoy aprenderemos");
  EXPECT_EQ(TidyTranslation("  a \t b  \n\n c \n"), "a b\n\nc");
  EXPECT_EQ(TidyTranslation("\n \n"), "");
}

TEST(ServiceOptions, KeyFromOptionOrEnvironmentAndNeverMissing) {
  struct Case {
    std::vector<std::string> args;
    const char *env;
    std::string key;
    std::string host;
    int port;
    bool error;
  } cases[] = {
      {{"--key", "k1"}, nullptr, "k1", "127.0.0.1", 8080, false},
      {{"--key=k1", "--port", "0"}, "k2", "k1", "127.0.0.1", 0, false},
      {{"--host", "0.0.0.0", "--port=9000"},
       "k2",
       "k2",
       "0.0.0.0",
       9000,
       false},
      {{}, nullptr, "", "127.0.0.1", 8080, true},
      {{}, "", "", "127.0.0.1", 8080, true},
      {{"--key"}, "k2", "", "127.0.0.1", 8080, true},
      {{"--port", "70000"}, "k2", "", "127.0.0.1", 8080, true},
      {{"--port", "12x"}, "k2", "", "127.0.0.1", 8080, true},
      {{"--verbose"}, "k2", "", "127.0.0.1", 8080, true},
  };
  for (const auto &c : cases) {
    const ParsedOptions p = ParseServiceOptions(c.args, c.env);
    // Failure is signalled by a non-empty error text, which is printed to explain the mismatch.
    EXPECT_EQ(!p.error.empty(), c.error) << p.error;
    if (c.error)
      continue;
    EXPECT_EQ(p.options.key, c.key);
    EXPECT_EQ(p.options.host, c.host);
    EXPECT_EQ(p.options.port, c.port);
  }
  // --help is honoured even when no key is available anywhere.
  EXPECT_TRUE(ParseServiceOptions({"--help"}, nullptr).showHelp);
  // Warm translation sets: as many as decoders unless given, 0 allowed.
  EXPECT_EQ(ParseServiceOptions({}, "k").options.warmTranslations, -1);
  EXPECT_EQ(ParseServiceOptions({"--warm-translations=0"}, "k")
                .options.warmTranslations,
            0);
  for (const char *wrong : {"-1", "65", "two"})
    EXPECT_EQ(ParseServiceOptions({"--warm-translations", wrong}, "k").error,
              "--warm-translations needs a number from 0 to 64")
        << wrong;
}

} // namespace

namespace {

// Each word is a tone followed by a 0.6 s pause after 0.5 s of leading silence, so default
// settings give one piece per word. With a 1.5 s minimum, short pieces merge into a neighbour:
// forward for a leading short word, backward for a trailing one. Two 2 s words stay apart.
TEST(SplitAtPauses, PiecesTooShortForContextJoinANeighbour) {
  const auto talk = [](std::initializer_list<double> words) {
    std::vector<std::int16_t> audio = Tone(0.5, 0);
    for (const double seconds : words) {
      Append(audio, Tone(seconds, 8000));
      Append(audio, Tone(0.6, 0));
    }
    return audio;
  };
  SplitSettings joining;
  joining.minUtteranceSeconds = 1.5;
  const struct {
    std::vector<std::int16_t> audio;
    std::size_t apart;  // pieces without joining
    std::size_t joined; // pieces with it
  } cases[] = {
      {talk({0.5, 0.5, 0.5}), 3, 1}, // "front", "center", "left"
      {talk({2.0, 0.4}), 2, 1},      // a short last word joins the one before
      {talk({0.4, 2.0, 2.0}), 3, 2}, // a short first word joins the next
      {talk({2.0, 2.0}), 2, 2},      // long enough: kept apart
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SplitAtPauses(c.audio.data(), c.audio.size()).size(), c.apart);
    const auto spans = SplitAtPauses(c.audio.data(), c.audio.size(), joining);
    EXPECT_EQ(spans.size(), c.joined);
    for (std::size_t i = 1; i < spans.size(); ++i)
      EXPECT_LE(spans[i - 1].end, spans[i].begin);
    // A joined piece remembers the pieces it was made of, in order and
    // inside it, so each can be recognized alone if the whole gives no words.
    std::size_t parts = 0;
    for (const Span &span : spans) {
      // A piece either was never joined and has no parts, or lists at least two.
      EXPECT_NE(span.parts.size(), 1u);
      for (std::size_t i = 0; i < span.parts.size(); ++i) {
        EXPECT_GE(span.parts[i].begin, span.begin);
        EXPECT_LE(span.parts[i].end, span.end);
        EXPECT_LT(span.parts[i].begin, span.parts[i].end);
        if (i > 0) {
          EXPECT_LE(span.parts[i - 1].end, span.parts[i].begin);
        }
      }
      // Adding unjoined pieces as one and joined pieces by their part count must give the unjoined
      // total, so joining drops no piece.
      parts += span.parts.empty() ? 1 : span.parts.size();
    }
    EXPECT_EQ(parts, c.apart);
  }
  EXPECT_EQ(ServiceSplitSettings().minUtteranceSeconds, 1.5);
}

// A window's text goes back to the utterances it was joined from. Times in
// centiseconds; utterances at 0-300, 400-700 and 800-1100 unless a case
// says otherwise.
TEST(SplitWindowByUtterance, EachUtteranceGetsTheWordsSaidInIt) {
  using Tokens = std::vector<TimedToken>;
  const auto seg = [](std::int64_t t0, std::int64_t t1, Tokens tokens) {
    return TimedSegment{t0, t1, std::move(tokens)};
  };
  // Token times default to -1, meaning untimed.
  const auto tok = [](std::string text, double p, std::int64_t t0 = -1,
                      std::int64_t t1 = -1) {
    return TimedToken{std::move(text), p, t0, t1};
  };
  const std::vector<TimeRange> three = {{0, 300}, {400, 700}, {800, 1100}};
  struct Heard {
    std::string transcript;
    double confidence;
  };
  const struct {
    const char *name;
    std::vector<TimedSegment> segments;
    std::vector<TimeRange> utterances;
    std::vector<Heard> expected;
  } cases[] = {
      {"nothing heard", {}, three, {{"", 0}, {"", 0}, {"", 0}}},
      {"one utterance takes everything, whatever the times",
       {seg(0, 500, {tok(" Hello", 0.8), tok(",", 0.6)}),
        seg(500, 3000, {tok(" world.", 0.4)})},
       {{0, 1100}},
       {{"Hello, world.", 0.6}}},
      {"no utterances given is one",
       {seg(0, 200, {tok(" Yes", 0.5)})},
       {},
       {{"Yes", 0.5}}},
      {"segments inside utterances, the middle one silent",
       {seg(20, 280, {tok(" Good", 0.9), tok(" morning", 0.7)}),
        seg(820, 1050, {tok(" Thanks", 0.5)})},
       three,
       {{"Good morning", 0.8}, {"", 0}, {"Thanks", 0.5}}},
      {"a segment in a pause goes to the nearer utterance",
       {seg(310, 340, {tok(" one", 0.2)}), seg(360, 395, {tok(" two", 0.4)})},
       three,
       {{"one", 0.2}, {"two", 0.4}, {"", 0}}},
      {"untimed tokens follow their segment's middle",
       {seg(150, 690, {tok(" across", 0.3), tok(" the", 0.5)})},
       three,
       {{"", 0}, {"across the", 0.4}, {"", 0}}},
      {"timed tokens split a segment over a pause",
       {seg(100, 600,
            {tok(" first", 0.9, 100, 250), tok(" part", 0.7, 250, 290),
             tok(" second", 0.1, 420, 600)})},
       three,
       {{"first part", 0.8}, {"second", 0.1}, {"", 0}}},
      {"a word's later tokens stay with it across the pause",
       {seg(100, 600,
            {tok(" hel", 0.5, 200, 280), tok("lo", 0.5, 380, 420),
             tok(" there", 0.5, 420, 600)})},
       three,
       {{"hello", 0.5}, {"there", 0.5}, {"", 0}}},
      {"times past the window's audio go to the last utterance",
       {seg(0, 250, {tok(" a", 0.5)}), seg(2500, 3000, {tok(" b", 0.5)}),
        seg(1200, 2900, {tok(" c", 0.5, 1300, 2800)})},
       three,
       {{"a", 0.5}, {"", 0}, {"b c", 0.5}}},
      {"times before the first utterance go to it",
       {seg(0, 60, {tok(" up", 0.5)}), seg(420, 690, {tok(" down", 0.5)})},
       {{100, 300}, {400, 700}},
       {{"up", 0.5}, {"down", 0.5}}},
      {"a token's time never leaves its segment",
       {seg(820, 1000, {tok(" late", 0.5, 0, 10)})},
       three,
       {{"", 0}, {"", 0}, {"late", 0.5}}},
      {"a word timed before the one ahead of it stays in order",
       {seg(420, 690, {tok(" then", 0.5)}), seg(50, 150, {tok(" now", 0.5)})},
       three,
       {{"", 0}, {"then now", 0.5}, {"", 0}}},
      {"a character cut between two utterances is left out",
       {seg(100, 200, {tok(" caf", 0.5), tok("\xc3", 0.5)}),
        seg(500, 600, {tok("\xa9", 0.5), tok(" ol\xc3\xa9", 0.5)})},
       three,
       {{"caf", 0.5}, {"ol\xc3\xa9", 0.5}, {"", 0}}},
      {"blanks alone are no words",
       {seg(100, 200, {tok(" ", 0.9)}), seg(500, 600, {tok(" ok", 0.3)})},
       three,
       {{"", 0}, {"ok", 0.3}, {"", 0}}},
  };
  // Confidence is the mean over an utterance's tokens, e.g. (0.8+0.6+0.4)/3 = 0.6 and (0.9+0.7)/2
  // = 0.8. Silent utterances get 0. In the pause cases a segment's middle picks the nearer
  // utterance: 325 is nearer 300, 377.5 nearer 400, and the untimed segment's middle 420 lands in
  // the second. A token without a leading blank continues the previous word wherever its time
  // falls. Token times are clamped into their segment, times never move backward so later text
  // keeps its order, and the two bytes of a character split across utterances are both dropped.
  for (const auto &c : cases) {
    const auto got = SplitWindowByUtterance(c.segments, c.utterances);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Non-empty transcripts are expected with one trailing space and the leading blank removed.
      const std::string want = c.expected[i].transcript.empty()
                                   ? ""
                                   : c.expected[i].transcript + " ";
      EXPECT_EQ(got[i].transcript, want) << c.name << ", utterance " << i;
      EXPECT_NEAR(got[i].confidence, c.expected[i].confidence, 1e-9)
          << c.name << ", utterance " << i;
    }
  }
}

} // namespace

namespace {

// Each word keeps its time, in seconds, and an utterance spans its words.
TEST(SplitWindowByUtterance, WordsKeepTheirTimes) {
  // Times are in centiseconds, as in the test above.
  const std::vector<TimedSegment> segments = {{100,
                                               600,
                                               {{" hel", 0.5, 200, 280},
                                                {"lo", 0.5, 380, 420},
                                                {" there", 0.5, 420, 600}}}};
  const auto got =
      SplitWindowByUtterance(segments, {{0, 300}, {400, 700}, {800, 1100}});
  ASSERT_EQ(got.size(), 3u);
  ASSERT_EQ(got[0].words.size(), 1u);
  EXPECT_EQ(got[0].words[0].word, "hello");
  // A word starts at its first token (200 cs, which is 2.0 s) and ends at its last token's end,
  // here 420 cs for lo, which is 4.2 s.
  EXPECT_DOUBLE_EQ(got[0].words[0].start, 2.0);
  EXPECT_DOUBLE_EQ(got[0].words[0].end, 4.2);
  ASSERT_EQ(got[1].words.size(), 1u);
  EXPECT_EQ(got[1].words[0].word, "there");
  // The utterance's times come from its words, 420 to 600 cs, not from its range of 400 to 700.
  EXPECT_DOUBLE_EQ(got[1].start, 4.2);
  EXPECT_DOUBLE_EQ(got[1].end, 6.0);
  EXPECT_TRUE(got[2].words.empty());
}

} // namespace
