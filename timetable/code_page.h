// timetable/code_page.h
#pragma once

#include <cstdint>

// The timetable's texts (names, notes) are Windows-1250 bytes. For answers in Unicode: the code
// point of one such byte, from the project's one Windows-1250 table; 0 for the five bytes that
// the code page leaves undefined.
uint16_t CodePointOfCp1250(unsigned char byte);
