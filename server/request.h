// server/request.h
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "search/query.h"
#include "server/channel.h"
#include "server/page_writers.h"
#include "server/prepared_body.h"
#include "server/status_target.h"

class CTimetable;

// Cuts the bytes before the first `delimiter` off `text` and returns them; `text` keeps what
// follows the delimiter. Without a delimiter the whole text is returned and `text` becomes empty.
std::string SplitToken(std::string& text, char delimiter);

// Turns every "%XX" (two hex digits, either case) into its byte; a "%" without two hex digits
// after it stays as it is.
std::string DecodePercent(std::string_view text);

// Request text for the inside of an error element: & < > as entities, bytes below 0x20 other
// than tab, CR and LF as "?". Everything else, Windows-1250 letters included, stays.
std::string EscapeForError(std::string_view text);

// What a request asks for, known from its path alone.
enum class RequestPath {
  kUnknown,      // any other path: an error answer
  kMainPage,     // "/"
  kStationList,  // "/SeznamStanic"
  kSearch,       // "/NajdiSpojeni"
  kTimetableInfo,  // "/JizdniRad": what timetable is served (XML or JSON)
  kSearchPage,     // "/Spojeni": the search of "/NajdiSpojeni" as a readable HTML page
  kStationPage,    // "/Stanice": the station list as a readable HTML page
  kOpenApi,        // "/openapi.json": the description of the answers for programs
  kAnswerSchema,   // "/kavolsek-answer.schema.json": the answers' JSON Schema
};
// Whether the path searches connections (and so reads the search's parameters); see the path
// table (server/path_table.h) for what else each path is.
bool SearchesConnections(RequestPath target);

// The form of an answer: XML (and HTML for the pages) in Windows-1250 as always, or, for a client
// that prefers it (PrefersJson), JSON in UTF-8 for the station list, the connections, what
// timetable is served and errors. The readable pages ("/Spojeni", "/Stanice") are HTML for any
// client: their requests always have kXml, so their errors and refusals stay as for a browser.
enum class AnswerFormat { kXml, kJson };

// The kind of fault that an error answer names; JSON answers carry it as a code that stays the
// same whatever the text says (ErrorCode).
enum class RequestError {
  kNone,
  kBadMethod,         // not GET
  kBadProtocol,       // not HTTP/...
  kUnknownPath,
  kUnknownParameter,  // a parameter name that /NajdiSpojeni does not know
  kMissingParameter,  // no odkud or no kam
  kUnknownStation,    // odkud, kam or pres names no station
  kBadValue,          // odjezd or datum that cannot be read
  kOutOfRange,        // odjezd, spojeni or prestupy out of range
  kDateOutOfRange,    // a date that the timetable does not cover
};
// "bad-method", "bad-protocol", "unknown-path", "unknown-parameter", "missing-parameter",
// "unknown-station", "bad-value", "out-of-range", "date-out-of-range"; "" for kNone.
std::string_view ErrorCode(RequestError error);
// The code of the answer refused for want of room (RefuseRequest).
inline constexpr char kBusyCode[] = "busy";

// One request line, split and tested. `errorLog` is empty when the request is sound; otherwise
// it is the error text for the log and `errorWire` the same text as sent inside "<Chyba>" (the
// parts taken from the request escaped), `error` its kind and `errorParameter` the parameter it
// names, if any. The station indexes are set for a sound search.
struct ParsedRequest {
  RequestPath target = RequestPath::kUnknown;
  AnswerFormat format = AnswerFormat::kXml;
  std::string path;
  std::string protocol;
  std::string errorLog;
  std::string errorWire;
  RequestError error = RequestError::kNone;
  std::string errorParameter;
  std::string errorValue;  // the request's own text the fault is about ("Nikde"), if any
  std::string fromName, toName, viaName;  // as received, decoded
  // The search asked for: its departure the default one (or, for a dated timetable, now there)
  // unless the request names one, its date today there unless the request names one.
  ConnectionQuery query;
  int connections = 5;
  // Whether a JSON answer (or refusal) carries kAllowAnyOrigin: the server's setting, not the
  // request's (ServerParams::allowAnyOrigin).
  bool allowAnyOrigin = true;
};
// `accept` is the request's Accept header (CRequestHead::Accept), which sets the format.
ParsedRequest ParseRequest(const std::string& requestLine, const CTimetable& timetable,
                           int defaultDeparture, std::string_view accept = {});
// The minute of the day now, in local time: the departure of a search that names none.
int CurrentMinuteOfDay();

// Bodies that stay the same while the server runs, built once after the timetable has loaded
// (PrepareBodies) and sent by every answer that needs them.
struct PreparedBodies {
  std::shared_ptr<const CPreparedBody> stationList;
  std::shared_ptr<const CPreparedBody> stationListJson;
  std::shared_ptr<const CPreparedBody> stationPage;
  std::shared_ptr<const CPreparedBody> timetableInfo;
  std::shared_ptr<const CPreparedBody> timetableInfoJson;
};
PreparedBodies PrepareBodies(const CTimetable& timetable, const TimetableOrigin& origin = {});

// Whether the answer to this request is ready in memory, needing neither a search nor a file:
// the station list (XML, JSON or HTML), what timetable is served, or an error answer.
bool AnswersFromMemory(const ParsedRequest& request);

// Answers one request, parsed from its request line against `timetable`: logs what it does and
// sends the status line, header and body through `channel`. Reads `timetable` only. Without
// `prepared` every body is built for the request.
void AnswerRequest(const ParsedRequest& request, CChannel& channel, const CTimetable& timetable,
                   CStatusTarget& status, int connectionNumber, const PreparedBodies* prepared = nullptr);

// Answers a request that the server has no room for now: "503 Service Unavailable" with a
// Retry-After header and a short Czech text (as plain text, or as a JSON error with the code
// "busy", with kAllowAnyOrigin when `allowAnyOrigin`), logged as "%d - Server je přetížen,
// požadavek odmítnut.".
void RefuseRequest(CChannel& channel, CStatusTarget& status, int connectionNumber,
                   AnswerFormat format = AnswerFormat::kXml, bool allowAnyOrigin = true);

// The body of a JSON error answer: {"chyba": {"kod": ..., "parametr": ..., "text": ...}}, the
// parameter only when `parameter` is not empty, `text` (Windows-1250) converted to UTF-8.
std::string JsonError(std::string_view code, std::string_view parameter, std::string_view text);
// The seconds a refused client is asked to wait before it tries again.
inline constexpr int kRetryAfterSeconds = 5;

// One connection's whole course once its request head has been read and parsed: "%d - Navázáno
// spojení.", NotifyBusy, the answer, then `answered` when given (it hands the answer over to the
// socket), "%d - Ukončeno spojení [%d ms]." counted from `opened`, NotifyIdle. Once NotifyBusy
// was called, the end line and NotifyIdle follow whatever fails: an exception while the answer
// is made is logged as "%d - Chyba při obsluze spojení: %s" and the answer is not handed over.
void ServeConnection(const ParsedRequest& request, CChannel& channel, const CTimetable& timetable,
                     CStatusTarget& status, int connectionNumber,
                     std::chrono::steady_clock::time_point opened,
                     const std::function<void()>& answered = nullptr,
                     const PreparedBodies* prepared = nullptr);

// The request path without a socket: `requestBytes` as they would arrive, then the end of the
// connection. For fuzzers and tests.
void ServeRequestBytes(std::string_view requestBytes, CChannel& channel, const CTimetable& timetable,
                       CStatusTarget& status, int connectionNumber);
