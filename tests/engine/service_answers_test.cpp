#include "engine/service_answers.h"
#include "tests/support/loopback_services.h"

#include <gtest/gtest.h>

using namespace parlavent;
using parlavent::test::LoopbackServices;

namespace {

struct Case {
  const char *name;
  int status;
  QByteArray body;
  QByteArray text;
  QByteArray serviceError;
  bool ok;
  QByteArray reason; // empty: not checked
};

void Check(const Case &c, AnswerReading (*read)(int, const QByteArray &)) {
  SCOPED_TRACE(c.name);
  const AnswerReading reading = read(c.status, c.body);
  EXPECT_EQ(reading.text, c.text);
  EXPECT_EQ(reading.serviceError, c.serviceError);
  EXPECT_EQ(reading.ok, c.ok);
  if (!c.reason.isEmpty()) {
    EXPECT_EQ(reading.reason, c.reason);
  }
  // Every failure says why.
  EXPECT_EQ(reading.reason.isEmpty(), reading.ok) << reading.reason.data();
}

const QByteArray HtmlPage = "<HTML><HEAD>\n"
                            "<TITLE>Internal Server Error</TITLE>\n"
                            "</HEAD><BODY>\n"
                            "<H1>Internal Server Error - Write</H1>\n"
                            "The server encountered an internal error or "
                            "misconfiguration and was unable to\n"
                            "complete your request.<P>\n"
                            "Reference&#32;&#35;4&#46;1f2e\n"
                            "</BODY></HTML>";
const QByteArray HtmlMessage =
    "Error: \r\n\r\n\n<H1>Internal Server Error - Write</H1>\n"
    "The server encountered an internal error or misconfiguration and was "
    "unable to\ncomplete your request.";
const QByteArray OneLineHtml =
    "<html><head><title>Watson Error</title></head><body><hr><p>Invalid "
    "access to resource</p><p>User access not Authorized.</p></body></html>";
const QByteArray Unauthorized = R"({"code":401, "error": "Unauthorized"})";
const QByteArray NeedsBytes = "Stream was 15 bytes but needs to be at least "
                              "100 bytes.";
const QByteArray Weather =
    LoopbackServices::RecognitionBody({"good morning today we will learn "
                                       "about the weather ",
                                       "it is going to rain tomorrow "});
const QByteArray WeatherText = " good morning today we will learn about the "
                               "weather it is going to rain tomorrow";

// What the program reads from each answer: the texts, not the layout.
TEST(ServiceAnswers, TextsAreReadAsJson) {
  const Case recognition[] = {
      {"the service's own layout", 200, Weather, WeatherText, "", true, ""},
      {"compact JSON", 200,
       R"({"results":[{"alternatives":[{"transcript":"hi there "}]}]})",
       " hi there", "", true, ""},
      {"\\u escapes are characters", 200,
       R"({"results":[{"alternatives":[{"transcript":"se\u00f1or \ud83d\ude00"}]}]})",
       " se\xc3\xb1or \xf0\x9f\x98\x80", "", true, ""},
      {"escaped quotes are dropped, backslashes kept", 200,
       R"({"results":[{"alternatives":[{"transcript":"say \"hi\" c:\\ "}]}]})",
       " say hi c:\\", "", true, ""},
      {"two alternatives, transcript before confidence", 200,
       "{\"results\": [{\"alternatives\": [{\r\n"
       "   \"transcript\": \"hello world \",\r\n"
       "   \"confidence\": 0.9}, {\"transcript\": \"second one \"}]}]}",
       " hello world second one", "", true, ""},
      {"line breaks and tabs inside", 200,
       R"({"results":[{"alternatives":[{"transcript":" a\r\nb\rc\nd\te "}]}]})",
       " a b c de", "", true, ""},
      {"cut off in the middle", 200, Weather.left(Weather.size() / 2),
       "Not recognized.", "", false, ""},
      {"cut off before the last brace", 200, Weather.chopped(1),
       "Not recognized.", "", false, ""},
      {"silence", 200, LoopbackServices::RecognitionBody({}), "Not recognized.",
       "", false, "the service heard no speech in it"},
      {"a transcript that is no text", 200,
       R"({"results":[{"alternatives":[{"transcript":7}]}]})",
       "Not recognized.", "", false,
       "the answer is not in the speech service's layout"},
  };
  for (const Case &c : recognition)
    Check(c, ReadRecognition);

  const Case translation[] = {
      {"the service's own layout", 200,
       LoopbackServices::TranslationBody({"Hola, mundo"}), " Hola, mundo", "",
       true, ""},
      {"several translations", 200,
       LoopbackServices::TranslationBody({" uno ", "dos"}), " uno dos", "",
       true, ""},
      {"an escaped quote is part of the text", 200,
       R"({"translations" : [ {"translation" : "El dijo \"hola\" a\\b"} ]})",
       " El dijo \"hola\" a\\b", "", true, ""},
      {"\\u escapes are characters", 200,
       R"({"translations" : [ {"translation" : "ma\u00f1ana"} ]})",
       " ma\xc3\xb1"
       "ana",
       "", true, ""},
      {"compact JSON", 200, R"({"translations":[{"translation":"Alto"}]})",
       " Alto", "", true, ""},
      {"line breaks inside", 200,
       "{\"translations\":[{\"translation\":\"a\\r\\nb\"}]}", " a b", "", true,
       ""},
      {"cut off", 200,
       LoopbackServices::TranslationBody({"Hola, mundo"}).chopped(3),
       "Not translated.", "", false, ""},
  };
  for (const Case &c : translation)
    Check(c, ReadTranslation);
}

// The examples and rules of the clients' description, read from JSON.
TEST(ServiceAnswers, DescribedExamplesKeepTheirResults) {
  const Case recognition[] = {
      {"the gateway's JSON error", 0, Unauthorized,
       "Not recognized.Error: Unauthorized", "Error: \r\n\r\nUnauthorized",
       false, ""},
      {"the service's error layout", 0,
       LoopbackServices::SpeechErrorBody(400, "Bad Request", NeedsBytes),
       "Not recognized.Error: " + NeedsBytes, "Error: \r\n\r\n" + NeedsBytes,
       false, "the service answered with error code 400: " + NeedsBytes},
      {"an HTML page", 0, HtmlPage, "Not recognized.", HtmlMessage, false, ""},
      {"an HTML page in lower case", 0, OneLineHtml, "Not recognized.",
       "Error: \r\n\r\n<hr>", false, ""},
      {"an HTML page without a paragraph", 0, "<html><body>error</body></html>",
       "Not recognized.", "", false, ""},
      {"an HTML page without the word error", 0,
       "<HTML><BODY>Moved<P>here</BODY></HTML>", "Not recognized.", "", false,
       ""},
      {"the word Error without JSON", 0, "Internal ERROR, try later",
       "Not recognized.", "", false, ""},
      {"an empty answer", 0, "", "Not recognized.", "", false,
       "the service sent an empty answer"},
  };
  for (const Case &c : recognition)
    Check(c, ReadRecognition);

  const Case translation[] = {
      {"a translation", 0,
       R"({"translations" : [ {"translation" : "Hola, mundo"} ]})",
       " Hola, mundo", "", true, ""},
      {"translations without a translation, even with error", 0,
       R"({"translations" : [ ], "error": "x"})", "Not translated.", "", false,
       "the service answered with an error: x"},
      {"the gateway's JSON error", 0, Unauthorized,
       "Not translated.Error: Unauthorized", "Error: \r\n\r\nUnauthorized",
       false, ""},
      {"the translator's error layout", 0,
       "{\n  \"code\" : 404,\n  \"error\" : \"Unable to find model\"\n}",
       "Not translated.Error: Unable to find model",
       "Error: \r\n\r\nUnable to find model", false, ""},
      {"an HTML page", 0, HtmlPage, "Not translated.", HtmlMessage, false, ""},
      {"a recognition answer", 0, Weather, "Not translated.", "", false,
       "the answer held no translation"},
  };
  for (const Case &c : translation)
    Check(c, ReadTranslation);
}

// An answer with an error status fails even when its body looks usable; the
// reason gives the status and the service's own words.
TEST(ServiceAnswers, AnErrorStatusFailsTheCall) {
  const Case recognition[] = {
      {"a transcript with 500", 500, Weather, "Not recognized.", "", false, ""},
      {"the gateway's 401", 401, Unauthorized,
       "Not recognized.Error: Unauthorized", "Error: \r\n\r\nUnauthorized",
       false, "the service answered with HTTP status 401: Unauthorized"},
      {"error and description", 403,
       R"({"code":403,"error":"Forbidden","description":"Key revoked"})",
       "Not recognized.Error: Forbidden", "Error: \r\n\r\nForbidden", false,
       "the service answered with HTTP status 403: Forbidden (Key revoked)"},
      {"an HTML page without the word error", 502,
       "<HTML><BODY>Bad gateway<P>x</BODY></HTML>", "Not recognized.",
       "Error: \r\n\r\nBad gateway", false,
       "the service answered with HTTP status 502: Bad gateway"},
      {"plain text", 503, "Service\nUnavailable ", "Not recognized.", "", false,
       "the service answered with HTTP status 503: Service Unavailable"},
      {"no body", 404, "", "Not recognized.", "", false,
       "the service answered with HTTP status 404"},
      {"a redirect", 301, "", "Not recognized.", "", false,
       "the service answered with HTTP status 301"},
  };
  for (const Case &c : recognition)
    Check(c, ReadRecognition);

  const Case translation[] = {
      {"a translation with 429", 429,
       LoopbackServices::TranslationBody({"Hola"}), "Not translated.", "",
       false, ""},
      {"a translation with 201", 201,
       LoopbackServices::TranslationBody({"Hola"}), " Hola", "", true, ""},
  };
  for (const Case &c : translation)
    Check(c, ReadTranslation);

  const AnswerReading audio =
      ReadFailure(500, LoopbackServices::AudioFor("x"), {});
  EXPECT_FALSE(audio.ok);
  EXPECT_TRUE(audio.reason.startsWith("the service answered with HTTP status "
                                      "500"))
      << audio.reason.data();
}

} // namespace
