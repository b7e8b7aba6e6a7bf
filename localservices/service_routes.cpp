#include "localservices/service_routes.h"

#include "localservices/apertium_translator.h"
#include "localservices/basic_auth.h"
#include "localservices/libretranslate_route.h"
#include "localservices/openai_routes.h"
#include "localservices/recognize_route.h"
#include "localservices/recognizer_pool.h"
#include "localservices/synthesize_route.h"
#include "localservices/translate_route.h"
#include "localservices/watson_catalog.h"
#include "localservices/wire_json.h"

namespace parlavent::services {

namespace {

bool IsTranslatePath(const std::string &path) {
  return path.find("/v3/translate") != std::string::npos;
}

bool IsOpenAiPath(const std::string &path) {
  return path == "/v1/audio/transcriptions" || path == "/v1/audio/speech";
}

bool IsLibrePath(const std::string &path) { return path == "/translate"; }

// Each API's own error layout for a status.
std::string ErrorBody(const std::string &path, int status,
                      const std::string &message) {
  if (IsOpenAiPath(path))
    return OpenAiErrorBody(status, message);
  if (IsLibrePath(path))
    return LibreErrorBody(message);
  return IsTranslatePath(path) ? TranslatorErrorBody(status, message)
                               : SpeechErrorBody(status, message);
}

std::string BaseUrl(const HttpRequest &request) {
  const std::string host = request.header("Host");
  return "http://" + (host.empty() ? std::string("localhost") : host);
}

Reply JsonReply(int status, std::string_view body) {
  return {status, "application/json", std::string(body)};
}

RoutePlan Answer(Reply reply) {
  RoutePlan plan;
  plan.answerNow = std::move(reply);
  return plan;
}

Reply OverLimit(const std::string &path, std::uint64_t limit) {
  const std::string message =
      "Request body exceeds the limit of " + std::to_string(limit) + " bytes.";
  return JsonReply(413, ErrorBody(path, 413, message));
}

RoutePlan ReadBody(const HttpRequest &request, std::uint64_t limit) {
  RoutePlan plan;
  plan.bodyLimit = limit;
  plan.overLimit = OverLimit(request.path, limit);
  return plan;
}

} // namespace

Reply ErrorReply(const std::string &path, int status) {
  if (status == 404)
    return JsonReply(404, kNotFoundBody);
  if (status == 413)
    return OverLimit(path, kMaxRequestBytes);
  const std::string message(StatusDescription(status));
  return JsonReply(status, ErrorBody(path, status, message));
}

namespace {

// OpenAI's audio API: the key as a Bearer token (or Basic, as the Watson
// routes take it).
RoutePlan PlanOpenAi(const HttpRequest &request, Engines engines,
                     const BasicAuth &auth) {
  const std::string authorization = request.header("Authorization");
  if (!auth.acceptsBearer(authorization) && !auth.accepts(authorization))
    return Answer(JsonReply(
        401, OpenAiErrorBody(401, "Incorrect API key provided. Send the "
                                  "service's key as 'Authorization: Bearer "
                                  "KEY'.")));
  if (request.method != "POST")
    return Answer(JsonReply(
        405, OpenAiErrorBody(405, "Use POST on " + request.path + ".")));
  if (request.path == "/v1/audio/transcriptions") {
    engines.translator.prepare("en-es");
    // Stored as it comes, like /v1/recognize: the form is read from the
    // file and the recording's part is recognized where it lies.
    RoutePlan plan = ReadBody(request, kMaxTranscriptionBody);
    plan.spoolBody = true;
    plan.handle = [engines](const HttpRequest &req,
                            RequestBody &body) -> Reply {
      if (!body.spooled->ok())
        return JsonReply(
            500,
            OpenAiErrorBody(500, "The service " + body.spooled->error() + "."));
      return HandleTranscription(engines.recognizer, req.header("Content-Type"),
                                 *body.spooled, &engines.recognitions);
    };
    return plan;
  }
  RoutePlan plan = ReadBody(request, kMaxSpeechBody);
  plan.handle = [engines](const HttpRequest &, RequestBody &body) {
    return HandleSpeech(engines.synthesizer, body.text);
  };
  return plan;
}

// LibreTranslate's API: the key comes in the body, so the body is read
// first; its list of languages is open to all, as LibreTranslate's is.
std::optional<RoutePlan> PlanLibre(const HttpRequest &request, Engines engines,
                                   const BasicAuth &auth) {
  if (request.path == "/languages" && request.method == "GET")
    return Answer(LibreLanguages(engines.translator));
  if (request.path != "/translate")
    return std::nullopt;
  if (request.method != "POST")
    return Answer(JsonReply(405, LibreErrorBody("Use POST on /translate")));
  RoutePlan plan = ReadBody(request, kMaxTranslateBody);
  plan.handle = [engines, &auth](const HttpRequest &req, RequestBody &body) {
    return HandleLibreTranslate(engines.translator, auth,
                                req.header("Content-Type"), body.text);
  };
  return plan;
}

// The lists Watson's client libraries read, by GET. /v1/models is also
// OpenAI's: a Bearer key gets OpenAI's list, Basic gets Watson's.
std::optional<RoutePlan> PlanCatalog(const HttpRequest &request,
                                     Engines engines, const BasicAuth &auth) {
  if (request.method != "GET")
    return std::nullopt;
  const std::string &path = request.path;
  const std::string authorization = request.header("Authorization");
  const bool named =
      path.rfind("/v1/models/", 0) == 0 || path.rfind("/v1/voices/", 0) == 0;
  const bool models = path == "/v1/models" || path.rfind("/v1/models/", 0) == 0;
  if (models && auth.acceptsBearer(authorization))
    return Answer(
        path == "/v1/models"
            ? OpenAiModels(engines.recognizerName)
            : OpenAiModel(engines.recognizerName,
                          path.substr(std::string("/v1/models/").size())));
  if (models && AuthScheme(authorization) == "bearer")
    return Answer(
        JsonReply(401, OpenAiErrorBody(401, "Incorrect API key provided.")));
  if (path != "/v1/models" && path != "/v1/voices" && path != "/v3/models" &&
      !named)
    return std::nullopt;
  if (!auth.accepts(authorization))
    return Answer(JsonReply(401, kUnauthorizedBody));
  const std::string base = BaseUrl(request);
  if (path == "/v1/models")
    return Answer(WatsonSpeechModels(base));
  if (path == "/v1/voices")
    return Answer(WatsonVoices(base));
  if (path == "/v3/models")
    return Answer(WatsonTranslationModels(engines.translator));
  const std::string name = path.substr(std::string("/v1/models/").size());
  return Answer(path.rfind("/v1/models/", 0) == 0
                    ? WatsonSpeechModel(base, name)
                    : WatsonVoice(base, name));
}

// For load balancers and health probes: no key, nothing read, nothing
// run. The engines are loaded before the server listens, so this answers
// 200 unless the translator has no English to Spanish pair, when no
// conversion could pass here.
RoutePlan PlanHealth(const Engines &engines) {
  const bool translates = engines.translator.hasModel("en-es");
  std::string body = "{\"status\":\"";
  body += translates ? "ok" : "no en-es translation pair";
  body += "\",\"recognizer\":\"" + engines.recognizerName +
          "\",\"decoders\":" + std::to_string(engines.recognizer.workers()) +
          "}";
  return Answer(JsonReply(translates ? 200 : 503, body));
}

} // namespace

RoutePlan PlanRequest(const HttpRequest &request, Engines engines,
                      const BasicAuth &auth) {
  if (request.path == "/healthz" &&
      (request.method == "GET" || request.method == "HEAD"))
    return PlanHealth(engines);
  if (IsOpenAiPath(request.path))
    return PlanOpenAi(request, engines, auth);
  if (auto plan = PlanLibre(request, engines, auth))
    return std::move(*plan);
  if (auto plan = PlanCatalog(request, engines, auth))
    return std::move(*plan);
  // Before anything else, so a request without the key costs nothing.
  if (!auth.accepts(request.header("Authorization")))
    return Answer(JsonReply(401, kUnauthorizedBody));
  if (request.method != "POST")
    return Answer(ErrorReply(request.path, 404));

  if (request.path == "/v1/recognize") {
    // Its text is translated next: Apertium's programs start meanwhile.
    engines.translator.prepare("en-es");
    // A recording can be long: it goes to a file as it arrives, so memory
    // does not grow with its length.
    RoutePlan plan = ReadBody(request, kMaxRequestBytes);
    plan.spoolBody = true;
    plan.handle = [engines](const HttpRequest &req,
                            RequestBody &body) -> Reply {
      if (!body.spooled->ok())
        return JsonReply(
            500,
            SpeechErrorBody(500, "The service " + body.spooled->error() + "."));
      return HandleRecognize(engines.recognizer, *body.spooled,
                             req.param("timestamps") == "true",
                             &engines.recognitions);
    };
    return plan;
  }
  if (request.path == "/v3/translate") {
    RoutePlan plan = ReadBody(request, kMaxTranslateBody);
    plan.handle = [engines](const HttpRequest &, RequestBody &body) {
      return HandleTranslate(engines.translator, body.text);
    };
    return plan;
  }
  if (request.path == "/v1/synthesize") {
    RoutePlan plan = ReadBody(request, kMaxSynthesisBody);
    plan.handle = [engines](const HttpRequest &req, RequestBody &body) {
      return HandleSynthesize(engines.synthesizer, body.text,
                              req.param("voice"), req.header("Accept"));
    };
    return plan;
  }
  return Answer(ErrorReply(request.path, 404));
}

} // namespace parlavent::services
