// Which sources an archive folder holds: a small work file at its top, written by the run
// that made it before the folder is declared whole. The rotation counts and removes only
// archive folders whose sources the current run backs up too, so that two jobs into one
// target never remove each other's backups, and a file the run cannot read is taken from
// the newest archive folder that holds its source.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct HeldSource {
    std::string subfolder;  // its place in the archive folder; empty: the folder itself
    std::string path;       // as the run normalised it
    std::string typed;      // as typed on the command line or in a list file
};

// Writes the file at the top of the archive folder the run made and holds, new and never
// through a link. False when it could not be written completely.
bool writeSourcesFile(plat::HeldFolder folder, const std::vector<HeldSource>& sources);

enum class SourcesFile {
    Missing,     // no entry of the name: a folder of an earlier version
    Read,        // sources holds every line
    Unreadable,  // there, but no plain file that could be read to its end in this form
};
SourcesFile readSourcesFile(const std::string& folder, std::vector<HeldSource>& sources);

// The same source folder: normalised paths compared as the system compares names.
bool sameSourcePath(const std::string& a, const std::string& b);
// The entry of sources that names the source path; nullptr where there is none.
const HeldSource* findSource(const std::vector<HeldSource>& sources, const std::string& path);

class Report;
// An archive folder of sources this run does not back up (another job into the same
// target), or whose list cannot be read: it is left as it is, never counted, removed,
// marked or built on by this run. Said where report is given. A folder without a list (of
// an earlier version) is judged as every folder was before.
bool ofOtherSources(const std::string& folder, const std::vector<std::string>& runSources,
                    Report* report);

// One line of the file and back: fields separated by tabs, a tab, line end or '%' in a
// name written as "%09", "%0A", "%0D", "%25", so that any name survives.
std::string sourcesLine(const HeldSource& source);
bool parseSourcesLine(const std::string& line, HeldSource& source);

// The first source an archive folder holds that the run does not back up; nullptr where
// the run backs up every one of them.
const HeldSource* sourceNotBackedUp(const std::vector<HeldSource>& held,
                                    const std::vector<std::string>& runSources);
