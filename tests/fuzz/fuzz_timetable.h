// tests/fuzz/fuzz_timetable.h
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "timetable/timetable.h"

// Lipová
inline const std::string kFuzzLipova = "Lipov\xE1";
// Nádraží & Pošta
inline const std::string kFuzzNadrazi = "N\xE1" "dra\x9E\xED & Po\x9Ata";
// 100% Ráj
inline const std::string kFuzzRaj = "100% R\xE1j";
// Žďár nad Sázavou
inline const std::string kFuzzZdar = "\x8E\xEF\xE1r nad S\xE1zavou";
inline const std::string kFuzzPlus = "A+B";

// A few stations whose names hold Windows-1250 letters, '&', '+', '%', '=' and '"', on three lines
// (one of them named with '&', one crossing midnight), loaded once for every run of a fuzzer.
inline const CTimetable& FuzzTimetable() {
  static const CTimetable timetable = [] {
    const std::string file =
        "<Linka cislo=\"1\">\r\n"
        "  <Stanice odjezd=\"6:00\">" + kFuzzLipova + "</Stanice>\r\n"
        "  <Stanice prijezd=\"6:10\" odjezd=\"6:12\">" + kFuzzNadrazi + "</Stanice>\r\n"
        "  <Stanice prijezd=\"6:20\" odjezd=\"6:21\">" + kFuzzPlus + "</Stanice>\r\n"
        "  <Stanice prijezd=\"6:30\">" + kFuzzRaj + "</Stanice>\r\n"
        "</Linka>\r\n"
        "<Linka cislo=\"2&amp;3\">\r\n"
        // Jede jen v sobotu & neděli.
        "  <Poznamka>Jede jen v sobotu & ned\xECli.</Poznamka>\r\n"
        "  <Stanice odjezd=\"23:50\">" + kFuzzRaj + "</Stanice>\r\n"
        "  <Stanice prijezd=\"24:05\" odjezd=\"24:06\">" + kFuzzZdar + "</Stanice>\r\n"
        "  <Stanice prijezd=\"24:15\" odjezd=\"24:16\">Na \"Kopci\" x=y</Stanice>\r\n"
        "  <Stanice prijezd=\"24:30\">" + kFuzzLipova + "</Stanice>\r\n"
        "</Linka>\r\n"
        "<Linka cislo=\"N%9\">\r\n"
        "  <Stanice odjezd=\"7:00\">" + kFuzzZdar + "</Stanice>\r\n"
        "  <Stanice prijezd=\"7:30\" odjezd=\"7:31\">" + kFuzzPlus + "</Stanice>\r\n"
        "  <Stanice prijezd=\"7:45\">" + kFuzzZdar + "</Stanice>\r\n"
        "</Linka>\r\n";
    CTimetable loaded;
    std::string error = loaded.LoadFromBytes(file.data(), file.size());
    if (!error.empty() || loaded.m_stationNames.size() != 6 || loaded.m_lineNames.size() != 3) {
      std::fprintf(stderr, "the fuzz timetable did not load: %s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return timetable;
}
