// What the terminal shows of a row's record: the report as the window lists it, then a short
// table of its phases; or its line of JSON.
#pragma once

#include <string>

#include "history/history_record.h"
#include "wording/language.h"

namespace cli {

// The report's fifteen lines (the row number the record ran in), then the drive, the settings and
// a table of the phases that ran (MiB/s), each line ended with LF. decimalSeparator: the report
// lines' own, as the window's locale gives it. withId: and the record's ID, for a record the
// history keeps.
std::string RowText(const history::HistoryRecord& record, char decimalSeparator, bool withId,
                    wording::Language language);

// The record's line in the history's own form, with its LF.
std::string RowJson(const history::HistoryRecord& record);

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG), as the window uses it
// for the report lines; '.' where the locale is unknown. The process's locale is left as it is.
char LocaleDecimalSeparator();

// A record's host, as the tables show it: its name, or "-" for a record that names none.
std::string HostText(const std::string& host);

}  // namespace cli
