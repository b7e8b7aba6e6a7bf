#include "localservices/service_routes.h"

#include "localservices/basic_auth.h"
#include "localservices/recognize_route.h"
#include "localservices/synthesize_route.h"
#include "localservices/translate_route.h"
#include "localservices/wire_json.h"

namespace parlavent::services {

namespace {

bool IsTranslatePath(const std::string &path) {
  return path.find("/v3/translate") != std::string::npos;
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
  return JsonReply(413, IsTranslatePath(path)
                            ? TranslatorErrorBody(413, message)
                            : SpeechErrorBody(413, message));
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
  return JsonReply(status, IsTranslatePath(path)
                               ? TranslatorErrorBody(status, message)
                               : SpeechErrorBody(status, message));
}

RoutePlan PlanRequest(const HttpRequest &request, Engines engines,
                      const BasicAuth &auth) {
  // Before anything else, so a request without the key costs nothing.
  if (!auth.accepts(request.header("Authorization")))
    return Answer(JsonReply(401, kUnauthorizedBody));
  if (request.method != "POST")
    return Answer(ErrorReply(request.path, 404));

  if (request.path == "/v1/recognize") {
    // A recording can be long: it goes to a file as it arrives, so memory
    // does not grow with its length.
    RoutePlan plan = ReadBody(request, kMaxRequestBytes);
    plan.spoolBody = true;
    plan.handle = [engines](const HttpRequest &, RequestBody &body) -> Reply {
      if (!body.spooled->ok())
        return JsonReply(
            500,
            SpeechErrorBody(500, "The service " + body.spooled->error() + "."));
      return HandleRecognize(engines.recognizer, *body.spooled);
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
