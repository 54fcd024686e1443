// shell/qt/texts.h
#pragma once

// Texts of the desktop program for the operator, as Windows-1250 bytes; DecodeCp1250 turns them
// into display text. Each literal has its Czech text in the comment above it;
// tools/cp1250_literal.py writes them.
namespace desktop_texts {

// Nastavení Kavolseku
inline constexpr char kSettingsCaption[] = "Nastaven\xED Kavolseku";
// Jízdní řády:
inline constexpr char kPathLabel[] = "J\xEDzdn\xED \xF8\xE1" "dy:";
// Port serveru:
inline constexpr char kPortLabel[] = "Port serveru:";
// Procházet
inline constexpr char kBrowse[] = "Proch\xE1zet";
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Storno";
// Port je číslo: sem lze psát jen číslice.
inline constexpr char kDigitsOnly[] = "Port je \xE8\xEDslo: sem lze ps\xE1t jen \xE8\xEDslice.";
// Zadejte číslo portu od 0 do 65535 (0: volný port vybere systém).
inline constexpr char kPortRange[] = "Zadejte \xE8\xEDslo portu od 0 do 65535 (0: voln\xFD port vybere syst\xE9m).";

// kavolsek --help, printed on standard output (as UTF-8):
//   Použití: kavolsek [--help | --version]
//
//   Server jízdních řádů s grafickým prostředím: nastavení, okno stavu s činností serveru
//   a ikona v oznamovací oblasti. Po spuštění nabídne nastavení (jízdní řády a port);
//   OK spustí server, Konec ho zastaví. Nastavení je v Kavolsek.ini v aktuální složce,
//   když tam je, jinak v ~/.config/kavolsek/Kavolsek.ini. Bez grafického prostředí
//   použijte kavolsek-console.
//
//   SIGTERM, SIGINT a SIGHUP program ukončí jako Konec: rozpracované odpovědi se dokončí.
//
//   Volby:
//     --help          vypíše tuto nápovědu
//     --version       vypíše verzi programu
inline constexpr char kHelp[] =
    "Pou\x9Eit\xED: kavolsek [--help | --version]\n"
    "\n"
    "Server j\xEDzdn\xED" "ch \xF8\xE1" "d\xF9 s grafick\xFDm prost\xF8" "ed\xEDm: nastaven\xED, okno stavu s \xE8innost\xED serveru\n"
    "a ikona v oznamovac\xED oblasti. Po spu\x9At\xECn\xED nab\xED" "dne nastaven\xED (j\xEDzdn\xED \xF8\xE1" "dy a port);\n"
    "OK spust\xED server, Konec ho zastav\xED. Nastaven\xED je v Kavolsek.ini v aktu\xE1ln\xED slo\x9E" "ce,\n"
    "kdy\x9E tam je, jinak v ~/.config/kavolsek/Kavolsek.ini. Bez grafick\xE9ho prost\xF8" "ed\xED\n"
    "pou\x9Eijte kavolsek-console.\n"
    "\n"
    "SIGTERM, SIGINT a SIGHUP program ukon\xE8\xED jako Konec: rozpracovan\xE9 odpov\xEC" "di se dokon\xE8\xED.\n"
    "\n"
    "Volby:\n"
    "  --help          vyp\xED\x9A" "e tuto n\xE1pov\xEC" "du\n"
    "  --version       vyp\xED\x9A" "e verzi programu\n";

// The program's name: the status window's caption and the caption of every message box.
inline constexpr char kProgramName[] = "Kavolsek";
// &Skrýt
inline constexpr char kHide[] = "&Skr\xFDt";
inline constexpr char kEnd[] = "&Konec";
inline constexpr char kShow[] = "&Zobrazit";
// Otevřít v &prohlížeči
inline constexpr char kOpenInBrowser[] = "Otev\xF8\xEDt v &prohl\xED\x9E" "e\xE8i";
// Kavolsek čeká na dotaz...
inline constexpr char kIdleTip[] = "Kavolsek \xE8" "ek\xE1 na dotaz...";
// Kavolsek zpracovává dotaz...
inline constexpr char kBusyTip[] = "Kavolsek zpracov\xE1v\xE1 dotaz...";
// Prohlížeč se nepodařilo spustit. Otevřete v něm adresu %1 sami.
inline constexpr char kBrowserFailed[] =
    "Prohl\xED\x9E" "e\xE8 se nepoda\xF8ilo spustit. Otev\xF8" "ete v n\xECm adresu %1 sami.";
// Kavolsek se ukončuje...
inline constexpr char kEndingTip[] = "Kavolsek se ukon\xE8uje...";

// Jízdní řády (*.xml *.zip)
inline constexpr char kTimetableFilter[] = "J\xEDzdn\xED \xF8\xE1" "dy (*.xml *.zip)";
// Všechny soubory (*)
inline constexpr char kAllFilesFilter[] = "V\x9A" "echny soubory (*)";

}  // namespace desktop_texts
