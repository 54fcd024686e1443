// shell/common/text_convert.h
#pragma once

#include <string>
#include <string_view>

// Windows-1250 bytes as UTF-8, for display only: the server itself stores and sends the bytes.
// The five bytes that the code page leaves undefined are shown as "\xNN"; with
// `escapeControls`, so are the control bytes 0x00..0x1F and 0x7F (a log line stays one line).
std::string Cp1250ToUtf8(std::string_view text, bool escapeControls = false);
