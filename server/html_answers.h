// server/html_answers.h
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/prepared_body.h"
#include "server/request.h"

class CTimetable;

// The answers for a browser without scripts: whole HTML pages in Windows-1250 (declared in the
// page and in the answer's header), with every text taken from the timetable or the request
// escaped, and a link back to the form. The XML answers stay as they are beside them.

// The content type the pages are sent with.
inline constexpr char kHtmlPageType[] = "text/html; charset=windows-1250";

// The body of "/Spojeni" for a sound search `request`: the connections that "/NajdiSpojeni" lists
// for it, as a table (departure, arrival, travel time, changes, each ride with its line, boarding
// and alighting, and notes; walks; a later day marked "+1 den"), or a sentence that none was found.
std::string HtmlSearchPage(const CTimetable& timetable, const ParsedRequest& request);

// The body of an error answer of "/Spojeni" for `request` (which has one): the fault told in
// Czech with its diacritics, chosen by its kind and parameter, with the request's own text and,
// for a date, the days `timetable` covers; for a station not found, with a pointer to the station
// list. A fault of another kind shows its logged text.
std::string HtmlErrorPage(const ParsedRequest& request, const CTimetable& timetable);

// The fault of `request` (which has one) told in Czech with its diacritics, Windows-1250: the
// words of HtmlErrorPage, with the request's own text escaped for HTML when `markup`, as it came
// otherwise.
std::string FaultWords(const ParsedRequest& request, const CTimetable& timetable, bool markup);

// The body of "/Stanice": every station name in index order, as a list.
std::shared_ptr<const CPreparedBody> PrepareStationPage(const CTimetable& timetable);
