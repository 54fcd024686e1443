// server/path_table.cpp
#include "server/path_table.h"

#include <memory>
#include <string>
#include <utility>

#include "search/write_connections.h"
#include "search/write_connections_json.h"
#include "server/api_documents.h"
#include "server/html_answers.h"
#include "server/page_writers.h"
#include "server/response_head.h"
#include "server/texts.h"

namespace {

using namespace server_texts;

// A log line starts with the connection number directly followed by the text, with no space added
// here.
std::string Numbered(int connectionNumber, std::string_view text) {
  return std::to_string(connectionNumber).append(text);
}

// A body prepared at load, else made for this request.
template <typename Make>
std::shared_ptr<const CPreparedBody> PreparedOr(const AnswerContext& context,
                                                std::shared_ptr<const CPreparedBody> PreparedBodies::*body,
                                                Make make) {
  // The pointer to member picks which prepared body to use. make() runs only when there are no
  // prepared bodies or that one is empty, building the body anew for this request alone.
  return context.prepared != nullptr && context.prepared->*body ? context.prepared->*body : make();
}

bool WantsJson(const AnswerContext& context) { return context.request.format == AnswerFormat::kJson; }

// Whether the JSON header allows any origin follows the request's own flag.
std::string JsonOk(const AnswerContext& context) { return JsonHeader(" 200 OK", context.request.allowAnyOrigin); }

void SendPrepared(const AnswerContext& context, std::string_view header, std::shared_ptr<const CPreparedBody> body) {
  // The head carries the length of the prepared body's wire bytes, so the length it announces
  // matches what SendPrepared sends.
  SendHead(context.channel, context.request.protocol, header, body->WireBytes().size());
  context.channel.SendPrepared(std::move(body));
}

void SendOwned(const AnswerContext& context, std::string_view header, std::string body) {
  // The length is taken before the body is moved into the channel; after the move, body can no
  // longer be measured.
  SendHead(context.channel, context.request.protocol, header, WireLength(body));
  context.channel.SendOwned(std::move(body));
}

void AnswerMainPage(const AnswerContext& context) {
  context.status.NotifyLog(Numbered(context.connectionNumber, kMainPage));
  // MainPage reads the page file again on each request, so a changed file is served without a
  // restart.
  SendOwned(context, kHtmlHeader, MainPage());
}

void AnswerStationList(const AnswerContext& context) {
  context.status.NotifyLog(Numbered(context.connectionNumber, kStationList));
  const CTimetable& timetable = context.timetable;
  // JSON and XML each have their own prepared body, chosen by the request's format.
  if (WantsJson(context)) {
    SendPrepared(context, JsonOk(context), PreparedOr(context, &PreparedBodies::stationListJson,
                                                  [&] { return PrepareStationListJson(timetable); }));
  } else {
    SendPrepared(context, kXmlHeader, PreparedOr(context, &PreparedBodies::stationList,
                                                 [&] { return PrepareStationList(timetable); }));
  }
}

void AnswerStationPage(const AnswerContext& context) {
  context.status.NotifyLog(Numbered(context.connectionNumber, kStationList));
  const CTimetable& timetable = context.timetable;
  SendPrepared(context, kHtmlPageHeader, PreparedOr(context, &PreparedBodies::stationPage,
                                                    [&] { return PrepareStationPage(timetable); }));
}

void AnswerTimetableInfo(const AnswerContext& context) {
  context.status.NotifyLog(Numbered(context.connectionNumber, kTimetableInfoSent));
  const CTimetable& timetable = context.timetable;
  if (WantsJson(context)) {
    SendPrepared(context, JsonOk(context), PreparedOr(context, &PreparedBodies::timetableInfoJson,
                                                  [&] { return PrepareTimetableInfoJson(timetable, {}); }));
  } else {
    SendPrepared(context, kXmlHeader, PreparedOr(context, &PreparedBodies::timetableInfo,
                                                 [&] { return PrepareTimetableInfo(timetable, {}); }));
  }
}

// The description for programs and the schema it points to: JSON whatever the client asked for.
void AnswerApiDocument(const AnswerContext& context, std::string_view document) {
  context.status.NotifyLog(Numbered(context.connectionNumber, kApiDescriptionSent));
  // The document is copied into an owned string for the channel, and it is sent as JSON whatever
  // format was asked.
  SendOwned(context, JsonOk(context), std::string(document));
}

void AnswerOpenApi(const AnswerContext& context) { AnswerApiDocument(context, OpenApiDescription()); }
void AnswerSchemaDocument(const AnswerContext& context) { AnswerApiDocument(context, AnswerSchema()); }

void LogSearch(const AnswerContext& context) {
  const ParsedRequest& request = context.request;
  // The station names are logged as the request gave them.
  context.status.NotifyLog(Numbered(context.connectionNumber, kSearch) + request.fromName + kSearchTo +
                           request.toName + ".");
}

void AnswerSearch(const AnswerContext& context) {
  LogSearch(context);
  const ParsedRequest& request = context.request;
  const ConnectionQuery& query = request.query;
  if (WantsJson(context)) {
    // request.connections sets how many connections are written; JSON and XML differ only in the
    // writer and the header.
    SendOwned(context, JsonOk(context), WriteConnectionsJson(context.timetable, query, request.connections));
  } else {
    SendOwned(context, kXmlHeader, WriteConnections(context.timetable, query, request.connections));
  }
}

void AnswerSearchPage(const AnswerContext& context) {
  LogSearch(context);
  // HtmlSearchPage builds the whole page for this request; nothing is prepared for it in advance.
  SendOwned(context, kHtmlPageHeader, HtmlSearchPage(context.timetable, context.request));
}

// The paths answered. The readable pages are HTML for any client, their errors and refusals too.
constexpr PathRow kPathTable[] = {
    // path             target                        answer               query  json   html errors  memory
    {"/",             RequestPath::kMainPage,      AnswerMainPage,      false, true,  false, false},
    {"/SeznamStanic", RequestPath::kStationList,   AnswerStationList,   false, true,  false, true},
    {"/NajdiSpojeni", RequestPath::kSearch,        AnswerSearch,        true,  true,  false, false},
    {"/JizdniRad",    RequestPath::kTimetableInfo, AnswerTimetableInfo, false, true,  false, true},
    {"/Spojeni",      RequestPath::kSearchPage,    AnswerSearchPage,    true,  false, true,  false},
    {"/Stanice",      RequestPath::kStationPage,   AnswerStationPage,   false, false, false, true},
    {"/openapi.json", RequestPath::kOpenApi,       AnswerOpenApi,       false, true,  false, true},
    {"/kavolsek-answer.schema.json", RequestPath::kAnswerSchema, AnswerSchemaDocument, false, true, false, true},
};

}  // namespace

// A linear scan for an exact, case-sensitive match; an unknown path gives nullptr.
const PathRow* FindPathRow(std::string_view path) {
  for (const PathRow& row : kPathTable) {
    if (row.path == path) return &row;
  }
  return nullptr;
}

// The first row with this target, or nullptr when no row has it.
const PathRow* PathRowOf(RequestPath target) {
  for (const PathRow& row : kPathTable) {
    if (row.target == target) return &row;
  }
  return nullptr;
}

// This is true only for rows whose query column is set, "/NajdiSpojeni" and "/Spojeni"; WorkCost
// relies on it, so only these can be long work. A target with no row gives false.
bool SearchesConnections(RequestPath target) {
  const PathRow* row = PathRowOf(target);
  return row != nullptr && row->takesQuery;
}
