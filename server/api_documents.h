// server/api_documents.h
#pragma once

#include <string_view>

// What programs read of the server's answers, compiled in from resources/ (UTF-8): the OpenAPI
// description ("/openapi.json") and the answers' JSON Schema ("/kavolsek-answer.schema.json"),
// which the description points to by that relative address.
std::string_view OpenApiDescription();
std::string_view AnswerSchema();
