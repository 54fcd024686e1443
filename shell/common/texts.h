// shell/common/texts.h
#pragma once

// Texts that both front ends show, as Windows-1250 bytes. Each literal has its Czech text in the
// comment above it; tools/cp1250_literal.py writes them.
namespace shell_texts {

// The port field's rule refused the text.
inline constexpr char kEnterInteger[] = "Please enter an integer.";
// Nelze otevřít soubor Kavolsek.ini pro zápis!
inline constexpr char kCannotWriteConfig[] = "Nelze otev\xF8\xEDt soubor Kavolsek.ini pro z\xE1pis!";

}  // namespace shell_texts
