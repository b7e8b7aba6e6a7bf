#pragma once

#include "localservices/service_reply.h"

#include <string_view>

namespace parlavent::services {

class ApertiumTranslator;

// POST /v3/translate: {"text": [...], "model_id": "en-es"} to the
// Language Translator layout, or its errors.
Reply HandleTranslate(const ApertiumTranslator &translator,
                      std::string_view body);

// Words (runs of non-blanks) and characters (code points) of a UTF-8 text,
// as the service counts them.
std::size_t CountWords(std::string_view text);
std::size_t CountCharacters(std::string_view text);

} // namespace parlavent::services
