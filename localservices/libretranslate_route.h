#pragma once

#include "localservices/service_reply.h"

#include <string>
#include <string_view>

namespace parlavent::services {

class ApertiumTranslator;
class BasicAuth;

// POST /translate as LibreTranslate answers it: a JSON or form-urlencoded
// body with q (a text or a list of them), source (en or auto), target (es),
// format (text or html) and api_key, the service's key.
Reply HandleLibreTranslate(const ApertiumTranslator &translator,
                           const BasicAuth &auth,
                           const std::string &contentType,
                           std::string_view body);

// GET /languages: the pairs the service translates, LibreTranslate's list.
Reply LibreLanguages(const ApertiumTranslator &translator);

// {"error": message}
std::string LibreErrorBody(std::string_view message);

} // namespace parlavent::services
