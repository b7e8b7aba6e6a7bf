#include "localservices/recognize_route.h"

#include "localservices/flac_decoder.h"
#include "localservices/recognizer_pool.h"
#include "localservices/utterance_splitter.h"
#include "localservices/wire_json.h"

namespace parlavent::services {

Reply HandleRecognize(RecognizerPool &recognizer, std::string body) {
  if (body.size() < kMinAudioBytes) {
    return {400, "application/json",
            SpeechErrorBody(400, "Stream was " + std::to_string(body.size()) +
                                     " bytes but needs to be at least " +
                                     std::to_string(kMinAudioBytes) +
                                     " bytes.")};
  }
  if (body.size() > kMaxRequestBytes) {
    return {413, "application/json",
            SpeechErrorBody(413, "Stream was " + std::to_string(body.size()) +
                                     " bytes but may be at most " +
                                     std::to_string(kMaxRequestBytes) +
                                     " bytes.")};
  }
  const DecodedAudio audio = DecodeFlacForSpeech(body);
  std::string().swap(body); // up to 100 MB no one needs any more
  if (!audio.error.empty())
    return {400, "application/json", SpeechErrorBody(400, audio.error)};
  const std::vector<Span> spans =
      SplitAtPauses(audio.samples.data(), audio.samples.size());
  return {200, "application/json",
          RecognitionBody(recognizer.recognize(audio.samples, spans))};
}

} // namespace parlavent::services
