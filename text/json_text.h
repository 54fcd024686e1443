// text/json_text.h
#pragma once

#include <string_view>

#include "text/response_buffer.h"

// Pieces of the answers in JSON, which are UTF-8 whatever the timetable's code page.

// Appends `text`, Windows-1250 bytes, as a JSON string in UTF-8 with its quotes: '"' and '\'
// escaped, the control bytes 0x00 to 0x1F escaped (\b \f \n \r \t, the others as \u00XX), and
// the five bytes that the code page leaves undefined as U+FFFD. Any bytes give valid JSON.
void AppendJsonString(CResponseBuffer& out, std::string_view text);
