// timetable/texts.h
#pragma once

// Texts of the timetable reader for the operator, as Windows-1250 bytes. Each literal has its
// Czech text in the comment above it; tools/cp1250_literal.py writes them.
namespace timetable_texts {

// Nemohu otevřít soubor s řády <path>!
inline constexpr char kCannotOpen[] = "Nemohu otev\xF8\xEDt soubor s \xF8\xE1" "dy ";
// Nelze přečíst soubor s řády <path>!
inline constexpr char kCannotRead[] = "Nelze p\xF8" "e\xE8\xEDst soubor s \xF8\xE1" "dy ";
// Nedostatek paměti pro jízdní řády!
inline constexpr char kOutOfMemory[] = "Nedostatek pam\xECti pro j\xEDzdn\xED \xF8\xE1" "dy!";
// řádek %ld: nelze přečíst zastávku
inline constexpr char kBadStop[] = "\xF8\xE1" "dek %ld: nelze p\xF8" "e\xE8\xEDst zast\xE1vku";
// řádek %ld: nelze přečíst záhlaví linky
inline constexpr char kBadHeader[] =
    "\xF8\xE1" "dek %ld: nelze p\xF8" "e\xE8\xEDst z\xE1hlav\xED linky";
// řádek %ld: zastávka před první linkou
inline constexpr char kStopBeforeLine[] = "\xF8\xE1" "dek %ld: zast\xE1vka p\xF8" "ed prvn\xED linkou";
// řádek %ld: poznámka před první linkou
inline constexpr char kNoteBeforeLine[] = "\xF8\xE1" "dek %ld: pozn\xE1mka p\xF8" "ed prvn\xED linkou";
// řádek %ld: čas mimo rozsah
inline constexpr char kTimeOutOfRange[] = "\xF8\xE1" "dek %ld: \xE8" "as mimo rozsah";

}  // namespace timetable_texts
