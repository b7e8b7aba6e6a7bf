#include "engine/response_scan.h"
#include "tests/support/loopback_services.h"

#include <gtest/gtest.h>

using namespace parlavent;
using parlavent::test::LoopbackServices;

namespace {

struct Case {
  const char *name;
  QByteArray response;
  QByteArray text;
  QByteArray serviceError;
};

void Check(const Case &c, ScanResult (*scan)(const QByteArray &)) {
  const ScanResult result = scan(c.response);
  EXPECT_EQ(result.text, c.text) << c.name;
  EXPECT_EQ(result.serviceError, c.serviceError) << c.name;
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

TEST(ResponseScan, Recognition) {
  const Case cases[] = {
      {"real shape, two utterances",
       LoopbackServices::RecognitionBody(
           {"good morning today we will learn about the weather ",
            "it is going to rain tomorrow "}),
       " good morning today we will learn about the weather it is going to "
       "rain tomorrow",
       ""},
      {"transcript before confidence",
       "{\"results\": [{\"alternatives\": [{\r\n"
       "   \"transcript\": \"hello world \",\r\n"
       "   \"confidence\": 0.9}]}, {\"alternatives\": [{\r\n"
       "   \"transcript\": \"second one \",\r\n"
       "   \"confidence\": 0.8}]}]}",
       " hello world second one", ""},
      {"compact, any letter case",
       R"({"TRANSCRIPT":"Loud"},{"Transcript" :"not a marker"})", " Loud", ""},
      {"marker without a quoted value",
       R"({"transcript": null, "transcript": 7})", "", ""},
      {"unclosed value", "{\"transcript\": \"cut off", "", ""},
      {"escaped quotes and backslashes",
       R"({"transcript": "say \"hi\" to c:\\ "})", R"( say \hi\ to c:\\)", ""},
      {"line breaks and tabs inside", "{\"transcript\": \" a\r\nb\rc\nd\te \"}",
       " a b c de", ""},
      {"bytes pass unchanged", "{\"transcript\": \"se\xc3\xb1or \"}",
       " se\xc3\xb1or", ""},
      {"silence", LoopbackServices::RecognitionBody({}), "Not recognized.", ""},
      {"JSON error", Unauthorized, "Not recognized.Error: Unauthorized",
       "Error: \r\n\r\nUnauthorized"},
      {"error in the service's layout",
       LoopbackServices::SpeechErrorBody(400, "Bad Request", NeedsBytes),
       "Not recognized.Error: " + NeedsBytes,
       "Error: \r\n\r\n" + NeedsBytes + "\n"},
      {"HTML page", HtmlPage, "Not recognized.", HtmlMessage},
      {"HTML page in lower case", OneLineHtml, "Not recognized.",
       "Error: \r\n\r\n<hr>"},
      {"HTML page without a paragraph", "<html><body>error</body></html>",
       "Not recognized.", ""},
      {"HTML page without the word error",
       "<HTML><BODY>Moved<P>here</BODY></HTML>", "Not recognized.", ""},
      {"the word Error without markers", "Internal ERROR, try later",
       "Not recognized.", ""},
      {"error marker without a closing brace", R"({"error": "Bad)",
       "Not recognized.", ""},
      {"empty response", "", "Not recognized.", ""},
      {"empty response file", "empty file", "Not recognized.", ""},
  };
  for (const Case &c : cases)
    Check(c, ScanRecognition);
}

TEST(ResponseScan, Translation) {
  const Case cases[] = {
      {"real shape", LoopbackServices::TranslationBody({"Hola, mundo"}),
       " Hola, mundo", ""},
      {"several translations",
       LoopbackServices::TranslationBody({" uno ", "dos"}), " uno dos", ""},
      {"any letter case",
       "{\"TRANSLATIONS\" : [ {\"Translation\" : \"Alto\"} ]}", " Alto", ""},
      {"an escaped quote ends the text",
       R"({"translations" : [ {"translation" : "dijo \"hola\""} ]})",
       " dijo \\", ""},
      {"line breaks inside", "\"translations\" : \"translation\" : \"a\r\nb\"",
       " a b", ""},
      {"translations without a translation, even with error",
       "{\"translations\" : [ ], \"error\": \"x\"}", "Not translated.", ""},
      {"compact JSON has no markers",
       R"({"translations":[{"translation":"x"}]})", "Not translated.", ""},
      {"JSON error", Unauthorized, "Not translated.Error: Unauthorized",
       "Error: \r\n\r\nUnauthorized"},
      {"translator's error layout has a blank before the colon",
       "{\n  \"code\" : 404,\n  \"error\" : \"Unable to find model\"\n}",
       "Not translated.", ""},
      {"HTML page", HtmlPage, "Not translated.", HtmlMessage},
      {"empty response", "", "Not translated.", ""},
      {"recognition response", LoopbackServices::RecognitionBody({"hi "}),
       "Not translated.", ""},
  };
  for (const Case &c : cases)
    Check(c, ScanTranslation);
}

TEST(ResponseScan, ErrorScanKeepsTheFailureText) {
  EXPECT_EQ(ScanServiceError(Unauthorized, "").text,
            "\r\nError: \r\n\r\nUnauthorized");
  EXPECT_EQ(ScanServiceError(HtmlPage, "X").text, "X");
  EXPECT_EQ(ScanServiceError(OneLineHtml, "X").serviceError,
            "Error: \r\n\r\n<hr>");
}

TEST(ResponseScan, MarkersAreFoundInAnyLetterCase) {
  EXPECT_EQ(IndexOfIgnoringCase("ab<BoDy>", "<body>"), 2);
  EXPECT_EQ(IndexOfIgnoringCase("<p>x<P>", "<p>", 1), 4);
  EXPECT_EQ(IndexOfIgnoringCase("abc", "abcd"), -1);
  EXPECT_EQ(IndexOfIgnoringCase("abc", "c", 5), -1);
}

} // namespace
