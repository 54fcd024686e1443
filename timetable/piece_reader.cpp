// timetable/piece_reader.cpp
#include "timetable/piece_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "text/text_scan.h"
#include "timetable/texts.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A minute count must fit the 16-bit range of the file format's times.
constexpr int64_t kMaxMinuteCount = 32767;

// The first byte from `p` on that is `stop`, a NUL or an LF. One of them stands before `limit`.
const char* FindNameEnd(const char* p, const char* limit, char stop) {
#ifdef __SSE2__
  const __m128i stops = _mm_set1_epi8(stop);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (; limit - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, stops), _mm_cmpeq_epi8(bytes, lf)),
                                      _mm_cmpeq_epi8(bytes, zero));
    if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (*p != stop && *p != '\0' && *p != '\n') ++p;
  return p;
}

// The LF that ends the line at `p`; one stands before `limit`.
const char* FindLineEnd(const char* p, const char* limit) {
#ifdef __SSE2__
  // Most lines end a few bytes after their name: one look at 16 bytes before a call.
  if (limit - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))) {
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(limit - p)));
}

// A cursor over one line of the file. Every line handed to it ends in an LF, which no step reads
// past: the LF equals no literal, is no digit, ends every name and stops the skipping of white
// space (as the end of the line does for sscanf). A NUL byte equals no literal and ends every
// name. A CR right before the line's LF belongs to no name; `keepCr` is set for a last line that
// has no LF of its own (the LF after it is only a sentinel). `limit` is the end of the bytes that
// may be read, at or after the LF.
struct CLineCursor {
  const char* p;
  const char* limit;
  bool keepCr;

  // The white space of sscanf (space, tab, VT, FF, CR) except the line's LF.
  void SkipSpace() {
    while (*p != '\n' && IsWhiteSpace(*p)) ++p;
  }
  // Compares byte by byte, so a mismatch at the LF stops the comparison there.
  template <size_t N>
  bool Literal(const char (&text)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) {
      if (p[i] != text[i]) return false;
    }
    p += N - 1;
    return true;
  }
  // %d: white space, an optional sign, one or more digits. Values far beyond any minute count
  // saturate instead of overflowing; the caller rejects them.
  bool Integer(int64_t& value) {
    SkipSpace();
    size_t read = 0;
    if (!ReadSaturatedDecimal(std::string_view(p, static_cast<size_t>(limit - p)), read, 1 << 30, value)) return false;
    p += read;
    return true;
  }
  // %[^stop]: one or more bytes up to `stop`, a NUL or the end of the line.
  bool Name(char stop, std::string_view& name) {
    const char* q = FindNameEnd(p, limit, stop);
    const char* end = q;
    if (*q == '\n' && !keepCr && end > p && end[-1] == '\r') --end;
    if (end == p) return false;
    name = std::string_view(p, static_cast<size_t>(end - p));
    p = q;
    return true;
  }
};

enum class TimeResult { kAbsent, kRead, kOutOfRange };

// `attribute="H:MM"`; on anything short of the whole attribute the cursor stays where it was.
template <size_t N>
TimeResult ReadTime(CLineCursor& cursor, const char (&attribute)[N], int16_t& minutes) {
  CLineCursor probe = cursor;
  if (!probe.Literal(attribute)) return TimeResult::kAbsent;
  // The usual form, one or two digits of hours and two of minutes, is read at once; each test
  // stops at the first byte that does not fit, so none reads past the line's LF.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* q = probe.p;
  if (digit(q[0])) {
    const int twoDigitHours = digit(q[1]) ? 1 : 0;
    const char* colon = q + 1 + twoDigitHours;
    if (colon[0] == ':' && digit(colon[1]) && digit(colon[2]) && colon[3] == '"') {
      const int hours = twoDigitHours ? (q[0] - '0') * 10 + (q[1] - '0') : q[0] - '0';
      minutes = static_cast<int16_t>(hours * 60 + (colon[1] - '0') * 10 + (colon[2] - '0'));  // at most 6039
      cursor.p = colon + 4;
      return TimeResult::kRead;
    }
  }
  int64_t hours = 0;
  int64_t mins = 0;
  if (!probe.Integer(hours) || !probe.Literal(":") || !probe.Integer(mins) ||
      !probe.Literal("\"")) {
    return TimeResult::kAbsent;
  }
  cursor = probe;
  int64_t count = hours * 60 + mins;
  if (hours < 0 || mins < 0 || count > kMaxMinuteCount) return TimeResult::kOutOfRange;
  minutes = static_cast<int16_t>(count);
  return TimeResult::kRead;
}

uint64_t Load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// A quick hash for short names; only the load's own table uses it.
uint64_t HashName(std::string_view name) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t hash = name.size() * kMultiplier;
  const char* p = name.data();
  size_t left = name.size();
  for (; left >= 8; left -= 8, p += 8) hash = (hash ^ Load64(p)) * kMultiplier, hash ^= hash >> 29;
  uint64_t tail = 0;
  for (size_t i = 0; i < left; ++i) tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  hash = (hash ^ tail) * kMultiplier;
  return hash ^ (hash >> 32);
}

}  // namespace

int32_t CNameTable::Enter(std::string_view name) {
  if (m_names.size() * 2 >= m_slots.size()) Rehash();
  const uint64_t hash = HashName(name);
  const auto tag = static_cast<uint32_t>(hash >> 32);
  const size_t mask = m_slots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint64_t entry = m_slots[slot];
    if (entry == 0) break;
    if (static_cast<uint32_t>(entry >> 32) == tag) {
      const auto position = static_cast<uint32_t>(entry) - 1;
      if (m_names[position] == name) return static_cast<int32_t>(position);
    }
  }
  const auto position = static_cast<int32_t>(m_names.size());
  m_names.emplace_back(name);
  Place(hash, static_cast<uint32_t>(position));
  return position;
}

void CNameTable::Place(uint64_t hash, uint32_t position) {
  const size_t mask = m_slots.size() - 1;
  size_t slot = hash & mask;
  while (m_slots[slot] != 0) slot = (slot + 1) & mask;
  m_slots[slot] = (hash >> 32) << 32 | (position + 1);
}

void CNameTable::Rehash() {
  m_slots.assign(std::max<size_t>(1024, m_slots.size() * 2), 0);
  for (size_t position = 0; position < m_names.size(); ++position) {
    Place(HashName(m_names[position]), static_cast<uint32_t>(position));
  }
}

void CPieceReader::Read(const char* begin, const char* end, bool keepCr, PieceRecords& records) {
  auto fail = [&](const char* text) {
    records.errorLine = records.lines;
    records.errorText = text;
  };
  for (const char* line = begin; line < end;) {
    ++records.lines;
    CLineCursor cursor{line, end, keepCr};
    cursor.SkipSpace();
    std::string_view name;
    if (cursor.Literal("<Linka")) {
      cursor.SkipSpace();
      if (!cursor.Literal("cislo=\"") || !cursor.Name('"', name)) return fail(timetable_texts::kBadHeader);
      records.runs.push_back({lines.Enter(name), static_cast<uint32_t>(records.stops.size())});
      m_previousStation = -1;
    } else if (cursor.Literal("<Stanice")) {
      cursor.SkipSpace();
      Stop stop{-1, -1, -1};
      TimeResult arrival = ReadTime(cursor, "prijezd=\"", stop.arrival);
      if (arrival != TimeResult::kAbsent) cursor.SkipSpace();
      TimeResult departure = ReadTime(cursor, "odjezd=\"", stop.departure);
      if (!cursor.Literal(">") || !cursor.Name('<', name)) return fail(timetable_texts::kBadStop);
      if (arrival == TimeResult::kOutOfRange || departure == TimeResult::kOutOfRange) {
        return fail(timetable_texts::kTimeOutOfRange);
      }
      if (records.runs.empty() && records.orphanLine == 0) {
        records.orphanLine = records.lines;
        records.orphanText = timetable_texts::kStopBeforeLine;
      }
      // Stop positions are 32-bit: a piece this full would have run out of memory long before.
      if (records.stops.size() >= UINT32_MAX) throw std::bad_alloc();
      stop.station = EnterStation(name);
      records.stops.push_back(stop);
    } else if (cursor.Literal("<Poznamka>") && cursor.Name('<', name)) {
      if (records.runs.empty() && records.orphanLine == 0) {
        records.orphanLine = records.lines;
        records.orphanText = timetable_texts::kNoteBeforeLine;
      }
      records.notes.push_back({records.runs.empty() ? -1 : records.runs.back().line, std::string(name)});
    }
    line = FindLineEnd(cursor.p, end) + 1;
  }
}

// A run mostly calls at the stations of the run before it, in the same order: the station that
// followed the previous stop's station last time is tried before the table.
int32_t CPieceReader::EnterStation(std::string_view name) {
  const auto after = static_cast<size_t>(m_previousStation + 1);  // 0: the first stop of a run
  const int32_t guess = m_nextStation[after];
  if (guess >= 0 && stations.names()[guess] == name) return m_previousStation = guess;
  const int32_t station = stations.Enter(name);
  if (m_nextStation.size() <= stations.names().size()) m_nextStation.resize(stations.names().size() * 2 + 1, -1);
  m_nextStation[after] = station;
  return m_previousStation = station;
}
