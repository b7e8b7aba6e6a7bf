#pragma once

#include "localservices/http_server.h"

#include <string>

namespace parlavent::services {

class ApertiumTranslator;
class BasicAuth;
class RecognizerPool;
class SpeechSynthesizer;

struct Engines {
  RecognizerPool &recognizer;
  const ApertiumTranslator &translator;
  SpeechSynthesizer &synthesizer;
};

// The three service paths behind the gateway's checks, decided from a
// request's head: every request needs the key; unknown paths and bodies
// over a path's limit are answered before the body is read; all answers
// are in the services' JSON layouts.
RoutePlan PlanRequest(const HttpRequest &request, Engines engines,
                      const BasicAuth &auth);

// The JSON answer for a status the transport gives (400, 404, 413, 431,
// 500): the translator's layout under /v3/translate, else the speech
// services'.
Reply ErrorReply(const std::string &path, int status);

} // namespace parlavent::services
