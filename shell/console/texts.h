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
// Použití: kavolsek-console [--bind ADRESA] [--drain SEKUNDY] [--walk METRY] [--feed-limit MB] [--no-cors]
inline constexpr char kUsage[] = "Pou\x9Eit\xED: kavolsek-console [--bind ADRESA] [--drain SEKUNDY] [--walk METRY] [--feed-limit MB] [--no-cors]";
// Neznámá volba: <option>
inline constexpr char kUnknownOption[] = "Nezn\xE1m\xE1 volba: ";
// Chybí hodnota volby: <option>
inline constexpr char kMissingValue[] = "Chyb\xED hodnota volby: ";
// Neplatný počet sekund (0 až 600): <text>
// Neplatný počet metrů (0 až 2000): <text>
inline constexpr char kBadMeters[] = "Neplatn\xFD po\xE8" "et metr\xF9 (0 a\x9E 2000): ";
// Neplatný počet MB (1 až 1000000): <text>
inline constexpr char kBadMegabytes[] = "Neplatn\xFD po\xE8" "et MB (1 a\x9E 1000000): ";
inline constexpr char kBadSeconds[] = "Neplatn\xFD po\xE8" "et sekund (0 a\x9E 600): ";
// kavolsek-console --help:
//   Použití: kavolsek-console [--bind ADRESA] [--drain SEKUNDY] [--walk METRY] [--feed-limit MB] [--no-cors]
//            kavolsek-console --help | --version
//
//   Server jízdních řádů pro počítače bez grafického prostředí; pracuje v aktuální složce.
//
//   Nastavení je v souboru Kavolsek.ini v aktuální složce: jeden řádek „port cesta“,
//   například „8080 Kavolsek.xml“. Bez něj platí port 80 a jízdní řády Kavolsek.xml.
//   Cesta může vést i k jízdním řádům GTFS: k souboru .zip, ke složce se stops.txt
//   nebo ke složce s několika soubory .zip; server pak odpovídá pro skutečná data.
//   Port 0: volný port vybere systém. Porty pod 1024 smí otevřít jen správce systému
//   nebo program s oprávněním CAP_NET_BIND_SERVICE.
//
//   Po spuštění se program zeptá na obě hodnoty, „Jízdní řády [cesta]:“ a „Port serveru
//   [port]:“. Enter ponechá hodnotu v závorce, jiná odpověď ji nahradí; konec vstupu
//   (Ctrl-D, nebo kavolsek-console </dev/null) potvrdí, co platí. Potvrzené hodnoty
//   zapíše do Kavolsek.ini a spustí server. Ctrl-C během dotazů skončí bez zápisu.
//
//   Za běhu jde záznam činnosti na standardní výstup a chyby na standardní chybový
//   výstup. SIGHUP (kill -HUP) znovu načte soubor jízdních řádů: server mezitím odpovídá
//   podle dosavadních a zůstane u nich, když nové načíst nejde. SIGINT (Ctrl-C)
//   a SIGTERM server ukončí.
//
//   Volby:
//     --bind ADRESA   naslouchá jen na této adrese IPv4 (například 127.0.0.1);
//                     bez volby na všech adresách počítače
//     --drain SEKUNDY po SIGTERM nebo SIGINT server přestane přijímat spojení a rozpracované
//                     odpovědi dokončí nejvýše za tolik sekund (0 až 600, výchozí 10)
//     --walk METRY    jízdní řády GTFS: zastávky různých stanic bližší než tolik metrů spojí
//                     pěší přechod (0: žádné; výchozí 250)
//     --feed-limit MB jízdní řády GTFS: data jednoho souboru .zip se smějí rozbalit nejvýše
//                     na tolik MB (1 až 1000000, výchozí 512)
//     --no-cors       odpovědi v JSON bez hlavičky Access-Control-Allow-Origin: *
//                     (skripty stránek z jiných adres je pak nepřečtou)
//     --help          vypíše tuto nápovědu
//     --version       vypíše verzi programu
//
//   Návratový kód: 0 po ukončení signálem, 1 když server nemohl začít nebo pokračovat,
//   2 při chybné volbě.
inline constexpr char kHelp[] =
    "Pou\x9Eit\xED: kavolsek-console [--bind ADRESA] [--drain SEKUNDY] [--walk METRY] [--feed-limit MB] [--no-cors]\n"
    "         kavolsek-console --help | --version\n"
    "\n"
    "Server j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9 pro po\xE8\xEDta\xE8" "e bez grafick\xE9ho prost\xF8" "ed\xED; pracuje v aktu\xE1ln\xED slo\x9E" "ce.\n"
    "\n"
    "Nastaven\xED je v souboru Kavolsek.ini v aktu\xE1ln\xED slo\x9E" "ce: jeden \xF8\xE1" "dek \x84port cesta\x93,\n"
    "nap\xF8\xEDklad \x84" "8080 Kavolsek.xml\x93. Bez n\xECj plat\xED port 80 a j\xEDzdn\xED \xF8\xE1" "dy Kavolsek.xml.\n"
    "Cesta m\xF9\x9E" "e v\xE9st i k j\xEDzdn\xEDm \xF8\xE1" "d\xF9m GTFS: k souboru .zip, ke slo\x9E" "ce se stops.txt\n"
    "nebo ke slo\x9E" "ce s n\xECkolika soubory .zip; server pak odpov\xED" "d\xE1 pro skute\xE8n\xE1 data.\n"
    "Port 0: voln\xFD port vybere syst\xE9m. Porty pod 1024 sm\xED otev\xF8\xEDt jen spr\xE1vce syst\xE9mu\n"
    "nebo program s opr\xE1vn\xECn\xEDm CAP_NET_BIND_SERVICE.\n"
    "\n"
    "Po spu\x9At\xECn\xED se program zept\xE1 na ob\xEC hodnoty, \x84J\xEDzdn\xED \xF8\xE1" "dy [cesta]:\x93 a \x84Port serveru\n"
    "[port]:\x93. Enter ponech\xE1 hodnotu v z\xE1vorce, jin\xE1 odpov\xEC\xEF ji nahrad\xED; konec vstupu\n"
    "(Ctrl-D, nebo kavolsek-console </dev/null) potvrd\xED, co plat\xED. Potvrzen\xE9 hodnoty\n"
    "zap\xED\x9A" "e do Kavolsek.ini a spust\xED server. Ctrl-C b\xEChem dotaz\xF9 skon\xE8\xED bez z\xE1pisu.\n"
    "\n"
    "Za b\xEChu jde z\xE1znam \xE8innosti na standardn\xED v\xFDstup a chyby na standardn\xED chybov\xFD\n"
    "v\xFDstup. SIGHUP (kill -HUP) znovu na\xE8te soubor j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9: server mezit\xEDm odpov\xED" "d\xE1\n"
    "podle dosavadn\xED" "ch a z\xF9stane u nich, kdy\x9E nov\xE9 na\xE8\xEDst nejde. SIGINT (Ctrl-C)\n"
    "a SIGTERM server ukon\xE8\xED.\n"
    "\n"
    "Volby:\n"
    "  --bind ADRESA   naslouch\xE1 jen na t\xE9to adrese IPv4 (nap\xF8\xEDklad 127.0.0.1);\n"
    "                  bez volby na v\x9A" "ech adres\xE1" "ch po\xE8\xEDta\xE8" "e\n"
    "  --drain SEKUNDY po SIGTERM nebo SIGINT server p\xF8" "estane p\xF8ij\xEDmat spojen\xED a rozpracovan\xE9\n"
    "                  odpov\xEC" "di dokon\xE8\xED nejv\xFD\x9A" "e za tolik sekund (0 a\x9E 600, v\xFD" "choz\xED 10)\n"
    "  --walk METRY    j\xEDzdn\xED \xF8\xE1" "dy GTFS: zast\xE1vky r\xF9zn\xFD" "ch stanic bli\x9E\x9A\xED ne\x9E tolik metr\xF9 spoj\xED\n"
    "                  p\xEC\x9A\xED p\xF8" "echod (0: \x9E\xE1" "dn\xE9; v\xFD" "choz\xED 250)\n"
    "  --feed-limit MB j\xEDzdn\xED \xF8\xE1" "dy GTFS: data jednoho souboru .zip se sm\xECj\xED rozbalit nejv\xFD\x9A" "e\n"
    "                  na tolik MB (1 a\x9E 1000000, v\xFD" "choz\xED 512)\n"
    "  --no-cors       odpov\xEC" "di v JSON bez hlavi\xE8ky Access-Control-Allow-Origin: *\n"
    "                  (skripty str\xE1nek z jin\xFD" "ch adres je pak nep\xF8" "e\xE8tou)\n"
    "  --help          vyp\xED\x9A" "e tuto n\xE1pov\xEC" "du\n"
    "  --version       vyp\xED\x9A" "e verzi programu\n"
    "\n"
    "N\xE1vratov\xFD k\xF3" "d: 0 po ukon\xE8" "en\xED sign\xE1lem, 1 kdy\x9E server nemohl za\xE8\xEDt nebo pokra\xE8ovat,\n"
    "2 p\xF8i chybn\xE9 volb\xEC.\n";
// Neplatná adresa IPv4: <address>
inline constexpr char kBadAddress[] = "Neplatn\xE1 adresa IPv4: ";

}  // namespace console_texts
