/*
 * Writes and reads the list of sources an archive folder holds, as one tab-separated line per
 * source under a fixed header, and uses that list to decide whether this run may count or remove
 * the folder. sourcesLine and parseSourcesLine escape and restore the three fields.
 * writeSourcesFile puts the header and all lines into a new file in the held folder, and removes
 * the file again when any step fails. readSourcesFile accepts a file only with the exact header,
 * at least one line and every line parsing. ofOtherSources combines that reading with
 * sourceNotBackedUp.
 */
#include "archive/sourcesfile.h"

#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "proof/checksumindex.h"

namespace {

// Tells a reader what the file is; a line that starts with it is no source.
constexpr const char* kHeader = "# vaultix: Quellen dieses Archivordners (Unterordner, Pfad, eingegeben)\n";

// Escapes only the four characters that would split a field or a line, so "a\tb%" becomes
// "a%09b%25". The '%' is escaped too, so that unescape can tell a code from plain text.
void appendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '\t': out += "%09"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            case '%': out += "%25"; break;
            default: out += c;
        }
    }
}

// A '%' followed by anything but the four codes fails the field instead of passing through. This
// includes a '%' within the last two characters, where substr returns fewer than two.
bool unescape(const std::string& field, std::string& out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        const std::string code = field.substr(i + 1, 2);
        if (code == "09") out += '\t';
        else if (code == "0A") out += '\n';
        else if (code == "0D") out += '\r';
        else if (code == "25") out += '%';
        else return false;
        // Skips the two code characters; the loop's ++i then steps past the second.
        i += 2;
    }
    return true;
}

}  // namespace

std::string sourcesLine(const HeldSource& source) {
    std::string line;
    appendEscaped(line, source.subfolder);
    line += '\t';
    appendEscaped(line, source.path);
    line += '\t';
    appendEscaped(line, source.typed);
    line += '\n';
    return line;
}

// A line needs exactly two tabs, since more or fewer reject it. A line that parses is still
// refused when its path field is empty.
bool parseSourcesLine(const std::string& line, HeldSource& source) {
    const size_t first = line.find('\t');
    if (first == std::string::npos) return false;
    const size_t second = line.find('\t', first + 1);
    if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos)
        return false;
    return unescape(line.substr(0, first), source.subfolder) &&
           unescape(line.substr(first + 1, second - first - 1), source.path) &&
           unescape(line.substr(second + 1), source.typed) && !source.path.empty();
}

bool writeSourcesFile(plat::HeldFolder folder, const std::vector<HeldSource>& sources) {
    std::string text = kHeader;
    for (const HeldSource& source : sources) text += sourcesLine(source);
    plat::NewFile made;
    plat::File file = plat::createFileIn(folder, kSourcesFileName, made);
    if (!file) return false;
    bool ok = plat::writeFile(file, text.data(), text.size()) && plat::flushCompletedFile(file);
    // A file system that writes late may report a full disk only at the close.
    ok = file.close() && ok;
    // A list that was not completely written and closed is not left in the folder.
    if (!ok) plat::removeFileEntryIn(folder, kSourcesFileName);
    return ok;
}

SourcesFile readSourcesFile(const std::string& folder, std::vector<HeldSource>& sources) {
    sources.clear();
    const std::string path = joinPath(folder, kSourcesFileName);
    plat::FindData found;
    if (!plat::findExact(path.c_str(), found)) return SourcesFile::Missing;
    // Opened as a plain file, never through a link: the target is open to others.
    ChecksumLines lines(path);
    if (!lines.isOpen()) return SourcesFile::Unreadable;
    std::string line;
    bool header = true;
    while (lines.next(line)) {
        if (header) {
            header = false;
            // The first line must match the header exactly. Any other text, or the header with a
            // trailing '\r', makes the whole file Unreadable.
            if (line + '\n' == kHeader) continue;
            return SourcesFile::Unreadable;
        }
        // Lets data lines ending in CRLF parse like LF lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        HeldSource source;
        if (!parseSourcesLine(line, source)) return SourcesFile::Unreadable;
        sources.push_back(std::move(source));
    }
    // If header is still true, the file had no lines at all. A header with no source lines is also
    // Unreadable.
    if (lines.failed() || header || sources.empty()) return SourcesFile::Unreadable;
    return SourcesFile::Read;
}

bool sameSourcePath(const std::string& a, const std::string& b) {
    // On Windows the paths compare by their name keys; elsewhere they compare byte for byte.
    return plat::kIsWindows ? plat::nameKey(a) == plat::nameKey(b) : a == b;
}

const HeldSource* findSource(const std::vector<HeldSource>& sources, const std::string& path) {
    for (const HeldSource& source : sources)
        if (sameSourcePath(source.path, path)) return &source;
    return nullptr;
}

// Checks every held source against all run sources and returns the first one with no match. An
// empty held list gives nullptr.
const HeldSource* sourceNotBackedUp(const std::vector<HeldSource>& held,
                                    const std::vector<std::string>& runSources) {
    for (const HeldSource& source : held) {
        bool backedUp = false;
        for (const std::string& path : runSources)
            if (sameSourcePath(source.path, path)) backedUp = true;
        if (!backedUp) return &source;
    }
    return nullptr;
}

bool ofOtherSources(const std::string& folder, const std::vector<std::string>& runSources,
                    Report* report) {
    std::vector<HeldSource> held;
    // Missing returns false, so the folder is judged as before. Unreadable falls through to the
    // failure line and returns true.
    switch (readSourcesFile(folder, held)) {
        case SourcesFile::Missing: return false;
        case SourcesFile::Read: {
            const HeldSource* other = sourceNotBackedUp(held, runSources);
            if (other == nullptr) return false;
            if (report != nullptr)
                report->bothLines(formatText(
                    "Archivordner %s ... bleibt (enthaelt %s, das dieser Lauf nicht sichert)\n",
                    folder.c_str(), other->path.c_str()));
            return true;
        }
        case SourcesFile::Unreadable: break;
    }
    if (report != nullptr)
        report->failureLines(formatText("Archivordner %s ... FEHLER (Liste der Quellpfade nicht "
                                        "lesbar, wird nicht beruecksichtigt)\n",
                                        folder.c_str()));
    return true;
}
