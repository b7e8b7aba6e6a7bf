#pragma once

namespace httplib {
class Server;
}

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

// The three service paths behind the gateway's checks: every request needs
// the key; unknown paths, over-size bodies and failures all answer in the
// services' JSON layouts.
void InstallRoutes(httplib::Server &server, Engines engines,
                   const BasicAuth &auth);

} // namespace parlavent::services
