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
// What follows it, after a blank, to say why: "Port %d už používá jiný program.", "Port %d smí
// otevřít jen správce systému nebo program s oprávněním CAP_NET_BIND_SERVICE; jinak zvolte vyšší
// port, např. 8080.", "Port %d leží mimo rozsah 0 až 65535.", "Adresa %s nepatří tomuto
// počítači." or "Port %d: %s" with the system's text.
inline constexpr char kPort[] = "Port ";
inline constexpr char kPortInUse[] = " u\x9E pou\x9E\xEDv\xE1 jin\xFD program.";
inline constexpr char kPortNeedsPrivileges[] =
    " sm\xED otev\xF8\xEDt jen spr\xE1vce syst\xE9mu nebo program s opr\xE1vn\xECn\xEDm CAP_NET_BIND_SERVICE; "
    "jinak zvolte vy\x9A\x9A\xED port, nap\xF8. 8080.";
inline constexpr char kPortOutOfRange[] = " le\x9E\xED mimo rozsah 0 a\x9E 65535.";
inline constexpr char kAddress[] = "Adresa ";
inline constexpr char kAddressNotHere[] = " nepat\xF8\xED tomuto po\xE8\xEDta\xE8i.";
// Server spuštěn na portu %d.
inline constexpr char kStarted[] = "Server spu\x9At\xECn na portu ";
// Nemohu připravit obsluhu síťových spojení!
inline constexpr char kCannotPrepare[] = "Nemohu p\xF8ipravit obsluhu s\xED\x9Dov\xFD" "ch spojen\xED!";
// Spojení zavřeno bez odpovědi: požadavek nepřišel včas.
inline constexpr char kSilentClosed[] =
    "Spojen\xED zav\xF8" "eno bez odpov\xEC" "di: po\x9E" "adavek nep\xF8i\x9A" "el v\xE8" "as.";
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
// %d - Zasílání popisu rozhraní.
inline constexpr char kApiDescriptionSent[] = " - Zas\xEDl\xE1n\xED popisu rozhran\xED.";
// %d - Zasílání údajů o jízdním řádu.
inline constexpr char kTimetableInfoSent[] = " - Zas\xEDl\xE1n\xED \xFA" "daj\xF9 o j\xEDzdn\xEDm \xF8\xE1" "du.";

// %d - Server je přetížen, požadavek odmítnut.
inline constexpr char kRefused[] = " - Server je p\xF8" "et\xED\x9E" "en, po\x9E" "adavek odm\xEDtnut.";
// Server je přetížen, zkuste to prosím za chvíli znovu.
inline constexpr char kRefusedBody[] = "Server je p\xF8" "et\xED\x9E" "en, zkuste to pros\xEDm za chv\xEDli znovu.";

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
inline constexpr char kFromIdPrefix[] = "Parametr odkudId \"";
inline constexpr char kToIdPrefix[] = "Parametr kamId \"";
inline constexpr char kViaIdPrefix[] = "Parametr presId \"";
inline constexpr char kStationSuffix[] = "\" neodpovida zadne stanici!";
inline constexpr char kDepartureRange[] = "Parametr odjezd je mimo rozsah!";
inline constexpr char kConnectionsPrefix[] = "Parametr spojeni \"";
inline constexpr char kTransfersPrefix[] = "Parametr prestupy \"";
inline constexpr char kRangeSuffix[] = "\" je mimo rozsah!";
// datum: the range a dated timetable covers, "od 2026-05-26 do 2026-10-31!", follows each.
inline constexpr char kDatePrefix[] = "Datum \"";
inline constexpr char kDateFormatSuffix[] = "\" je ve spatnem formatu, jizdni rad plati ";
inline constexpr char kDateRangeSuffix[] = "\" je mimo platnost jizdniho radu, ten plati ";
inline constexpr char kDateFrom[] = "od ";
inline constexpr char kDateTo[] = " do ";
inline constexpr char kDateEnd[] = "!";

// The readable search page's error texts, one per kind of fault (and parameter), with their
// diacritics; %s: the request's own text, escaped, or the days the timetable covers.
// Server odpovídá jen na požadavky GET.
inline constexpr char kPageBadMethod[] = "Server odpov\xED" "d\xE1 jen na po\x9E" "adavky GET.";
// Protokol „%s“ server nepodporuje.
inline constexpr char kPageBadProtocol[] = "Protokol \x84%s\x93 server nepodporuje.";
// Adresu „%s“ server nezná.
inline constexpr char kPageUnknownPath[] = "Adresu \x84%s\x93 server nezn\xE1.";
// Parametr „%s“ vyhledávání nezná.
inline constexpr char kPageUnknownParameter[] = "Parametr \x84%s\x93 vyhled\xE1v\xE1n\xED nezn\xE1.";
// Zadejte stanici, odkud chcete jet.
inline constexpr char kPageNoFrom[] = "Zadejte stanici, odkud chcete jet.";
// Zadejte stanici, kam chcete jet.
inline constexpr char kPageNoTo[] = "Zadejte stanici, kam chcete jet.";
// Stanici „%s“ (Odkud) jízdní řády neznají.
inline constexpr char kPageUnknownFrom[] = "Stanici \x84%s\x93 (Odkud) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED.";
// Stanici „%s“ (Kam) jízdní řády neznají.
inline constexpr char kPageUnknownTo[] = "Stanici \x84%s\x93 (Kam) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED.";
// Stanici „%s“ (Přes) jízdní řády neznají.
inline constexpr char kPageUnknownVia[] = "Stanici \x84%s\x93 (P\xF8" "es) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED.";
// Stanici s id „%s“ (%s) jízdní řády neznají. The second %s: Odkud, Kam or Přes.
inline constexpr char kPageUnknownStationId[] = "Stanici s id \x84%s\x93 (%s) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED.";
// Odkud, Kam, Přes
inline constexpr char kPageFromRole[] = "Odkud";
inline constexpr char kPageToRole[] = "Kam";
inline constexpr char kPageViaRole[] = "P\xF8" "es";
// Čas odjezdu „%s“ nelze přečíst: zadejte jej například jako 7:30.
inline constexpr char kPageBadDeparture[] = "\xC8" "as odjezdu \x84%s\x93 nelze p\xF8" "e\xE8\xEDst: zadejte jej nap\xF8\xEDklad jako 7:30.";
// Čas odjezdu musí ležet mezi 0:00 a 24:00.
inline constexpr char kPageDepartureRange[] = "\xC8" "as odjezdu mus\xED le\x9E" "et mezi 0:00 a 24:00.";
// Počet spojení „%s“ nemůže být záporný.
inline constexpr char kPageConnectionsRange[] = "Po\xE8" "et spojen\xED \x84%s\x93 nem\xF9\x9E" "e b\xFDt z\xE1porn\xFD.";
// Počet přestupů „%s“ nemůže být záporný.
inline constexpr char kPageTransfersRange[] = "Po\xE8" "et p\xF8" "estup\xF9 \x84%s\x93 nem\xF9\x9E" "e b\xFDt z\xE1porn\xFD.";
// Datum „%s“ nelze přečíst: zadejte jej například jako %s. Jízdní řád platí od %s do %s.
inline constexpr char kPageBadDate[] = "Datum \x84%s\x93 nelze p\xF8" "e\xE8\xEDst: zadejte jej nap\xF8\xEDklad jako %s. J\xEDzdn\xED \xF8\xE1" "d plat\xED od %s do %s.";
// Datum %s leží mimo platnost jízdního řádu, ten platí od %s do %s.
inline constexpr char kPageDateRange[] = "Datum %s le\x9E\xED mimo platnost j\xEDzdn\xEDho \xF8\xE1" "du, ten plat\xED od %s do %s.";

// The readable HTML answers ("/Spojeni", "/Stanice"); markup around them is ASCII.
// Jízdní řády
inline constexpr char kHtmlSiteTitle[] = "J\xEDzdn\xED \xF8\xE1" "dy";
// Spojení
inline constexpr char kHtmlConnections[] = "Spojen\xED";
//  přes 
inline constexpr char kHtmlVia[] = " p\xF8" "es ";
// Odjezd od %s, %s, nejvýše %d přestupů.
inline constexpr char kHtmlLeaving[] = "Odjezd od ";
// , nejvýše 
inline constexpr char kHtmlMostChanges[] = ", nejv\xFD\x9A" "e ";
// <th>Odjezd</th><th>Příjezd</th><th>Doba jízdy</th><th>Přestupy</th><th>Jízdy</th>
inline constexpr char kHtmlColumns[] = "<th>Odjezd</th><th>P\xF8\xEDjezd</th><th>Doba j\xEDzdy</th><th>P\xF8" "estupy</th><th>J\xEDzdy</th>";
// bez přestupu
inline constexpr char kHtmlNoChange[] = "bez p\xF8" "estupu";
// %d přestup, %d přestupy (2 až 4), %d přestupů
inline constexpr char kHtmlOneChange[] = " p\xF8" "estup";
//  přestupy
inline constexpr char kHtmlFewChanges[] = " p\xF8" "estupy";
//  přestupů
inline constexpr char kHtmlManyChanges[] = " p\xF8" "estup\xF9";
// Nalezena %d spojení. (2 až 4), Nalezeno %d spojení.
inline constexpr char kHtmlFoundFew[] = "Nalezena ";
// Nalezeno 
inline constexpr char kHtmlFoundMany[] = "Nalezeno ";
//  spojení.
inline constexpr char kHtmlFoundEnd[] = " spojen\xED.";
// Žádné spojení nebylo nalezeno.
inline constexpr char kHtmlNothingFound[] = "\x8E\xE1" "dn\xE9 spojen\xED nebylo nalezeno.";
// pěšky %d min
inline constexpr char kHtmlWalk[] = "p\xEC\x9Aky ";
// +%d den, +%d dny (2 až 4), +%d dní
inline constexpr char kHtmlOneDay[] = " den";
//  dny
inline constexpr char kHtmlFewDays[] = " dny";
//  dní
inline constexpr char kHtmlManyDays[] = " dn\xED";
// Odpověď serveru v XML
inline constexpr char kHtmlXmlAnswer[] = "Odpov\xEC\xEF serveru v XML";
// Spojení nelze vyhledat
inline constexpr char kHtmlCannotSearch[] = "Spojen\xED nelze vyhledat";
// Zpět k vyhledávání
inline constexpr char kHtmlBackToForm[] = "Zp\xECt k vyhled\xE1v\xE1n\xED";
// Názvy stanic ... najdete je v <a>seznamu všech stanic</a>.
inline constexpr char kHtmlNamesHint[] = "N\xE1zvy stanic se mus\xED shodovat s j\xEDzdn\xEDm \xF8\xE1" "dem p\xF8" "esn\xEC, v\xE8" "etn\xEC velk\xFD" "ch p\xEDsmen a diakritiky: najdete je v ";
// seznamu všech stanic
inline constexpr char kHtmlStationListLink[] = "seznamu v\x9A" "ech stanic";
// Seznam všech stanic
inline constexpr char kHtmlAllStations[] = "Seznam v\x9A" "ech stanic";
// Přejeme pěkný den
inline constexpr char kHtmlGoodDay[] = "P\xF8" "ejeme p\xECkn\xFD den";
// po út st čt pá so ne: the days of the week, three bytes each
inline constexpr char kHtmlWeekdays[] = "po \xFAt st \xE8t p\xE1 so ne ";

}  // namespace server_texts
