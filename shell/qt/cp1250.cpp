// shell/qt/cp1250.cpp
#include "shell/qt/cp1250.h"

#include "text/cp1250.h"

// Goes through UTF-8: Cp1250ToUtf8 first, then QString::fromStdString reads it.
QString DecodeCp1250(std::string_view bytes) { return QString::fromStdString(Cp1250ToUtf8(bytes)); }
