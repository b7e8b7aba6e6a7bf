#pragma once

#include "localservices/http_server.h"

#include <string>

namespace parlavent::services {

class ApertiumTranslator;
class BasicAuth;
class RecognitionCache;
class RecognizerPool;
class SpeechSynthesizer;

struct Engines {
  RecognizerPool &recognizer;
  RecognitionCache &recognitions; // short recordings heard lately
  const ApertiumTranslator &translator;
  SpeechSynthesizer &synthesizer;
  std::string recognizerName = "pocketsphinx"; // or "whisper"
};

// The three service paths behind the gateway's checks, decided from a
// request's head: every request needs the key; unknown paths and bodies
// over a path's limit are answered before the body is read; all answers
// are in the services' JSON layouts. Beside them, the same engines answer
// OpenAI's audio API (Bearer key) and LibreTranslate's (api_key in the
// body), each in its own layouts, and the lists Watson's clients ask for.
// GET /healthz needs no key: 200 when the engines can serve.
RoutePlan PlanRequest(const HttpRequest &request, Engines engines,
                      const BasicAuth &auth);

// The JSON answer for a status the transport gives (400, 404, 413, 431,
// 500): the translator's layout under /v3/translate, else the speech
// services'.
Reply ErrorReply(const std::string &path, int status);

} // namespace parlavent::services
