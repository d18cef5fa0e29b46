// The classic scheme: the last backup of every week, month and fiscal year is kept in
// WOCHEN, MONATE and JAHRE.
#pragma once

#include <cstdint>
#include <string>

#include "archive/settings.h"
#include "fs/dirwalker.h"
#include "time/timestamp.h"

class Report;

// The date table of one run, filled by the rotation's second listing.
void resetDateTable();
// listedName: the name as the listing delivered it (POSIX names are case-sensitive). A name
// too long for the table is left out with a FEHLER line.
void collectArchiveDate(const std::string& upperName, const std::string& listedName,
                        Report& report);
int32_t dateTableCount();

// Copies the previous backup into JAHRE, MONATE or WOCHEN when it was the last of its
// fiscal year, month or week. shifted: the run timestamp moved back six hours.
// A copy stopped before it was complete is marked unfinished and is completed by the next
// run instead of counting as done.
void applyClassicScheme(const ArchiveSettings& settings, Report& report, const Timestamp& shifted,
                        DirWalker& walker);
