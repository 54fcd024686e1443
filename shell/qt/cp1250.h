// shell/qt/cp1250.h
#pragma once

#include <QString>

#include <string_view>

// Display text for Windows-1250 bytes. The program keeps and sends the bytes; it converts only
// what it shows in a window.
QString DecodeCp1250(std::string_view bytes);
