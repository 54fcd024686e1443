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
// Zadejte číslo portu od 0 do 65535 (0: volný port vybere systém).
inline constexpr char kPortRange[] = "Zadejte \xE8\xEDslo portu od 0 do 65535 (0: voln\xFD port vybere syst\xE9m).";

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
// Kavolsek se ukončuje...
inline constexpr char kEndingTip[] = "Kavolsek se ukon\xE8uje...";

// Jízdní řády (*.xml *.zip)
inline constexpr char kTimetableFilter[] = "J\xEDzdn\xED \xF8\xE1" "dy (*.xml *.zip)";
// Všechny soubory (*)
inline constexpr char kAllFilesFilter[] = "V\x9A" "echny soubory (*)";

}  // namespace desktop_texts
