// The service's engines around their edges: casing before Apertium, a hung
// or unwaitable child, audio that decodes to more than the service takes,
// uploads stored in a file, and recognition pieces that stay the same whatever
// came before and keep their order, and short recordings heard lately.
#include "localservices/apertium_translator.h"
#include "localservices/child_pipeline.h"
#include "localservices/english_casing.h"
#include "localservices/english_readings.h"
#include "localservices/flac_decoder.h"
#include "localservices/recognition_cache.h"
#include "localservices/recognize_route.h"
#include "localservices/recognizer_pool.h"
#include "localservices/recording_bytes.h"
#include "localservices/service_files.h"
#include "localservices/speech_engine.h"
#include "localservices/translate_route.h"
#include "tests/localservices/test_flac.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/resource.h>

using namespace parlavent::services;
using parlavent::test::BuildDir;
using parlavent::test::ReadFile;

namespace {

// The translator as the service runs it, with the word-choice rules the
// build made.
ApertiumTranslator ServiceTranslator() {
  return ApertiumTranslator(
      kApertiumModes, kTranslationTimeout,
      (BuildDir() + "/" + kWordChoicesFile).toStdString());
}

TEST(EnglishCasing, RestoresWhatApertiumNeedsAndNothingElse) {
  const struct {
    const char *heard;
    const char *cased;
  } cases[] = {
      {"i am here on monday", "I am here on Monday"},
      {"i'm sure i'll come and i've seen it",
       "I'm sure I'll come and I've seen it"},
      {"we speak english in spain", "we speak English in Spain"},
      {"we went there in may", "we went there in May"},
      {"you may go now", "you may go now"},
      {"they march to the city", "they march to the city"},
      {"since march", "since March"},
      {"a china cup and a turkey", "a china cup and a turkey"},
      {"iPhone I Monday", "iPhone I Monday"}, // cased already: kept
      {"  i,i. ", "  I,I. "},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RestoreEnglishCasing(c.heard), c.cased) << c.heard;
}

// The lower-case text recognition gives, translated by the real engine.
TEST(EnglishCasing, RecognizedTextTranslatesThroughApertium) {
  const ApertiumTranslator translator = ServiceTranslator();
  if (!translator.hasModel("en-es"))
    GTEST_SKIP() << "apertium-en-es is not installed";
  const struct {
    const char *english;
    const char *spanish;
  } cases[] = {
      {"i am here on monday", "Soy aquí el lunes"},
      {"i will see you on friday", "Te veré el viernes"},
      {"we went there in may", "Fuimos allí en mayo"},
      {"i think i'm late for the english class",
       "Pienso que soy tarde para la clase inglesa"},
      {"you may go now", "Puedes ir ahora"},
  };
  for (const auto &c : cases) {
    const Reply reply = HandleTranslate(
        translator,
        nlohmann::json{{"text", {c.english}}, {"model_id", "en-es"}}.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(
        nlohmann::json::parse(reply.body)["translations"][0]["translation"],
        c.spanish)
        << c.english;
  }
}

TEST(EnglishCasing, EverydayTurnsAreSaidTheWayApertiumTranslates) {
  const struct {
    const char *heard;
    const char *prepared;
  } cases[] = {
      {"let's go to the park", "We go to the park"},
      {"let's have lunch", "We are going to have lunch"},
      {"he asked me to wait", "He asked myself to wait"},
      {"she calls me and tells you", "She calls myself and tells yourself"},
      {"we told you on monday", "We told yourself on Monday"},
      // "me" after a preposition, an imperative or a non-verb stays.
      {"give it to me", "Give it to me"},
      {"please help me", "Please help me"},
      {"this is for me and his friends and me", "This is for me and his "
                                                "friends and me"},
      {"excuse me", "Excuse me"},
      {"thank you", "Thank you"},
      {"  i think so", "  I think so"},
      {"", ""},
      // Meeting with no one named, and meeting someone.
      {"let's meet on friday", "We are going to see us on Friday"},
      {"let's meet", "We are going to see us"},
      {"let's meet up tomorrow", "We are going to see us tomorrow"},
      {"let's meet the new teacher", "We are going to meet the new teacher"},
      {"we meet on friday", "We meet on Friday"},
      // Leave-takings, and seeing someone.
      {"see you tomorrow", "We see us tomorrow"},
      {"okay see you on monday", "Okay we see us on Monday"},
      {"see you", "We see us"},
      {"see you at the station", "We see us at the station"},
      {"i see you", "I see you"},
      {"see you smile", "See you smile"},
      {"i'll come and see you tomorrow", "I'll come and see you tomorrow"},
      // A question's auxiliary and subject, only where the text opens.
      {"can you help me", "You can help me"},
      {"can i pay by card", "I can pay with card"},
      {"would you like some coffee", "You would like coffee"},
      {"can you please close the window", "You can please close the window"},
      {"what can you do", "What can you do"},
      {"can you", "Can you"},
      {"can the children come", "Can the children come"},
      // Asking a question, and asking for something.
      {"he asked me a question", "He made myself a question"},
      {"i want to ask you some questions", "I want to make you some questions"},
      {"she asks questions", "She makes questions"},
      {"he asked me to help", "He asked myself to help"},
      {"she asked me where the station was",
       "She asked myself where the station was"},
      {"they asked a lot", "They asked a lot"},
      {"he asked me for help", "He asked myself help"},
      {"i asked for the bill", "I asked the bill"},
      {"she waited for me", "She waited myself"},
      {"we are waiting for the bus", "We are waiting the bus"},
      {"i'll wait for you", "I'll wait you"},
      {"wait for me", "Wait for me"},
      {"please wait for me", "Please wait for me"},
      {"this is for me", "This is for me"},
      // Going somewhere, not going to do something.
      {"we are going to the park", "We go to the park"},
      {"i'm going to the doctor tomorrow", "I go to the doctor tomorrow"},
      {"she is going to work", "She goes to work"},
      {"we're going to the beach on saturday",
       "We go to the beach on Saturday"},
      {"we are going to eat", "We are going to eat"},
      {"it is going to rain", "It is going to rain"},
      // The time and a price asked for.
      {"what time is it", "What hour is it"},
      {"what time does it start", "What time does it start"},
      {"how much does this cost", "How much costs this"},
      {"how much does it cost", "How much is it"},
      {"how much does the ticket cost", "How much does the ticket cost"},
      // Some of what is counted by amount, and some of what is not.
      {"i need to buy some bread", "I need to buy bread"},
      {"she gave me some money", "She gave myself money"},
      {"some people are here", "Some people are here"},
      {"some of the water", "Some of the water"},
      // Paying with a card, not by one; travelling by car.
      {"she paid by credit card", "She paid with credit card"},
      {"we go by car", "We go by car"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PrepareEnglishForTranslation(c.heard), c.prepared) << c.heard;
}

TEST(EnglishReadings, TheTaggerIsSparedItsKnownMistakes) {
  const std::string please =
      "^please/please<adv>/please<vblex><inf>/please<vblex><pres>$";
  const std::string adverb = "^please/please<adv>$";
  const std::string wait = "^wait/wait<vblex><inf>/wait<n><sg>$";
  const std::string close =
      "^close/close<adj><sint>/close<vblex><inf>/close<vblex><pres>$";
  const std::string closeNow = "^close/close<vblex><pres>$";
  const std::string the = "^the/the<det><def><sp>$";
  const std::string me = "^me/prpers<prn><obj><p1><mf><sg>$";
  const std::string stop = "^./.<sent>$";
  const std::string can = "^can/can<vaux><pres>/can<n><sg>$";
  const std::string my = "^my/my<det><pos><sp>$";
  const std::string brother = "^brother/brother<n><sg>$";
  const std::string lives = "^lives/life<n><pl>/live<vblex><pri><p3><sg>$";
  const std::string in = "^in/in<pr>$";
  const struct {
    std::string analysed;
    std::string kept;
  } cases[] = {
      {please + " ^sit/sit<vblex><inf>$", adverb + " ^sit/sit<vblex><inf>$"},
      {"^yes/yes<adv>$[, ]" + please + stop,
       "^yes/yes<adv>$[, ]" + adverb + stop},
      {"^Please/Please<adv>/Please<vblex><inf>$", "^Please/Please<adv>$"},
      // A verb after "to", a negation or a modal with nothing to do, or
      // with an object.
      {"^to/to<pr>$ " + please, "^to/to<pr>$ " + please},
      {"^can't/can<vaux><pres>+not<adv>$ " + please + " " + wait,
       "^can't/can<vaux><pres>+not<adv>$ " + please + " " + wait},
      {can + " " + please + " ^everyone/everyone<prn><tn><sg>$",
       can + " " + please + " ^everyone/everyone<prn><tn><sg>$"},
      {please + " " + the, please + " " + the},
      // After a modal and before a verb it is the courtesy word again.
      {can + " " + please + " " + wait, can + " " + adverb + " " + wait},
      // A request: the verb in the present, which Spanish says as the
      // imperative; the infinitive stays before a pronoun object, where a
      // request reads right only that way, and for verbs whose imperative
      // has a form of its own.
      {please + " " + close + " " + the, adverb + " " + closeNow + " " + the},
      {stop + " " + please + " " + close, stop + " " + adverb + " " + closeNow},
      {"^and/and<cnjcoo>$ " + please + " " + close + stop,
       "^and/and<cnjcoo>$ " + adverb + " " + closeNow + stop},
      {please + " " + close + " " + me, adverb + " " + close + " " + me},
      {please + " ^go/go<vblex><inf>/go<vblex><pres>/go<n><sg>$",
       adverb + " ^go/go<vblex><inf>/go<vblex><pres>/go<n><sg>$"},
      {"^you/prpers<prn><subj><p2><mf><sp>$ " + please + " " + close,
       "^you/prpers<prn><subj><p2><mf><sp>$ " + adverb + " " + close},
      // No adverb reading to keep, escapes and other words untouched.
      {"^please/please<vblex><inf>$ " + close,
       "^please/please<vblex><inf>$ " + close},
      {"^\\^please/\\^please<n>$ " + wait, "^\\^please/\\^please<n>$ " + wait},
      {"", ""},
      // A month, not a woman's name; a noun after "of", not a verb.
      {"^in/in<pr>$ ^April/April<n><sg>/April<np><ant><f><sg>$",
       "^in/in<pr>$ ^April/April<n><sg>$"},
      {"^Paris/Paris<np><loc>$", "^Paris/Paris<np><loc>$"},
      {"^of/of<pr>$ ^water/water<n><sg>/water<vblex><inf>/water<vblex><pres>$",
       "^of/of<pr>$ ^water/water<n><sg>$"},
      {"^of/of<pr>$ ^going/go<vblex><ger>$",
       "^of/of<pr>$ ^going/go<vblex><ger>$"},
      {"^to/to<pr>$ ^water/water<n><sg>/water<vblex><inf>$",
       "^to/to<pr>$ ^water/water<n><sg>/water<vblex><inf>$"},
      // A subject's verb, not a plural, before where or when; a plural
      // before a verb of its own, or inside the sentence, stays open.
      {my + " " + brother + " " + lives + " " + in,
       my + " " + brother + " ^lives/live<vblex><pri><p3><sg>$ " + in},
      {stop + my + " " + brother + " " + lives + stop,
       stop + my + " " + brother + " ^lives/live<vblex><pri><p3><sg>$" + stop},
      {my + " " + brother + " " + lives + " ^are/be<vbser><pres>$",
       my + " " + brother + " " + lives + " ^are/be<vbser><pres>$"},
      {"^save/save<vblex><inf>$ " + my + " " + brother + " " + lives + " " + in,
       "^save/save<vblex><inf>$ " + my + " " + brother + " " + lives + " " +
           in},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ChooseEnglishReadings(c.analysed), c.kept) << c.analysed;
}

// Where Apertium offers several Spanish words, the service's rules
// (localservices/data/en-es-word-choices.lrx) pick the one the neighbours
// call for. English as the route hands it to the engine ("me" after a verb
// is "myself"), through the real pipeline; each row names words the
// Spanish must hold.
TEST(SpanishWordChoices, TheNeighboursPickAmongApertiumsTranslations) {
  const ApertiumTranslator translator = ServiceTranslator();
  if (!translator.hasModel("en-es"))
    GTEST_SKIP() << "apertium-en-es is not installed";
  ASSERT_TRUE(translator.choosesWords())
      << "no " << kWordChoicesFile << " in the build folder";
  const struct {
    const char *english;
    std::vector<std::string> words;
  } cases[] = {
      // Asking a question: before a question word, "if", "about", something
      // asked, or nothing more.
      {"She asked myself where the station was.", {"preguntó"}},
      {"Ask if they can come.", {"Preguntar"}},
      {"He asked myself.", {"preguntó"}},
      {"Ask", {"Pregunta"}},
      {"He asked myself a question.", {"preguntó", "pregunta"}},
      // Asking for something, or someone to do it.
      {"He asked myself to help.", {"pidió"}},
      {"I asked for the bill.", {"Pedí"}},
      {"She asked a favour.", {"Pidió"}},
      // Only "pedir" offered ("ask for"): nothing else to choose from.
      {"It is all they asked for.", {"pidieron"}},
      // A question, except the one in question or a question of something.
      {"The man in question.", {"cuestión"}},
      {"It is a question of time.", {"cuestión"}},
      // A station, except the police's; keys one holds, not key points.
      {"Where is the station?", {"estación"}},
      {"The police station.", {"comisaría"}},
      {"I lost the keys.", {"llaves"}},
      {"This is my key.", {"llave"}},
      {"The key point.", {"clave"}},
      {"Our key players.", {"claves"}},
      // Cards paid with, and cards played.
      {"Can I pay by card?", {"tarjeta"}},
      {"I have two credit cards.", {"tarjetas"}},
      {"We play cards.", {"cartas"}},
      // Children playing in the garden; the piano played.
      {"The children are playing in the garden.", {"jugando"}},
      {"She is playing the piano.", {"tocando"}},
      {"He showed the way.", {"Mostró"}},
      // Meeting someone, also again, and meeting a deadline.
      {"We will meet the new teacher.", {"Conoceremos"}},
      {"I will meet you.", {"conoceré"}},
      {"I will meet her again tomorrow.", {"conoceré"}},
      {"We must meet the deadline.", {"cumplir"}},
      // The stream's own marks in the text are carried through as they are.
      {"Ask why [1/2] ^ $ \\", {"Preguntar", "[1/2] ^ $ \\"}},
  };
  // A word of the translation: not inside a longer one.
  const auto holds = [](const std::string &text, const std::string &word) {
    const auto letter = [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) ||
             static_cast<unsigned char>(c) >= 0x80;
    };
    for (auto at = text.find(word); at != std::string::npos;
         at = text.find(word, at + 1)) {
      const std::size_t end = at + word.size();
      if ((at == 0 || !letter(text[at - 1])) &&
          (end == text.size() || !letter(text[end])))
        return true;
    }
    return false;
  };
  for (const auto &c : cases) {
    const auto spanish = translator.translate("en-es", c.english);
    ASSERT_TRUE(spanish) << c.english;
    for (const auto &word : c.words)
      EXPECT_TRUE(holds(*spanish, word))
          << c.english << " gave \"" << *spanish << "\", without " << word;
  }
  EXPECT_EQ(translator.translate("en-es", ""), "");
}

// Everyday sentences as recognition writes them, through the real engine:
// each gives the Spanish a speaker would say.
TEST(EnglishCasing, EverydaySentencesComeOutRight) {
  const ApertiumTranslator translator = ServiceTranslator();
  if (!translator.hasModel("en-es"))
    GTEST_SKIP() << "apertium-en-es is not installed";
  std::ifstream table(
      (parlavent::test::SourceDir() +
       "/tests/localservices/fixtures/everyday_translations.tsv")
          .toStdString());
  ASSERT_TRUE(table);
  int sentences = 0;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#')
      continue; // a family's heading
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string english = line.substr(0, tab);
    const Reply reply = HandleTranslate(
        translator,
        nlohmann::json{{"text", {english}}, {"model_id", "en-es"}}.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(
        nlohmann::json::parse(reply.body)["translations"][0]["translation"],
        line.substr(tab + 1))
        << english;
    ++sentences;
  }
  EXPECT_GE(sentences, 70);
}

TEST(ChildPipeline, AHungStageIsKilledAndFailsAsTimedOut) {
  const auto started = std::chrono::steady_clock::now();
  const PipelineResult run = RunPipeline({{"cat"}, {"sleep", "30"}}, "hello",
                                         std::chrono::milliseconds(300));
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(run.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(10));

  const PipelineResult quick = RunPipeline({{"cat"}, {"tr", "a-z", "A-Z"}},
                                           "hello", std::chrono::seconds(30));
  EXPECT_TRUE(quick.ok);
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.output, "HELLO");
}

// With SIGCHLD ignored the kernel reaps children itself and waitpid fails:
// that must never pass for a clean exit.
TEST(ChildPipeline, AFailedWaitIsNotSuccess) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  const PipelineResult run = RunPipeline({{"true"}}, "");
  ::sigaction(SIGCHLD, &before, nullptr);
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(RunPipeline({{"true"}}, "").ok);
}

TEST(ApertiumTranslator, AHungStageGivesATimeoutInTheTranslatorLayout) {
  QTemporaryDir modes;
  ASSERT_TRUE(modes.isValid());
  {
    std::ofstream mode(
        QDir(modes.path()).filePath("eng-spa.mode").toStdString());
    mode << "sleep 30\n";
  }
  const ApertiumTranslator translator(modes.path().toStdString(),
                                      std::chrono::milliseconds(300));
  ASSERT_TRUE(translator.hasModel("en-es"));
  const auto started = std::chrono::steady_clock::now();
  const Reply reply = HandleTranslate(
      translator, R"({"text": ["hello"], "model_id": "en-es"})");
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(10));
  EXPECT_EQ(reply.status, 504);
  EXPECT_EQ(reply.body, TranslatorErrorBody(
                            504, "Translation took too long and was stopped"));
}

TEST(FlacSpeechReader, StopsAtTheLengthLimitWithAnErrorForTheClient) {
  const std::string flac =
      ReadFile(BuildDir() + "/test.flac").toStdString(); // about 3.5 s
  const DecodedAudio whole = DecodeFlacForSpeech(flac);
  ASSERT_TRUE(whole.error.empty()) << whole.error;
  EXPECT_NEAR(whole.samples.size() / double(kSpeechRate), 3.5, 0.5);

  const DecodedAudio cut = DecodeFlacForSpeech(flac, kSpeechRate); // 1 s
  EXPECT_TRUE(cut.samples.empty());
  EXPECT_NE(cut.error.find("longer than"), std::string::npos) << cut.error;

  // Read a block at a time, the same samples come out.
  FlacSpeechReader reader(flac);
  std::vector<std::int16_t> block, all;
  while (reader.next(block))
    all.insert(all.end(), block.begin(), block.end());
  EXPECT_TRUE(reader.error().empty());
  EXPECT_EQ(all, whole.samples);
}

// Work grows with every channel's samples: rates and channel counts a
// speech service has no use for are refused before they cost much.
TEST(FlacSpeechReader, BoundsTheSamplesOfEveryChannelNotOnlyTheDuration) {
  const std::string faster = "faster than the 192000 Hz";
  const std::string more = "more samples than the service decodes";
  struct Case {
    unsigned rate;
    unsigned channels;
    double seconds;
    std::uint64_t maxSamples; // of 16 kHz speech
    std::string error;        // a part of it; empty: decodes
  } cases[] = {
      {16000, 1, 2, kMaxSpeechSamples, ""},
      {48000, 2, 2, kMaxSpeechSamples, ""},
      {192000, 2, 0.5, kMaxSpeechSamples, ""},
      // 2 s of 48 kHz in two channels is exactly what 2 s may hold.
      {48000, 2, 2, 2 * kSpeechRate, ""},
      {48000, 4, 2, 2 * kSpeechRate, more},
      {192000, 8, 2, 2 * kSpeechRate, more},
      {192001, 1, 0.5, kMaxSpeechSamples, faster},
      {655350, 8, 0.5, kMaxSpeechSamples, faster},
  };
  for (const auto &c : cases) {
    const std::string name = std::to_string(c.rate) + " Hz x " +
                             std::to_string(c.channels) + ", " +
                             std::to_string(c.seconds) + " s";
    const std::string flac =
        parlavent::test::ToneFlac(c.rate, c.channels, c.seconds);
    ASSERT_FALSE(flac.empty()) << name;
    const DecodedAudio audio = DecodeFlacForSpeech(flac, c.maxSamples);
    if (c.error.empty()) {
      EXPECT_TRUE(audio.error.empty()) << name << ": " << audio.error;
      EXPECT_NEAR(audio.samples.size() / double(kSpeechRate), c.seconds, 0.05)
          << name;
    } else {
      EXPECT_NE(audio.error.find(c.error), std::string::npos)
          << name << ": " << audio.error;
      EXPECT_TRUE(audio.samples.empty()) << name;
    }
  }
}

// An upload stored in a file with no name reads back whole, decodes as it
// would from memory, and a file that cannot be made or grown says why.
TEST(SpooledBytes, HoldsAnUploadInAFileWithNoName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string flac = ReadFile(BuildDir() + "/test.flac").toStdString();
  {
    SpooledBytes spool(folder.path().toStdString());
    ASSERT_TRUE(spool.ok()) << spool.error();
    for (std::size_t at = 0; at < flac.size(); at += 1000)
      ASSERT_TRUE(spool.append(flac.data() + at,
                               std::min<std::size_t>(1000, flac.size() - at)));
    EXPECT_EQ(spool.size(), flac.size());
    EXPECT_TRUE(QDir(folder.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                               QDir::Hidden | QDir::System)
                    .isEmpty());
    std::string back(flac.size(), '\0');
    EXPECT_TRUE(spool.read(0, back.data(), back.size()));
    EXPECT_EQ(back, flac);
    char beyond[2];
    EXPECT_FALSE(spool.read(flac.size() - 1, beyond, 2));

    FlacSpeechReader reader(spool);
    std::vector<std::int16_t> block, all;
    while (reader.next(block))
      all.insert(all.end(), block.begin(), block.end());
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    EXPECT_EQ(all, DecodeFlacForSpeech(flac).samples);
  }

  const std::string missing = folder.path().toStdString() + "/gone";
  SpooledBytes nowhere(missing);
  EXPECT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(),
            "cannot make a file in " + missing + ": No such file or directory");
  EXPECT_FALSE(nowhere.append("x", 1));

  // A file size limit stands in for a full disk (root ignores modes, not
  // limits).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SpooledBytes full(folder.path().toStdString());
  const bool stored = full.append(flac.data(), flac.size());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(stored);
  EXPECT_EQ(full.error(), "cannot store the recording: File too large");
}

// One decoder, pieces before and after others, and batches dropped half
// way: each piece is recognized alike every time.
TEST(RecognizerPool, APieceIsRecognizedAlikeWhateverCameBefore) {
  const DecodedAudio audio =
      DecodeFlacForSpeech(ReadFile(BuildDir() + "/test.flac").toStdString());
  ASSERT_TRUE(audio.error.empty());
  std::vector<std::int16_t> loud = audio.samples;
  for (auto &s : loud)
    s = static_cast<std::int16_t>(std::clamp(s * 4, -32768, 32767));
  std::vector<std::int16_t> noise(audio.samples.size());
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<std::int16_t>((i * 7919) % 2001) - 1000;

  RecognizerPool pool(1);
  const Span whole{0, audio.samples.size(), {}};
  const auto first = pool.recognize(audio.samples, {whole});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0].transcript.empty());
  pool.recognize(loud, {whole});
  pool.recognize(noise, {Span{0, noise.size(), {}}});
  {
    // A request that fails after queueing: its pieces go with it.
    RecognitionBatch dropped(pool);
    for (int i = 0; i < 2; ++i)
      dropped.add(noise);
  }
  const auto again = pool.recognize(audio.samples, {whole});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].transcript, first[0].transcript);
  EXPECT_EQ(again[0].confidence, first[0].confidence);
}

// A recording cut inside its first word (as a splitter may cut one) still
// gives the words after it, although its short first piece is joined to
// the next, and the same every time.
TEST(RecognizerPool, ARecordingStartingInsideAWordStillGivesItsWords) {
  const DecodedAudio audio =
      DecodeFlacForSpeech(ReadFile(BuildDir() + "/test.flac").toStdString());
  ASSERT_TRUE(audio.error.empty());
  const auto whole = SplitAtPauses(audio.samples.data(), audio.samples.size(),
                                   ServiceSplitSettings());
  ASSERT_FALSE(whole.empty());
  RecognizerPool pool(1);
  const std::size_t word = whole.front().begin + kSpeechRate / 4; // past pad
  for (const std::size_t into : {0, kSpeechRate / 20, kSpeechRate / 10,
                                 kSpeechRate / 5, kSpeechRate * 3 / 10}) {
    const std::vector<std::int16_t> cut(audio.samples.begin() + word + into,
                                        audio.samples.end());
    const auto spans =
        SplitAtPauses(cut.data(), cut.size(), ServiceSplitSettings());
    const auto heard = pool.recognize(cut, spans);
    std::string text;
    for (const auto &u : heard)
      text += u.transcript;
    EXPECT_NE(text.find("speech service"), std::string::npos)
        << "cut " << into << " samples into the word: " << text;
    const auto again = pool.recognize(cut, spans);
    ASSERT_EQ(again.size(), heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i)
      EXPECT_EQ(again[i].transcript, heard[i].transcript);
  }
}

// An engine whose recognizer hears one result per utterance of a joined
// piece: the piece's number (its first sample) and the utterance's, nothing
// in every third utterance, and slower for some pieces so the workers
// finish out of turn.
class NumberingEngine : public SpeechEngine {
  class Recognizer : public PieceRecognizer {
  public:
    Utterance recognize(const std::int16_t *, std::size_t) override {
      return {};
    }
    std::vector<Utterance>
    recognizeJoined(const std::int16_t *samples, std::size_t,
                    const std::vector<Span> &parts) override {
      const int piece = samples[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(piece % 4 * 3));
      std::vector<Utterance> heard(std::max<std::size_t>(1, parts.size()));
      for (std::size_t i = 0; i < heard.size(); ++i) {
        if ((piece + i) % 3 != 2)
          heard[i].transcript =
              std::to_string(piece) + "." + std::to_string(i) + " ";
      }
      return heard;
    }
  };

public:
  std::unique_ptr<PieceRecognizer>
  newRecognizer(const std::atomic<bool> &) override {
    return std::make_unique<Recognizer>();
  }
};

// A piece joined from several utterances may answer for each of them: the
// request gets them all in the recording's order, pieces and utterances
// alike, without the empty ones, whichever decoder finished first.
TEST(RecognizerPool, EachUtteranceOfAJoinedPieceKeepsItsPlace) {
  RecognizerPool pool(3, std::make_shared<NumberingEngine>());
  std::vector<std::int16_t> samples;
  std::vector<Span> spans;
  std::string expected;
  for (int piece = 0; piece < 24; ++piece) {
    const std::size_t begin = samples.size();
    samples.insert(samples.end(), 100, static_cast<std::int16_t>(piece));
    Span span{begin, samples.size(), {}};
    const std::size_t utterances = piece % 4; // 0 and 1: not joined
    for (std::size_t i = 0; i < std::max<std::size_t>(1, utterances); ++i) {
      if (utterances > 1)
        span.parts.push_back({begin + i * 100 / utterances,
                              begin + (i + 1) * 100 / utterances,
                              {}});
      if ((piece + i) % 3 != 2)
        expected += std::to_string(piece) + "." + std::to_string(i) + " ";
    }
    spans.push_back(std::move(span));
  }
  for (int round = 0; round < 3; ++round) {
    std::string heard;
    for (const Utterance &u : pool.recognize(samples, spans)) {
      EXPECT_FALSE(u.transcript.empty());
      heard += u.transcript;
    }
    EXPECT_EQ(heard, expected) << "round " << round;
  }
}

// An engine that counts the pieces its recognizers decode and hears the
// count in each.
class CountingEngine : public SpeechEngine {
  class Recognizer : public PieceRecognizer {
  public:
    explicit Recognizer(std::atomic<int> &decoded) : decoded_(decoded) {}
    Utterance recognize(const std::int16_t *, std::size_t) override {
      Utterance heard;
      heard.transcript = "piece " + std::to_string(++decoded_) + " ";
      return heard;
    }

  private:
    std::atomic<int> &decoded_;
  };

public:
  std::unique_ptr<PieceRecognizer>
  newRecognizer(const std::atomic<bool> &) override {
    return std::make_unique<Recognizer>(decoded);
  }
  std::atomic<int> decoded{0};
};

// A short recording heard lately is answered as it was the first time,
// without the decoders; anything else is decoded. The cache holds the
// last eight short ones by their exact bytes, and never a long one.
TEST(RecognitionCache, AShortRecordingHeardLatelyIsNotDecodedAgain) {
  auto engine = std::make_shared<CountingEngine>();
  RecognizerPool pool(2, engine);
  RecognitionCache recent;
  // Tones of different lengths are different recordings; the first ones
  // all make one piece each.
  std::vector<std::string> shortOnes;
  for (int i = 0; i < 9; ++i)
    shortOnes.push_back(parlavent::test::ToneFlac(16000, 1, 1.0 + 0.1 * i));
  const std::string longOne = parlavent::test::ToneFlac(48000, 2, 20.0);
  ASSERT_GT(longOne.size(), RecognitionCache::kMostBytes);

  const auto hear = [&](const std::string &flac) {
    const MemoryBytes body(flac);
    const int before = engine->decoded;
    const Recognition r = RecognizeRecording(pool, body, &recent);
    EXPECT_EQ(r.status, 200) << r.error;
    std::string text;
    for (const Utterance &u : r.utterances)
      text += u.transcript;
    return std::make_pair(text, engine->decoded > before);
  };

  const auto [first, firstDecoded] = hear(shortOnes[0]);
  EXPECT_TRUE(firstDecoded);
  const auto [again, againDecoded] = hear(shortOnes[0]);
  EXPECT_FALSE(againDecoded);
  EXPECT_EQ(again, first);
  EXPECT_NE(hear(shortOnes[1]).first, first);

  const struct {
    const char *what;
    const std::string &flac;
    bool decoded;
  } cases[] = {
      {"a long recording", longOne, true},
      {"the same long recording", longOne, true},
      {"the third short one", shortOnes[2], true},
      {"the first short one, still kept", shortOnes[0], false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hear(c.flac).second, c.decoded) << c.what;

  // Six more fill the cache; the second one, used least lately, makes room
  // for the ninth.
  for (int i = 3; i < 9; ++i)
    hear(shortOnes[i]);
  EXPECT_TRUE(hear(shortOnes[1]).second) << "the one used least lately";
  EXPECT_FALSE(hear(shortOnes[0]).second) << "one used lately";
  EXPECT_FALSE(hear(shortOnes[8]).second) << "the last one";
}

} // namespace
