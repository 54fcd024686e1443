// tests/fuzz/request_fuzz.cpp
//
// One whole request as a client sends it, framing and header lines included, through the road a
// socket's bytes take (ServeRequestBytes), on a small fixed timetable. Whatever the bytes, the
// answer is one status line and header and one body of one of its kinds, the kind follows
// from the request line, an error never carries raw markup from the request, and the operator's
// log tells the same story as the wire. An answer in JSON goes only to a request that may have
// asked for it and is well-formed JSON of the kind the path calls for.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "server/channel.h"
#include "server/page_writers.h"
#include "server/request.h"
#include "server/request_head.h"
#include "server/status_target.h"
#include "server/texts.h"
#include "tests/fuzz/fuzz_timetable.h"
#include "tests/fuzz/printable.h"

namespace {

using namespace server_texts;

constexpr int kConnection = 7;
const std::string kHtml = " 200 OK\r\nContent-type: text/html\r\n";
const std::string kXml = " 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\n";
const std::string kHtmlPage = " 200 OK\r\nContent-type: text/html; charset=windows-1250\r\n";
// A JSON answer's type, and the header that lets a page of any origin read it (on by default).
const std::string kJsonType = "Content-type: application/json; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n";
const std::string kJson = " 200 OK\r\n" + kJsonType;

// Keeps every Send apart, cut at the first NUL as the wire would carry it.
class CSendLog : public CChannel {
 public:
  void Send(std::string_view text) override { sends.emplace_back(text.substr(0, text.find('\0'))); }
  std::vector<std::string> sends;
};

class CCallLog : public CStatusTarget {
 public:
  void NotifyLog(const std::string& text) override { calls.push_back("log:" + text); }
  void NotifyBusy() override { calls.push_back("busy"); }
  void NotifyIdle() override { calls.push_back("idle"); }
  void NotifyFatal(const std::string& text) override { calls.push_back("fatal:" + text); }
  void NotifyHide() override { calls.push_back("hide"); }
  std::vector<std::string> calls;
};

[[noreturn]] void Fail(const char* what, std::string_view requestLine, std::string_view detail) {
  std::fprintf(stderr, "request invariant broken: %s\n  request line: %s\n  detail: %s\n", what,
               Printable(requestLine).c_str(), Printable(detail).c_str());
  std::abort();
}

// The request line as the head reader must see it: up to the first LF, CR bytes dropped, at most
// kMaxLineBytes bytes.
std::string ExpectedRequestLine(std::string_view bytes) {
  std::string line;
  for (char byte : bytes) {
    if (byte == '\n' || line.size() == CRequestHead::kMaxLineBytes) break;
    if (byte != '\r') line.push_back(byte);
  }
  return line;
}

std::string_view Cut(std::string_view& rest, char delimiter) {
  size_t at = rest.find(delimiter);
  std::string_view token = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return token;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Undoes the escaping of an error text: false when a raw '<' or '>', an '&' that starts no
// entity, or a control byte other than tab, CR and LF is left in it.
bool Unescape(std::string_view wire, std::string& plain) {
  plain.clear();
  for (size_t at = 0; at < wire.size(); ++at) {
    unsigned char byte = static_cast<unsigned char>(wire[at]);
    if (byte == '<' || byte == '>' || (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n')) return false;
    if (byte != '&') {
      plain += wire[at];
      continue;
    }
    std::string_view rest = wire.substr(at);
    if (StartsWith(rest, "&amp;")) {
      plain += '&';
      at += 4;
    } else if (StartsWith(rest, "&lt;")) {
      plain += '<';
      at += 3;
    } else if (StartsWith(rest, "&gt;")) {
      plain += '>';
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Whether `text` is one JSON value and nothing else (white space aside): strict grammar, strings
// of well-formed UTF-8 without raw control bytes, escapes as JSON has them.
class CJsonChecker {
 public:
  explicit CJsonChecker(std::string_view text) : m_text(text) {}
  bool Whole() {
    SkipSpace();
    if (!Value(0)) return false;
    SkipSpace();
    return m_at == m_text.size();
  }

 private:
  bool Value(int depth) {
    if (depth > 64 || m_at >= m_text.size()) return false;
    const char first = m_text[m_at];
    if (first == '{') return Members(depth);
    if (first == '[') return Elements(depth);
    if (first == '"') return String();
    if (first == '-' || (first >= '0' && first <= '9')) return Number();
    for (std::string_view word : {"true", "false", "null"}) {
      if (StartsWith(m_text.substr(m_at), word)) {
        m_at += word.size();
        return true;
      }
    }
    return false;
  }
  bool Members(int depth) {
    ++m_at;
    SkipSpace();
    if (Take('}')) return true;
    do {
      SkipSpace();
      if (m_at >= m_text.size() || m_text[m_at] != '"' || !String()) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      if (!Value(depth + 1)) return false;
      SkipSpace();
    } while (Take(','));
    return Take('}');
  }
  bool Elements(int depth) {
    ++m_at;
    SkipSpace();
    if (Take(']')) return true;
    do {
      SkipSpace();
      if (!Value(depth + 1)) return false;
      SkipSpace();
    } while (Take(','));
    return Take(']');
  }
  bool String() {
    ++m_at;
    while (m_at < m_text.size()) {
      const auto byte = static_cast<unsigned char>(m_text[m_at++]);
      if (byte == '"') return true;
      if (byte < 0x20) return false;
      if (byte == '\\') {
        if (m_at >= m_text.size()) return false;
        const char escaped = m_text[m_at++];
        if (escaped == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (m_at >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_at++]))) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
          return false;
        }
      } else if (byte >= 0x80) {
        // A lead byte of two or three bytes (the answers have nothing above U+FFFF), no overlong
        // form, no surrogate.
        const int more = byte >= 0xC2 && byte <= 0xDF ? 1 : byte >= 0xE0 && byte <= 0xEF ? 2 : -1;
        if (more < 0 || m_at + static_cast<size_t>(more) > m_text.size()) return false;
        const auto second = static_cast<unsigned char>(m_text[m_at]);
        if (byte == 0xE0 && second < 0xA0) return false;
        if (byte == 0xED && second >= 0xA0) return false;
        for (int i = 0; i < more; ++i) {
          if ((static_cast<unsigned char>(m_text[m_at++]) & 0xC0) != 0x80) return false;
        }
      }
    }
    return false;
  }
  bool Number() {
    Take('-');
    const size_t digits = m_at;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
    return m_at > digits && (m_at - digits == 1 || m_text[digits] != '0');
  }
  bool Take(char byte) {
    if (m_at < m_text.size() && m_text[m_at] == byte) {
      ++m_at;
      return true;
    }
    return false;
  }
  void SkipSpace() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
      ++m_at;
    }
  }

  std::string_view m_text;
  size_t m_at = 0;
};

// Whether the client's bytes hold a header line "Accept:" (any letter case) and the words
// application/json anywhere, CR bytes left out as the head reader leaves them out: what every
// request answered in JSON must have sent.
bool MayAskForJson(std::string_view bytes) {
  std::string lower;
  for (char byte : bytes) {
    if (byte != '\r') lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(byte))));
  }
  return lower.find("\naccept:") != std::string::npos && lower.find("application/json") != std::string::npos;
}

// What an error text may say on "/NajdiSpojeni": one of the fixed texts, or a fixed frame around
// a piece of the request. The piece must make sense: a station error names no station, an
// unknown parameter is none of the known ones, a count error holds a negative number.
bool IsSearchError(std::string_view text, const CTimetable& timetable) {
  for (std::string_view fixed : {kNoGet, kNoFrom, kNoTo, kDepartureRange}) {
    if (text == fixed) return true;
  }
  auto framed = [&](std::string_view prefix, std::string_view suffix, std::string_view& inside) {
    if (text.size() < prefix.size() + suffix.size() || !StartsWith(text, prefix) || !EndsWith(text, suffix)) return false;
    inside = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    return true;
  };
  std::string_view inside;
  if (framed(kProtocolPrefix, kProtocolSuffix, inside) || framed(kDeparturePrefix, kDepartureSuffix, inside)) return true;
  if (framed(kUnknownPrefix, kUnknownSuffix, inside)) {
    for (std::string_view known : {"odkud", "kam", "pres", "odkudId", "kamId", "presId", "odjezd", "prestupy", "spojeni"}) {
      if (inside == known) return false;
    }
    return !inside.empty();
  }
  for (std::string_view prefix : {kFromPrefix, kToPrefix, kViaPrefix}) {
    if (framed(prefix, kStationSuffix, inside)) return timetable.FindStation(inside) < 0;
  }
  // A stop id names no station of a timetable file, which has no ids.
  for (std::string_view prefix : {kFromIdPrefix, kToIdPrefix, kViaIdPrefix}) {
    if (framed(prefix, kStationSuffix, inside)) return timetable.m_stopIdIndex.empty() || timetable.m_stopIdIndex.find(inside) == timetable.m_stopIdIndex.end();
  }
  for (std::string_view prefix : {kConnectionsPrefix, kTransfersPrefix}) {
    if (framed(prefix, kRangeSuffix, inside)) {
      // Only a negative count is out of range, however large a positive one; printed as read.
      return inside.size() > 1 && inside[0] == '-' && inside.find_first_not_of("0123456789", 1) == std::string_view::npos;
    }
  }
  return false;
}

bool IsTime(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || text.size() != colon + 3) return false;
  for (size_t at = 0; at < text.size(); ++at) {
    if (at != colon && (text[at] < '0' || text[at] > '9')) return false;
  }
  return text[colon + 1] <= '5';
}

// The body of a connection list, line by line: connections of rides of stops and notes, every
// name one of the timetable's, at most one connection per line of the timetable.
const char* ConnectionListFault(std::string_view body, const CTimetable& timetable) {
  if (!StartsWith(body, "<Spojeni>\r\n") || !EndsWith(body, "</Spojeni>")) return "not framed by <Spojeni>";
  std::string_view rest = body.substr(11, body.size() - 11 - 10);
  int depth = 0;
  size_t connections = 0;
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return "a line without CR LF";
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    if (line == "  <Spoj>" && depth == 0) {
      depth = 1;
      ++connections;
    } else if (line == "  </Spoj>" && depth == 1) {
      depth = 0;
    } else if (StartsWith(line, "    <Linka cislo=\"") && EndsWith(line, "\">") && depth == 1) {
      std::string_view name = line.substr(18, line.size() - 20);
      bool known = false;
      for (const std::string& lineName : timetable.m_lineNames) known = known || name == lineName;
      if (!known) return "an unknown line";
      depth = 2;
    } else if (line == "    </Linka>" && depth == 2) {
      depth = 1;
    } else if (StartsWith(line, "      <Poznamka>") && EndsWith(line, "</Poznamka>") && depth == 2) {
    } else if (StartsWith(line, "      <Stanice") && EndsWith(line, "</Stanice>") && depth == 2) {
      std::string_view stop = line.substr(14, line.size() - 14 - 10);
      for (std::string_view attribute : {" prijezd=\"", " odjezd=\""}) {
        if (StartsWith(stop, attribute)) {
          stop.remove_prefix(attribute.size());
          size_t quote = stop.find('"');
          if (quote == std::string_view::npos || !IsTime(stop.substr(0, quote))) return "a bad time";
          stop.remove_prefix(quote + 1);
        }
      }
      if (stop.empty() || stop[0] != '>' || timetable.FindStation(stop.substr(1)) < 0) return "an unknown stop";
    } else {
      return "a line out of place";
    }
  }
  if (depth != 0) return "an unclosed element";
  if (connections > timetable.m_lineNames.size()) return "more connections than lines";
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CTimetable& timetable = FuzzTimetable();
  static const std::string stationList = [&] {
    std::string list = "<SeznamStanic>\r\n";
    for (const std::string& name : timetable.m_stationNames) list += "  <Stanice>" + name + "</Stanice>\r\n";
    return list + "</SeznamStanic>";
  }();
  // The built-in page is the answer only where no page file replaces it.
  static const bool builtInPage = !std::ifstream(kPageFileName);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CSendLog channel;
  CCallLog status;
  ServeRequestBytes(bytes, channel, timetable, status, kConnection);

  // The request line split as a client means it: method, URL (path and query), protocol.
  const std::string requestLine = ExpectedRequestLine(bytes);
  std::string_view rest = requestLine;
  const std::string_view method = Cut(rest, ' ');
  std::string_view url = Cut(rest, ' ');
  const std::string_view protocol = Cut(rest, ' ');
  const std::string_view path = Cut(url, '?');
  // The protocol token is echoed in the status line: one with a NUL byte would cut it short.
  const bool soundProtocol = StartsWith(protocol, "HTTP/") && protocol.find('\0') == std::string_view::npos;
  const bool soundHead = method == "GET" && soundProtocol;

  const std::string number = std::to_string(kConnection);
  const std::vector<std::string>& calls = status.calls;
  if (calls.size() != 5 || calls[0] != "log:" + number + kConnectionOpened || calls[1] != "busy" ||
      !StartsWith(calls[2], "log:" + number + " - ") || !StartsWith(calls[3], "log:" + number + kConnectionClosed) ||
      !EndsWith(calls[3], " ms].") || calls[4] != "idle") {
    Fail("the operator sees other notifications", requestLine, calls.empty() ? "" : calls.back());
  }
  if (channel.sends.size() != 2) Fail("not one header and one body", requestLine, "");
  const std::string& body = channel.sends[1];
  // The header ends with the length of the body as it goes on the wire (the CR LF included);
  // the rest of the head is checked without that line.
  const std::string lengthLine = "Content-Length: " + std::to_string(body.size() + 2) + "\r\n";
  if (!EndsWith(channel.sends[0], lengthLine)) Fail("a head without the body's length", requestLine, channel.sends[0]);
  const std::string head = channel.sends[0].substr(0, channel.sends[0].size() - lengthLine.size());
  const std::string logged = calls[2].substr(4);

  // The readable search answers every outcome, its faults too, as an HTML page.
  if (path == "/Spojeni") {
    const bool failed = StartsWith(logged, number + kParseError);
    if (head != (failed ? std::string("HTTP/1.0") : std::string(protocol)) + kHtmlPage) {
      Fail("a readable search with another head", requestLine, head);
    }
    if (!StartsWith(body, "<!DOCTYPE html>") || !EndsWith(body, "</html>")) Fail("a readable search that is no page", requestLine, body);
    if (failed) {
      // The fault in words of its own, once, with whatever it quotes of the request escaped: no
      // markup of the request's gets into the page.
      const std::string open = "<p class=\"chyba\" role=\"alert\">";
      const size_t start = body.find(open);
      const size_t end = start == std::string::npos ? start : body.find("</p>", start);
      if (end == std::string::npos || body.find(open, start + 1) != std::string::npos) {
        Fail("a readable error without its one alert", requestLine, body);
      }
      const std::string_view said(body.data() + start + open.size(), end - start - open.size());
      if (said.empty() || said.find_first_of("<>\"") != std::string_view::npos) {
        Fail("a readable error with markup in it", requestLine, body);
      }
    } else if (!soundHead) {
      Fail("an unsound request answered without an error", requestLine, head);
    }
    return 0;
  }

  // An answer in JSON: asked for, well-formed, of the kind the request line calls for.
  // The API's description and its answers' schema are JSON documents whatever the request asks.
  const bool jsonDocument = path == "/openapi.json" || path == "/kavolsek-answer.schema.json";
  if (EndsWith(head, kJsonType)) {
    if (!jsonDocument && !MayAskForJson(bytes)) Fail("JSON for a request that did not ask for it", requestLine, head);
    if (!CJsonChecker(body).Whole()) Fail("a JSON answer that is not well-formed", requestLine, body);
    if (StartsWith(body, "{\"chyba\": {\"kod\": \"")) {
      // A fault of the request: 404 for a path that is none of the server's, else 400.
      const bool knownPath = path == "/" || path == "/SeznamStanic" || path == "/NajdiSpojeni" ||
                             path == "/JizdniRad" || path == "/Stanice" || path == "/Spojeni" || jsonDocument;
      const std::string status = knownPath ? " 400 Bad Request\r\n" : " 404 Not Found\r\n";
      if (head != "HTTP/1.0" + status + kJsonType) Fail("a JSON error with another head", requestLine, head);
      if (!StartsWith(logged, number + kParseError)) Fail("a JSON error logged as something else", requestLine, logged);
      return 0;
    }
    if (!soundHead || head != std::string(protocol) + kJson) Fail("JSON with another head", requestLine, head);
    if (path == "/SeznamStanic") {
      if (!StartsWith(body, "{\"stanice\": [") || logged != number + kStationList) {
        Fail("another JSON station list", requestLine, body);
      }
    } else if (path == "/JizdniRad") {
      if (!StartsWith(body, "{\"jizdni_rad\": {") || logged != number + kTimetableInfoSent) {
        Fail("another JSON of what is served", requestLine, body);
      }
    } else if (jsonDocument) {
      if (!StartsWith(body, "{")) Fail("another JSON document", requestLine, body.substr(0, 200));
    } else if (path != "/NajdiSpojeni" || !StartsWith(body, "{\"spojeni\": [")) {
      Fail("JSON of another kind than the path asks", requestLine, body);
    }
    return 0;
  }

  if (StartsWith(body, "<Chyba>")) {
    if (head != "HTTP/1.0" + kXml) Fail("an error answer with another head", requestLine, head);
    if (!EndsWith(body, "</Chyba>") || body.size() < 15) Fail("an error body not closed", requestLine, body);
    std::string wireText;
    if (!Unescape(std::string_view(body).substr(7, body.size() - 15), wireText)) {
      Fail("an error body with raw markup or control bytes", requestLine, body);
    }
    if (!StartsWith(logged, number + kParseError)) Fail("an error logged as something else", requestLine, logged);
    std::string errorText = logged.substr(number.size() + std::string_view(kParseError).size());
    std::string expectedWire = errorText;
    for (char& byte : expectedWire) {
      unsigned char value = static_cast<unsigned char>(byte);
      if (value < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') byte = '?';
    }
    if (wireText != expectedWire) Fail("the client and the log read different errors", requestLine, body);

    if (path != "/" && path != "/SeznamStanic" && path != "/NajdiSpojeni" && path != "/JizdniRad" && path != "/Stanice" &&
        !jsonDocument) {
      if (errorText != kUrlPrefix + std::string(path) + kUrlSuffix) Fail("a bad path, another error", requestLine, errorText);
    } else if (path != "/NajdiSpojeni") {
      if (soundHead) Fail("a sound page request answered with an error", requestLine, errorText);
      if (!soundProtocol ? errorText != kProtocolPrefix + std::string(protocol) + kProtocolSuffix
                                         : errorText != kNoGet) {
        Fail("a bad method or protocol, another error", requestLine, errorText);
      }
    } else if (!IsSearchError(errorText, timetable)) {
      Fail("a search error that is none of the known ones", requestLine, errorText);
    }
    return 0;
  }

  // Every other answer goes to a sound request on a known path and echoes its protocol token.
  if (!soundHead) Fail("an unsound request answered without an error", requestLine, head);
  if (path == "/") {
    if (head != std::string(protocol) + kHtml) Fail("the main page with another head", requestLine, head);
    if (logged != number + kMainPage) Fail("the main page logged as something else", requestLine, logged);
    if (builtInPage && body != BuiltInMainPage()) Fail("another main page", requestLine, body.substr(0, 200));
  } else if (path == "/SeznamStanic") {
    if (head != std::string(protocol) + kXml) Fail("the station list with another head", requestLine, head);
    if (logged != number + kStationList) Fail("the station list logged as something else", requestLine, logged);
    if (body != stationList) Fail("another station list", requestLine, body);
  } else if (path == "/Stanice") {
    if (head != std::string(protocol) + kHtmlPage) Fail("the readable station list with another head", requestLine, head);
    if (logged != number + kStationList) Fail("the readable station list logged as something else", requestLine, logged);
    if (!StartsWith(body, "<!DOCTYPE html>")) Fail("a readable station list that is no page", requestLine, body);
  } else if (path == "/JizdniRad") {
    if (head != std::string(protocol) + kXml) Fail("what is served, with another head", requestLine, head);
    if (logged != number + kTimetableInfoSent) Fail("what is served, logged as something else", requestLine, logged);
    if (!StartsWith(body, "<JizdniRad>\r\n") || !EndsWith(body, "</JizdniRad>")) Fail("what is served, cut", requestLine, body);
  } else if (path == "/NajdiSpojeni") {
    if (head != std::string(protocol) + kXml) Fail("a search with another head", requestLine, head);
    // "%d - Hledání spojení z %s do %s." with two names of the timetable.
    const std::string prefix = number + kSearch;
    bool named = false;
    if (StartsWith(logged, prefix) && EndsWith(logged, ".")) {
      std::string_view names = std::string_view(logged).substr(prefix.size(), logged.size() - prefix.size() - 1);
      for (size_t at = names.find(kSearchTo); at != std::string_view::npos && !named; at = names.find(kSearchTo, at + 1)) {
        named = timetable.FindStation(names.substr(0, at)) >= 0 &&
                timetable.FindStation(names.substr(at + std::string_view(kSearchTo).size())) >= 0;
      }
    }
    if (!named) Fail("a search logged without its two stations", requestLine, logged);
    if (const char* fault = ConnectionListFault(body, timetable)) Fail(fault, requestLine, body);
  } else {
    Fail("an unknown path answered without an error", requestLine, head);
  }
  return 0;
}
