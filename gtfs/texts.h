// gtfs/texts.h
#pragma once

// The importer's texts for people, as Windows-1250 bytes like every Czech text of the project;
// Say() (gtfs/say.h) turns them into UTF-8 for the terminal. Each literal has its Czech text in
// the comment above it; tools/cp1250_literal.py writes them. "%s" marks where a value goes.
namespace gtfs_texts {

// chyba: 
inline constexpr char kErrorPrefix[] = "chyba: ";
// varování: 
inline constexpr char kWarningPrefix[] = "varov\xE1n\xED: ";
// chybí povinný soubor
inline constexpr char kMissingFile[] = "chyb\xED povinn\xFD soubor";
// nelze otevřít data GTFS: %s
inline constexpr char kCannotOpenFeed[] = "nelze otev\xF8\xEDt data GTFS: %s";
// nelze přečíst soubor z dat GTFS: %s
inline constexpr char kCannotReadFile[] = "nelze p\xF8" "e\xE8\xEDst soubor z dat GTFS: %s";
// soubor %s: rozbalená data GTFS by přesáhla %s MB (volba --feed-limit)
inline constexpr char kUnpackLimit[] =
    "soubor %s: rozbalen\xE1 data GTFS by p\xF8" "es\xE1hla %s MB (volba --feed-limit)";
// soubor %s je v zipu poškozený: rozbalený má %s bajtů, zip uvádí %s
inline constexpr char kEntrySizeDiffers[] =
    "soubor %s je v zipu po\x9Akozen\xFD: rozbalen\xFD m\xE1 %s bajt\xF9, zip uv\xE1" "d\xED %s";
// chybí povinný sloupec %s
inline constexpr char kMissingColumn[] = "chyb\xED povinn\xFD sloupec %s";
// chybí povinná hodnota
inline constexpr char kEmptyValue[] = "chyb\xED povinn\xE1 hodnota";
// nečitelný čas "%s"
inline constexpr char kBadTime[] = "ne\xE8iteln\xFD \xE8" "as \"%s\"";
// nečitelné datum "%s"
inline constexpr char kBadDate[] = "ne\xE8iteln\xE9 datum \"%s\"";
// nečitelné číslo "%s"
inline constexpr char kBadNumber[] = "ne\xE8iteln\xE9 \xE8\xEDslo \"%s\"";
// hodnota má být 0 nebo 1, je "%s"
inline constexpr char kBadFlag[] = "hodnota m\xE1 b\xFDt 0 nebo 1, je \"%s\"";
// hodnota má být 1 nebo 2, je "%s"
inline constexpr char kBadExceptionType[] = "hodnota m\xE1 b\xFDt 1 nebo 2, je \"%s\"";
// interval má být kladný, je "%s"
inline constexpr char kBadHeadway[] = "interval m\xE1 b\xFDt kladn\xFD, je \"%s\"";
// neznámý spoj "%s"
inline constexpr char kUnknownTrip[] = "nezn\xE1m\xFD spoj \"%s\"";
// neznámá zastávka "%s"
inline constexpr char kUnknownStop[] = "nezn\xE1m\xE1 zast\xE1vka \"%s\"";
// neznámá linka "%s"
inline constexpr char kUnknownRoute[] = "nezn\xE1m\xE1 linka \"%s\"";
// neznámý kalendář "%s"
inline constexpr char kUnknownService[] = "nezn\xE1m\xFD kalend\xE1\xF8 \"%s\"";
// neznámá nadřazená stanice "%s"
inline constexpr char kUnknownParent[] = "nezn\xE1m\xE1 nad\xF8" "azen\xE1 stanice \"%s\"";
// nadřazené stanice tvoří kruh u "%s"
inline constexpr char kParentCycle[] = "nad\xF8" "azen\xE9 stanice tvo\xF8\xED kruh u \"%s\"";
// opakované id "%s"
inline constexpr char kDuplicateId[] = "opakovan\xE9 id \"%s\"";
// opakované pořadí %s ve spoji "%s"
inline constexpr char kDuplicateSequence[] = "opakovan\xE9 po\xF8" "ad\xED %s ve spoji \"%s\"";
// první a poslední zastávka spoje musí mít čas
inline constexpr char kNoTimeAtEnd[] =
    "prvn\xED a posledn\xED zast\xE1vka spoje mus\xED m\xEDt \xE8" "as";
// neuzavřené uvozovky
inline constexpr char kUnclosedQuote[] = "neuzav\xF8" "en\xE9 uvozovky";
// za uzavírací uvozovkou smí být jen čárka nebo konec řádku
inline constexpr char kTextAfterQuote[] =
    "za uzav\xEDrac\xED uvozovkou sm\xED b\xFDt jen \xE8\xE1rka nebo konec \xF8\xE1" "dku";
// počet polí je %s, záhlaví jich má %s
inline constexpr char kFieldCount[] = "po\xE8" "et pol\xED je %s, z\xE1hlav\xED jich m\xE1 %s";
// chybí calendar.txt i calendar_dates.txt
inline constexpr char kNoCalendar[] = "chyb\xED calendar.txt i calendar_dates.txt";
// v den %s neplatí žádný kalendář (data pokrývají %s až %s)
inline constexpr char kNoServiceOnDate[] =
    "v den %s neplat\xED \x9E\xE1" "dn\xFD kalend\xE1\xF8 (data pokr\xFDvaj\xED %s a\x9E %s)";
// v den %s neplatí žádný kalendář
inline constexpr char kNoServiceAtAll[] = "v den %s neplat\xED \x9E\xE1" "dn\xFD kalend\xE1\xF8";
// v den %s nejede žádný spoj
inline constexpr char kNoRunsOnDate[] = "v den %s nejede \x9E\xE1" "dn\xFD spoj";
// chybí řádek dopravce
inline constexpr char kNoAgency[] = "chyb\xED \xF8\xE1" "dek dopravce";
// neznámé časové pásmo "%s"
inline constexpr char kUnknownZone[] = "nezn\xE1m\xE9 \xE8" "asov\xE9 p\xE1smo \"%s\"";
// v datech GTFS nejede žádný spoj
inline constexpr char kNoRunsAtAll[] = "v datech GTFS nejede \x9E\xE1" "dn\xFD spoj";
// nedostatek paměti
inline constexpr char kOutOfMemory[] = "nedostatek pam\xECti";
// neznámá volba %s (nápověda: kavolsek-gtfs --help)
inline constexpr char kUnknownOption[] =
    "nezn\xE1m\xE1 volba %s (n\xE1pov\xEC" "da: kavolsek-gtfs --help)";
// volba %s potřebuje hodnotu
inline constexpr char kMissingValue[] = "volba %s pot\xF8" "ebuje hodnotu";
// chybí den provozu (--date RRRR-MM-DD)
inline constexpr char kMissingDate[] = "chyb\xED den provozu (--date RRRR-MM-DD)";
// chybí výstupní soubor (-o SOUBOR)
inline constexpr char kMissingOutput[] = "chyb\xED v\xFDstupn\xED soubor (-o SOUBOR)";
// chybí data GTFS (soubor zip nebo složka)
inline constexpr char kMissingFeed[] = "chyb\xED data GTFS (soubor zip nebo slo\x9Eka)";
// data GTFS mohou být jen jedna, navíc je %s
inline constexpr char kTwoFeeds[] = "data GTFS mohou b\xFDt jen jedna, nav\xED" "c je %s";
// nečitelné datum "%s", čekám RRRR-MM-DD
inline constexpr char kBadDateOption[] = "ne\xE8iteln\xE9 datum \"%s\", \xE8" "ek\xE1m RRRR-MM-DD";
// nelze zapsat %s: %s
inline constexpr char kCannotWrite[] = "nelze zapsat %s: %s";
// názvy, které ztratily znaky chybějící ve Windows-1250: %s (například "%s")
inline constexpr char kLossyNames[] =
    "n\xE1zvy, kter\xE9 ztratily znaky chyb\xECj\xED" "c\xED ve Windows-1250: %s (nap\xF8\xEDklad \"%s\")";
// linky s neznámým druhem dopravy (route_type): %s (například "%s")
inline constexpr char kUnknownRouteTypes[] =
    "linky s nezn\xE1m\xFDm druhem dopravy (route_type): %s (nap\xF8\xEDklad \"%s\")";
// vynechané jízdy s méně než dvěma zastávkami: %s
inline constexpr char kShortRuns[] =
    "vynechan\xE9 j\xEDzdy s m\xE9n\xEC ne\x9E dv\xECma zast\xE1vkami: %s";
// vynechané jízdy, jejichž čas jde zpět: %s (například spoj "%s")
inline constexpr char kBackwardRuns[] =
    "vynechan\xE9 j\xEDzdy, jejich\x9E \xE8" "as jde zp\xECt: %s (nap\xF8\xEDklad spoj \"%s\")";
// v den %s nejede žádný spoj: zapsán prázdný jízdní řád
inline constexpr char kEmptyDay[] =
    "v den %s nejede \x9E\xE1" "dn\xFD spoj: zaps\xE1n pr\xE1zdn\xFD j\xEDzdn\xED \xF8\xE1" "d";
// zkrácené názvy delší než %s bajtů: %s (například "%s…")
inline constexpr char kCutNames[] =
    "zkr\xE1" "cen\xE9 n\xE1zvy del\x9A\xED ne\x9E %s bajt\xF9: %s (nap\xF8\xEDklad \"%s\x85\")";
// zastávky bez výstupu (drop_off_type 1), které jízdní řád nevyjádří: %s
inline constexpr char kNoDropOffStops[] =
    "zast\xE1vky bez v\xFDstupu (drop_off_type 1), kter\xE9 j\xEDzdn\xED \xF8\xE1" "d nevyj\xE1" "d\xF8\xED: %s";
// %s: stanice %s, jízdy %s, řádky zastávek %s
inline constexpr char kSummary[] = "%s: stanice %s, j\xEDzdy %s, \xF8\xE1" "dky zast\xE1vek %s";
// The text of --help (each line's Czech text in the comment beside it).
inline constexpr char kHelp[] =
    // Použití: kavolsek-gtfs DATA.zip|SLOŽKA --date RRRR-MM-DD -o VÝSTUP.xml [volby]
    "Pou\x9Eit\xED: kavolsek-gtfs DATA.zip|SLO\x8EKA --date RRRR-MM-DD -o V\xDDSTUP.xml [volby]\x0A"
    // 
    "\x0A"
    // Převede data GTFS (zip nebo složku s jejich soubory .txt) na jízdní řád serveru Kavolsek
    "P\xF8" "evede data GTFS (zip nebo slo\x9Eku s jejich soubory .txt) na j\xEDzdn\xED \xF8\xE1" "d serveru Kavolsek\x0A"
    // pro jeden den provozu: každá jízda, která ten den jede, je jedna <Linka>.
    "pro jeden den provozu: ka\x9E" "d\xE1 j\xEDzda, kter\xE1 ten den jede, je jedna <Linka>.\x0A"
    // 
    "\x0A"
    // Volby:
    "Volby:\x0A"
    //   --date RRRR-MM-DD     den provozu (také RRRRMMDD)
    "  --date RRRR-MM-DD     den provozu (tak\xE9 RRRRMMDD)\x0A"
    //   -o, --output SOUBOR   výstupní soubor; zapíše se celý, nebo vůbec; - je standardní výstup
    "  -o, --output SOUBOR   v\xFDstupn\xED soubor; zap\xED\x9A" "e se cel\xFD, nebo v\xF9" "bec; - je standardn\xED v\xFDstup\x0A"
    //   --join-transfers      stanice, mezi nimiž transfers.txt dovoluje přestup, sloučí do jedné
    "  --join-transfers      stanice, mezi nimi\x9E transfers.txt dovoluje p\xF8" "estup, slou\xE8\xED do jedn\xE9\x0A"
    //   --keep-passing        ponechá zastávky, kde vůz nezastavuje pro nástup ani výstup
    "  --keep-passing        ponech\xE1 zast\xE1vky, kde v\xF9z nezastavuje pro n\xE1stup ani v\xFDstup\x0A"
    //   -h, --help            tato nápověda
    "  -h, --help            tato n\xE1pov\xEC" "da\x0A"
    // 
    "\x0A"
    // Stanice je nadřazená stanice zastávky (parent_station), jinak zastávka sama. Názvy se
    "Stanice je nad\xF8" "azen\xE1 stanice zast\xE1vky (parent_station), jinak zast\xE1vka sama. N\xE1zvy se\x0A"
    // převádějí do Windows-1250: písmena, která kódová stránka nemá, ztratí diakritiku, ostatní
    "p\xF8" "ev\xE1" "d\xECj\xED do Windows-1250: p\xEDsmena, kter\xE1 k\xF3" "dov\xE1 str\xE1nka nem\xE1, ztrat\xED diakritiku, ostatn\xED\x0A"
    // znaky se nahradí "?"; stejné názvy různých stanic dostanou připojené [stop_id]. Jízda se
    "znaky se nahrad\xED \"?\"; stejn\xE9 n\xE1zvy r\xF9zn\xFD" "ch stanic dostanou p\xF8ipojen\xE9 [stop_id]. J\xEDzda se\x0A"
    // jmenuje podle linky a pořadí svého odjezdu (A/057), cíl jízdy je její poznámka. Časy se
    "jmenuje podle linky a po\xF8" "ad\xED sv\xE9ho odjezdu (A/057), c\xEDl j\xEDzdy je jej\xED pozn\xE1mka. \xC8" "asy se\x0A"
    // zaokrouhlují dolů na minuty a píší se modulo 24 hodin.
    "zaokrouhluj\xED dol\xF9 na minuty a p\xED\x9A\xED se modulo 24 hodin.\x0A"
    // 
    "\x0A"
    // Návratový kód: 0 hotovo, 1 výstup nelze zapsat, 2 chybná data GTFS nebo volby.
    "N\xE1vratov\xFD k\xF3" "d: 0 hotovo, 1 v\xFDstup nelze zapsat, 2 chybn\xE1 data GTFS nebo volby.\x0A";

}  // namespace gtfs_texts
