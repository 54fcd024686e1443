// server/texts.h
#pragma once

// Texts of the server for the operator's log and for clients, as Windows-1250 bytes. Each
// literal has its Czech text in the comment above it; tools/cp1250_literal.py writes them.
// A text with a number or a name in it is kept as the pieces around the inserted part.
namespace server_texts {

// Probíhá inicializace serveru.
inline constexpr char kInitialising[] = "Prob\xEDh\xE1 inicializace serveru.";
// Načítám jízdní řády %s.
inline constexpr char kLoading[] = "Na\xE8\xEDt\xE1m j\xEDzdn\xED \xF8\xE1" "dy ";
// Nelze načíst jízdní řády: <error>
inline constexpr char kCannotLoad[] = "Nelze na\xE8\xEDst j\xEDzdn\xED \xF8\xE1" "dy: ";
// Načítání jízdních řádů dokončeno [%d ms].
inline constexpr char kLoaded[] =
    "Na\xE8\xEDt\xE1n\xED j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9 dokon\xE8" "eno [";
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
// Znovu načítám jízdní řády %s.
inline constexpr char kReloading[] = "Znovu na\xE8\xEDt\xE1m j\xEDzdn\xED \xF8\xE1" "dy ";
// Server odpovídá podle nových jízdních řádů.
inline constexpr char kReloaded[] =
    "Server odpov\xED" "d\xE1 podle nov\xFD" "ch j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9.";
// Server odpovídá dál podle dosavadních jízdních řádů.
inline constexpr char kReloadFailed[] =
    "Server odpov\xED" "d\xE1 d\xE1l podle dosavadn\xED" "ch j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9.";
// Soubor s řády <path> není obyčejný soubor, ale <kind>!
inline constexpr char kNotARegularFile[] = "Soubor s \xF8\xE1" "dy ";
inline constexpr char kNotARegularFileBut[] = " nen\xED oby\xE8" "ejn\xFD soubor, ale ";
// pojmenovaná roura
inline constexpr char kKindPipe[] = "pojmenovan\xE1 roura";
// složka
inline constexpr char kKindFolder[] = "slo\x9Eka";
// zařízení
inline constexpr char kKindDevice[] = "za\xF8\xEDzen\xED";
inline constexpr char kKindSocket[] = "socket";
// Nemohu vytvořit síťový socket na zadaném portu!
inline constexpr char kCannotListen[] = "Nemohu vytvo\xF8it s\xED\x9Dov\xFD socket na zadan\xE9m portu!";
// Server spuštěn na portu %d.
inline constexpr char kStarted[] = "Server spu\x9At\xECn na portu ";
// Nemohu připravit obsluhu síťových spojení!
inline constexpr char kCannotPrepare[] = "Nemohu p\xF8ipravit obsluhu s\xED\x9Dov\xFD" "ch spojen\xED!";
// Chyba při obsluze spojení: %s
inline constexpr char kServingFailed[] = "Chyba p\xF8i obsluze spojen\xED: ";
// Server nemůže pokračovat: %s
inline constexpr char kCannotGoOn[] = "Server nem\xF9\x9E" "e pokra\xE8ovat: ";
// neznámá chyba
inline constexpr char kUnknownError[] = "nezn\xE1m\xE1 chyba";
// selhal síťový socket
inline constexpr char kSocketFailed[] = "selhal s\xED\x9Dov\xFD socket";

// %d - Navázáno spojení.
inline constexpr char kConnectionOpened[] = " - Nav\xE1z\xE1no spojen\xED.";
// %d - Chyba při obsluze spojení: %s
inline constexpr char kConnectionFailed[] = " - Chyba p\xF8i obsluze spojen\xED: ";
// %d - Ukončeno spojení [%d ms].
inline constexpr char kConnectionClosed[] = " - Ukon\xE8" "eno spojen\xED [";
// %d - Při parsování došlo k chybě: %s
inline constexpr char kParseError[] = " - P\xF8i parsov\xE1n\xED do\x9Alo k chyb\xEC: ";
// %d - Zobrazuji hlavní nabídku.
inline constexpr char kMainPage[] = " - Zobrazuji hlavn\xED nab\xED" "dku.";
// %d - Zasílání seznamu všech stanic.
inline constexpr char kStationList[] = " - Zas\xEDl\xE1n\xED seznamu v\x9A" "ech stanic.";
// %d - Hledání spojení z %s do %s.
inline constexpr char kSearch[] = " - Hled\xE1n\xED spojen\xED z ";
inline constexpr char kSearchTo[] = " do ";

// Error texts for clients: plain ASCII, as the clients have always received them.
inline constexpr char kNoGet[] = "Ocekavane slovo GET nebylo nalezeno!";
inline constexpr char kProtocolPrefix[] = "Protokol ";
inline constexpr char kProtocolSuffix[] = " neni podporovan!";
inline constexpr char kUrlPrefix[] = "Nepodporovane url ";
inline constexpr char kUrlSuffix[] = "!";
inline constexpr char kUnknownPrefix[] = "Neznamy parametr \"";
inline constexpr char kUnknownSuffix[] = "\" v /NajdiSpojeni!";
inline constexpr char kDeparturePrefix[] = "Odjezd \"";
inline constexpr char kDepartureSuffix[] = "\" je ve spatnem formatu!";
inline constexpr char kNoFrom[] = "Chybi parametr odkud v /NajdiSpojeni!";
inline constexpr char kFromPrefix[] = "Parametr odkud \"";
inline constexpr char kNoTo[] = "Chybi parametr kam v /NajdiSpojeni!";
inline constexpr char kToPrefix[] = "Parametr kam \"";
inline constexpr char kViaPrefix[] = "Parametr pres \"";
inline constexpr char kStationSuffix[] = "\" neodpovida zadne stanici!";
inline constexpr char kDepartureRange[] = "Parametr odjezd je mimo rozsah!";
inline constexpr char kConnectionsPrefix[] = "Parametr spojeni \"";
inline constexpr char kTransfersPrefix[] = "Parametr prestupy \"";
inline constexpr char kRangeSuffix[] = "\" je mimo rozsah!";

}  // namespace server_texts
