// timetable/texts.h
#pragma once

// Texts of the timetable reader for the operator, as Windows-1250 bytes. Each literal has its
// Czech text in the comment above it; tools/cp1250_literal.py writes them.
namespace timetable_texts {

// Nemohu otevřít soubor s řády <path>!
inline constexpr char kCannotOpen[] = "Nemohu otev\xF8\xEDt soubor s \xF8\xE1" "dy ";
// Složka <path> neobsahuje jízdní řády GTFS (stops.txt ani soubory .zip)!
inline constexpr char kNoFeedInFolder[] = "Slo\x9Eka ";
inline constexpr char kNoFeedInFolderEnd[] = " neobsahuje j\xEDzdn\xED \xF8\xE1" "dy GTFS (stops.txt ani soubory .zip)!";
// Nelze přečíst soubor s řády <path>!
inline constexpr char kCannotRead[] = "Nelze p\xF8" "e\xE8\xEDst soubor s \xF8\xE1" "dy ";
// Nedostatek paměti pro jízdní řády!
inline constexpr char kOutOfMemory[] = "Nedostatek pam\xECti pro j\xEDzdn\xED \xF8\xE1" "dy!";
// Jízdní řády nelze sestavit: <the fault's own words>! (any other fault while the store is built)
inline constexpr char kCannotBuild[] = "J\xEDzdn\xED \xF8\xE1" "dy nelze sestavit: ";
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

// směr <headsign>: the note of a run of a GTFS feed
inline constexpr char kTowards[] = "sm\xECr ";

// The load report of a dated timetable (DescribeLoad); "%s" marks where a value goes.
// jízdní řády GTFS: stanice %s, jízdy %s, pěší přechody %s, dny %s až %s
inline constexpr char kGtfsLoaded[] =
    "j\xEDzdn\xED \xF8\xE1" "dy GTFS: stanice %s, j\xEDzdy %s, p\xEC\x9A\xED p\xF8" "echody %s, dny %s a\x9E %s";
// %s: dny %s až %s, časové pásmo %s, zastávky %s, jízdy %s, zastavení %s
inline constexpr char kFeedLoaded[] =
    "%s: dny %s a\x9E %s, \xE8" "asov\xE9 p\xE1smo %s, zast\xE1vky %s, j\xEDzdy %s, zastaven\xED %s";
// , vynechané jízdy %s
inline constexpr char kFeedLeftOutRuns[] = ", vynechan\xE9 j\xEDzdy %s";
// , vynechané řádky transfers.txt %s
inline constexpr char kFeedSkippedTransfers[] = ", vynechan\xE9 \xF8\xE1" "dky transfers.txt %s";
// Upozornění: %s: kalendář ponechán jen pro dny %s až %s (deset let, v nichž začíná nejvíc provozu); mimo ně sahají služby %s
inline constexpr char kFeedCalendarCut[] =
    "Upozorn\xECn\xED: %s: kalend\xE1\xF8 ponech\xE1n jen pro dny %s a\x9E %s (deset let, v nich\x9E za\xE8\xEDn\xE1 nejv\xED"
    "c provozu); mimo n\xEC sahaj\xED slu\x9E" "by %s";
// Upozornění: jízdní řády platí od %s do %s a dnes (%s) je mimo ně: hledání bez data nenajde nic.
inline constexpr char kOutOfValidity[] =
    "Upozorn\xECn\xED: j\xEDzdn\xED \xF8\xE1" "dy plat\xED od %s do %s a dnes (%s) je mimo n\xEC: hled\xE1n\xED bez data "
    "nenajde nic.";
// Upozornění: %s: v datech GTFS nejede žádná jízda
inline constexpr char kFeedWithoutRuns[] = "Upozorn\xECn\xED: %s: v datech GTFS nejede \x9E\xE1" "dn\xE1 j\xEDzda";
//  a %s dalších
inline constexpr char kAndMore[] = " a %s dal\x9A\xED" "ch";

// What was loaded, for the operator's log.
// Načteno %d stanic, %d linek a %d zastávek.
inline constexpr char kLoadedCounts[] = "Na\xE8teno ";
inline constexpr char kLoadedStations[] = " stanic, ";
inline constexpr char kLoadedLines[] = " linek a ";
inline constexpr char kLoadedStops[] = " zast\xE1vek.";
// Upozornění: jízdní řády neobsahují žádnou stanici.
inline constexpr char kNoStation[] =
    "Upozorn\xECn\xED: j\xEDzdn\xED \xF8\xE1" "dy neobsahuj\xED \x9E\xE1" "dnou stanici.";
// Upozornění: jízdní řády vypadají jako text v UTF-8, server je čte jako Windows-1250.
inline constexpr char kLooksLikeUtf8[] =
    "Upozorn\xECn\xED: j\xEDzdn\xED \xF8\xE1" "dy vypadaj\xED jako text v UTF-8, server je \xE8te jako Windows-1250.";

}  // namespace timetable_texts
