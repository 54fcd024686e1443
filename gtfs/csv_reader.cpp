// gtfs/csv_reader.cpp
#include "gtfs/csv_reader.h"

#include <algorithm>

#include "gtfs/feed_error.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

namespace {

}  // namespace

// The header record is read at once, so the first Next() gives the first data record; each header
// name is trimmed of blanks and tabs, so " stop_id" still matches Column("stop_id").
CCsvReader::CCsvReader(std::string fileName, std::string_view content)
    : m_fileName(std::move(fileName)), m_content(content) {
  if (m_content.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;
  if (!ReadRecord()) return;  // an empty file: no columns, no records
  for (size_t column = 0; column < m_fields.size(); ++column) {
    m_header.emplace_back(TrimBlanks(Field(static_cast<int>(column))));
  }
}

// A linear search; when a name appears twice in the header, the first column wins.
int CCsvReader::Column(std::string_view name) const {
  const auto found = std::find(m_header.begin(), m_header.end(), name);
  return found == m_header.end() ? -1 : static_cast<int>(found - m_header.begin());
}

int CCsvReader::RequireColumn(std::string_view name) const {
  const int column = Column(name);
  if (column < 0) {
    throw CFeedError(m_fileName + ":1: " + Say(gtfs_texts::kMissingColumn, {name}));
  }
  return column;
}

bool CCsvReader::Next() {
  // The field count must match the header's. A trailing comma makes one more empty field, so
  // "a,b," under two columns fails as three against two.
  if (!ReadRecord()) return false;
  if (m_fields.size() != m_header.size()) {
    throw CFeedError(m_fileName + ":" + std::to_string(m_recordLine) + ": " +
                     Say(gtfs_texts::kFieldCount,
                         {std::to_string(m_fields.size()), std::to_string(m_header.size())}));
  }
  return true;
}

// Unquoted spans point into the file's bytes and quoted ones into m_unquoted, which ReadRecord
// clears; views of quoted fields therefore end with the next record.
std::string_view CCsvReader::Field(int column) const {
  if (column < 0) return {};
  const FieldSpan& span = m_fields[column];
  const std::string_view bytes = span.unquoted ? m_content : std::string_view(m_unquoted);
  return bytes.substr(span.offset, span.length);
}

std::string_view CCsvReader::RequireField(int column) const {
  const std::string_view field = Field(column);
  // Only a field of no bytes fails here; a field of blanks passes and is left to the caller's
  // parsing.
  if (field.empty()) Fail(column, Say(gtfs_texts::kEmptyValue));
  return field;
}

int64_t CCsvReader::FieldLine(int column) const {
  // Column -1 stands for the whole record, giving its first line.
  return column < 0 ? m_recordLine : m_fields[column].line;
}

void CCsvReader::Fail(int column, const std::string& text) const {
  throw CFeedError(Where(FieldLine(column), column) + ": " + text);
}

std::string CCsvReader::Where(int64_t line, int column) const {
  std::string where = m_fileName + ":" + std::to_string(line);
  if (column >= 0) {
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on ":" + std::to_string().
    where += ':';
    where += std::to_string(column + 1);
    // The column number is given 1-based; the header name is added only when the header has that
    // many columns.
    if (static_cast<size_t>(column) < m_header.size()) {
      where += " (";
      where += m_header[column];
      where += ')';
    }
  }
  return where;
}

bool CCsvReader::ReadRecord() {
  const std::string_view text = m_content;
  const size_t size = text.size();
  // Lines of nothing at all are no records.
  while (m_pos < size && (text[m_pos] == '\n' || text[m_pos] == '\r')) {
    if (text[m_pos] == '\r' && m_pos + 1 < size && text[m_pos + 1] == '\n') ++m_pos;
    ++m_pos;
    ++m_line;
  }
  if (m_pos >= size) return false;

  m_fields.clear();
  m_unquoted.clear();
  // Taken after the blank lines are skipped, so the record's line is that of its first byte.
  m_recordLine = m_line;
  while (true) {
    FieldSpan span{true, m_pos, 0, m_line};
    if (text[m_pos] == '"') {
      // Quoted: up to the quote that is not doubled; line ends inside belong to the field.
      span.unquoted = false;
      // A quoted field's offset points into m_unquoted, where its text is built without the
      // quotes.
      span.offset = m_unquoted.size();
      const int64_t openLine = m_line;
      ++m_pos;
      while (true) {
        // For "a ""b""", the pieces "a ", "b" and "" are joined, and each doubled quote adds one
        // quote: the field is a "b".
        const size_t quote = text.find('"', m_pos);
        if (quote == std::string_view::npos) {
          m_fields.push_back(span);
          m_line = openLine;
          // The field is pushed first so that m_fields.size() is its 1-based column; the error
          // names the line where the quote opened.
          throw CFeedError(m_fileName + ":" + std::to_string(openLine) + ":" +
                           std::to_string(m_fields.size()) + ": " + Say(gtfs_texts::kUnclosedQuote));
        }
        const std::string_view piece = text.substr(m_pos, quote - m_pos);
        m_line += std::count(piece.begin(), piece.end(), '\n');
        m_unquoted.append(piece);
        m_pos = quote + 1;
        if (m_pos < size && text[m_pos] == '"') {
          m_unquoted += '"';
          ++m_pos;
          continue;
        }
        break;
      }
      span.length = m_unquoted.size() - span.offset;
      // After the closing quote only a comma, a line end or the end of the file may follow: "ab"c
      // fails here.
      if (m_pos < size && text[m_pos] != ',' && text[m_pos] != '\n' && text[m_pos] != '\r') {
        throw CFeedError(m_fileName + ":" + std::to_string(m_line) + ":" +
                         std::to_string(m_fields.size() + 1) + ": " + Say(gtfs_texts::kTextAfterQuote));
      }
    } else {
      // Unquoted: up to the next comma or line end. A quote inside is an ordinary byte.
      size_t end = m_pos;
      while (end < size && text[end] != ',' && text[end] != '\n' && text[end] != '\r') ++end;
      span.length = end - m_pos;
      m_pos = end;
    }
    m_fields.push_back(span);

    // A last record without a line end still counts as a record.
    if (m_pos >= size) return true;
    const char separator = text[m_pos++];
    if (separator == ',') {
      // A comma before a line end needs no help here, because the next pass reads an empty
      // unquoted field; only a comma at the very end of the file does.
      if (m_pos >= size) {  // a comma at the very end: one more, empty field
        m_fields.push_back({true, m_pos, 0, m_line});
        return true;
      }
      continue;
    }
    if (separator == '\r' && m_pos < size && text[m_pos] == '\n') ++m_pos;
    ++m_line;
    return true;
  }
}

}  // namespace gtfs
