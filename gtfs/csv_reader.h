// gtfs/csv_reader.h
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gtfs {

// One CSV table of a feed (RFC 4180), read a record at a time from the file's bytes in memory.
// The first record names the columns, in any order; a UTF-8 byte order mark before it is
// skipped. Records end with CR LF, LF or a lone CR; fields may be quoted, and a quoted field may
// hold commas, doubled quotes and line ends. Lines of nothing at all are skipped. Every fault
// throws CFeedError with the file name, the line and the column (1-based; the line is the one
// where the field begins, which differs from the record's first line after a quoted line end).
//
// Field() returns views into the file's bytes or into the reader's own buffer: valid until the
// next call of Next().
//
// A reader of our own rather than libcsv: every error must name the line and column of a field,
// which libcsv's callbacks do not track, and the whole file is in memory already, so an unquoted
// field is a view of its bytes and no field is copied; RFC 4180 takes a hundred lines.
// A field without the blanks and tabs around it: feeds often pad values.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

class CCsvReader {
 public:
  // `content` must outlive the reader.
  CCsvReader(std::string fileName, std::string_view content);

  // The column's position, or -1 when the header has no such column.
  int Column(std::string_view name) const;
  // The column's position; throws CFeedError naming the column when the header lacks it.
  int RequireColumn(std::string_view name) const;

  // Reads the next record; false at the end of the file.
  bool Next();
  // The field of the current record in `column`; "" for a column of -1.
  std::string_view Field(int column) const;
  // The field, which must not be empty; throws CFeedError when it is.
  std::string_view RequireField(int column) const;

  // The line of the current record's first byte, and of a field's.
  int64_t Line() const { return m_recordLine; }
  int64_t FieldLine(int column) const;

  // Throws CFeedError "file:line:column (name): text" for a field of the current record.
  [[noreturn]] void Fail(int column, const std::string& text) const;
  // "file:line:column (name)" for a place remembered from an earlier record.
  std::string Where(int64_t line, int column) const;

  const std::string& FileName() const { return m_fileName; }
  // The file's bytes, as given.
  std::string_view Content() const { return m_content; }

 private:
  struct FieldSpan {
    bool unquoted;  // the bytes are in the file; else in m_unquoted
    size_t offset;
    size_t length;
    int64_t line;
  };

  bool ReadRecord();  // into m_fields; false at the end

  std::string m_fileName;
  std::string_view m_content;
  size_t m_pos = 0;
  int64_t m_line = 1;  // line of the byte at m_pos
  int64_t m_recordLine = 0;
  std::vector<std::string> m_header;
  std::vector<FieldSpan> m_fields;
  std::string m_unquoted;  // the text of quoted fields, doubled quotes undone
};

}  // namespace gtfs
