#include "localservices/service_routes.h"

#include "localservices/basic_auth.h"
#include "localservices/recognize_route.h"
#include "localservices/recording_bytes.h"
#include "localservices/request_log.h"
#include "localservices/synthesize_route.h"
#include "localservices/translate_route.h"
#include "localservices/wire_json.h"

#include <httplib.h>

#include <cstdlib>
#include <utility>

namespace parlavent::services {

namespace {

void Send(httplib::Response &res, const Reply &reply) {
  res.status = reply.status;
  res.set_content(reply.body, reply.contentType.c_str());
}

bool IsTranslatePath(const std::string &path) {
  return path.find("/v3/translate") != std::string::npos;
}

// A JSON body for answers httplib makes itself (unknown path, body over the
// limit, unreadable request) and for failures inside a route.
void FillError(const httplib::Request &req, httplib::Response &res) {
  if (res.status == 404) {
    res.set_content(std::string(kNotFoundBody), "application/json");
    return;
  }
  std::string message = std::string(StatusDescription(res.status));
  if (res.status == 413)
    message = "Request body exceeds the limit of " +
              std::to_string(kMaxRequestBytes) + " bytes.";
  res.set_content(IsTranslatePath(req.path)
                      ? TranslatorErrorBody(res.status, message)
                      : SpeechErrorBody(res.status, message),
                  "application/json");
}

} // namespace

void InstallRoutes(httplib::Server &server, Engines engines,
                   const BasicAuth &auth) {
  server.set_payload_max_length(kMaxRequestBytes);

  // Runs before the body is read, so a request without the key costs
  // nothing.
  server.set_pre_routing_handler(
      [&auth](const httplib::Request &req, httplib::Response &res) {
        MarkRequestStart();
        if (auth.accepts(req.get_header_value("Authorization")))
          return httplib::Server::HandlerResponse::Unhandled;
        res.status = 401;
        res.set_content(std::string(kUnauthorizedBody), "application/json");
        return httplib::Server::HandlerResponse::Handled;
      });

  // Bodies are read through a content reader so that httplib never treats
  // one as a form, whatever its media type.
  const auto route = [&server](const char *path, auto handle) {
    server.Post(path, [handle](const httplib::Request &req,
                               httplib::Response &res,
                               const httplib::ContentReader &reader) {
      std::string body;
      // Grown once to the announced length, not by doubling: a long
      // recording would otherwise briefly need twice its size.
      const auto announced = std::strtoull(
          req.get_header_value("Content-Length").c_str(), nullptr, 10);
      if (announced > 0 && announced <= kMaxRequestBytes)
        body.reserve(static_cast<std::size_t>(announced));
      const bool whole = reader([&body](const char *data, std::size_t length) {
        body.append(data, length);
        return true;
      });
      if (!whole) {
        // httplib has set 413 for a body over the limit; the error handler
        // writes the JSON.
        if (res.status < 400)
          res.status = 400;
        return;
      }
      Send(res, handle(req, body));
    });
  };
  // A recording can be long: it goes to a file as it arrives, so memory
  // does not grow with its length.
  server.Post("/v1/recognize", [engines](const httplib::Request &,
                                         httplib::Response &res,
                                         const httplib::ContentReader &reader) {
    SpooledBytes body;
    // Once storing fails the rest is still read, so that it is not taken
    // for the connection's next request.
    const bool whole = reader([&body](const char *data, std::size_t length) {
      if (body.ok())
        body.append(data, length);
      return true;
    });
    if (!body.ok()) {
      Send(res, {500, "application/json",
                 SpeechErrorBody(500, "The service " + body.error() + ".")});
      return;
    }
    if (!whole) {
      if (res.status < 400)
        res.status = 400;
      return;
    }
    Send(res, HandleRecognize(engines.recognizer, body));
  });
  route("/v3/translate",
        [engines](const httplib::Request &, std::string &body) {
          return HandleTranslate(engines.translator, body);
        });
  route("/v1/synthesize",
        [engines](const httplib::Request &req, std::string &body) {
          return HandleSynthesize(engines.synthesizer, body,
                                  req.get_param_value("voice"),
                                  req.get_header_value("Accept"));
        });

  server.set_error_handler(
      [](const httplib::Request &req, httplib::Response &res) {
        if (res.body.empty())
          FillError(req, res);
      });
  server.set_exception_handler([](const httplib::Request &req,
                                  httplib::Response &res, std::exception_ptr) {
    res.status = 500;
    FillError(req, res);
  });
}

} // namespace parlavent::services
