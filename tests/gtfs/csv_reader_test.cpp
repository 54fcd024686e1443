// tests/gtfs/csv_reader_test.cpp
#include "gtfs/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs/feed_error.h"

namespace {

// The fields of columns "a" and "b" of every record, as "a|b", and each record's line.
std::vector<std::string> ReadAB(const std::string& content) {
  // Column "a" is required and "b" optional, so ReadAB throws when the header lacks "a" but gives
  // "b" as an empty field when it is absent.
  gtfs::CCsvReader reader("t.txt", content);
  const int a = reader.RequireColumn("a");
  const int b = reader.Column("b");
  std::vector<std::string> records;
  while (reader.Next()) {
    records.push_back(std::string(reader.Field(a)) + "|" + std::string(reader.Field(b)) + "@" +
                      std::to_string(reader.Line()));
  }
  return records;
}

TEST(CsvReader, ReadsWhatRfc4180Allows) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"LF", "a,b\n1,2\n3,4\n", {"1|2@2", "3|4@3"}},
      {"CR LF", "a,b\r\n1,2\r\n3,4\r\n", {"1|2@2", "3|4@3"}},
      {"lone CR", "a,b\r1,2\r3,4", {"1|2@2", "3|4@3"}},
      {"no line end at the end", "a,b\n1,2", {"1|2@2"}},
      {"byte order mark", "\xEF\xBB\xBF" "a,b\n1,2\n", {"1|2@2"}},
      {"columns in another order, unknown ones", "x,b,y,a\n0,2,9,1\n", {"1|2@2"}},
      {"blanks around a header name", " a ,b\n1,2\n", {"1|2@2"}},
      {"absent column reads empty", "a\n1\n", {"1|@2"}},
      {"empty fields", "a,b\n,\n", {"|@2"}},
      {"quoted comma", "a,b\n\"x,y\",2\n", {"x,y|2@2"}},
      {"doubled quote", "a,b\n\"say \"\"hi\"\"\",2\n", {"say \"hi\"|2@2"}},
      {"quoted line break, next record's line counts it", "a,b\n\"x\r\ny\",2\n3,4\n",
       {"x\r\ny|2@2", "3|4@4"}},
      {"quoted empty", "a,b\n\"\",2\n", {"|2@2"}},
      {"quote inside an unquoted field stays", "a,b\nx\"y,2\n", {"x\"y|2@2"}},
      {"empty lines skipped", "a,b\n\n1,2\r\n\r\n3,4\n\n", {"1|2@3", "3|4@5"}},
      {"trailing comma is an empty last field", "a,b\n1,\n", {"1|@2"}},
      {"header only", "a,b\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors checks the number of records as well as their fields, so "header
    // only" must yield no record at all.
    EXPECT_EQ(c.records, ReadAB(c.content));
  }
}

TEST(CsvReader, FaultsNameFileLineAndColumn) {
  struct Case {
    const char* name;
    std::string content;
    std::string where;
  };
  const Case cases[] = {
      {"missing column", "x,b\n1,2\n", "t.txt:1: "},
      {"unclosed quote", "a,b\n1,2\n3,\"4\n5,6\n", "t.txt:3:2: "},
      {"text after the closing quote", "a,b\n\"1\"x,2\n", "t.txt:2:1: "},
      {"too few fields", "a,b\n1,2\n3\n", "t.txt:3: "},
      {"too many fields", "a,b\n1,2,3\n", "t.txt:2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadAB(c.content);
      ADD_FAILURE() << "no error";
    } catch (const gtfs::CFeedError& error) {
      // rfind with position 0 returns 0 only when the message starts with the expected prefix.
      EXPECT_EQ(0u, std::string(error.what()).rfind(c.where, 0)) << error.what();
    }
  }
}

TEST(CsvReader, RequiredFieldNamesItsColumn) {
  const std::string content = "a,b\n1,2\n\"x\ny\",\n";
  gtfs::CCsvReader reader("t.txt", content);
  const int b = reader.RequireColumn("b");
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ("2", reader.RequireField(b));
  ASSERT_TRUE(reader.Next());
  try {
    reader.RequireField(b);
    ADD_FAILURE() << "no error";
  } catch (const gtfs::CFeedError& error) {
    // The empty field begins on the record's second line.
    EXPECT_EQ(0u, std::string(error.what()).rfind("t.txt:4:2 (b): ", 0)) << error.what();
  }
}

}  // namespace
