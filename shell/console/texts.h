// shell/console/texts.h
#pragma once

// Texts of the console front end, as Windows-1250 bytes (converted for the terminal when shown).
// Each literal has its Czech text in the comment above it; tools/cp1250_literal.py writes them.
namespace console_texts {

// Jízdní řády [<path>]:
inline constexpr char kPathPrompt[] = "J\xEDzdn\xED \xF8\xE1" "dy [";
// Port serveru [<port>]:
inline constexpr char kPortPrompt[] = "Port serveru [";
inline constexpr char kPromptEnd[] = "]: ";
inline constexpr char kFatalPrefix[] = "CHYBA: ";
// Použití: kavolsek-console [--bind ADRESA] [--drain SEKUNDY]
inline constexpr char kUsage[] = "Pou\x9Eit\xED: kavolsek-console [--bind ADRESA] [--drain SEKUNDY]";
// Neplatný počet sekund (0 až 600): <text>
inline constexpr char kBadSeconds[] = "Neplatn\xFD po\xE8" "et sekund (0 a\x9E 600): ";
// Neplatná adresa IPv4: <address>
inline constexpr char kBadAddress[] = "Neplatn\xE1 adresa IPv4: ";

}  // namespace console_texts
