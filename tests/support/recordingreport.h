// A report that keeps its lines instead of writing them: what the console would show and
// what the error file would receive, each in one string, in order. The error file's path
// only decides that there is one; nothing is written there.
#pragma once

#include <string>
#include <utility>

#include "fs/report.h"

class RecordingReport : public Report {
public:
    explicit RecordingReport(std::string errorFilePath = std::string(), bool detailed = false)
        : Report(std::move(errorFilePath), detailed) {}
    // Lines still gathered by a batch reach console only once it ends.
    ~RecordingReport() override { flushConsole(); }

    std::string console;
    std::string errorFile;
    // How the error file behaves: written, not writable, or refused (a link in its place).
    enum class ErrorFile { Written, Unwritable, Refused } errorFileState = ErrorFile::Written;
    int errorFileOpenings = 0;

protected:
    void writeConsole(const std::string& text) override { console += text; }
    bool appendToErrorFile(const std::string& text, bool& refused) override {
        ++errorFileOpenings;
        refused = errorFileState == ErrorFile::Refused;
        if (errorFileState != ErrorFile::Written) return false;
        errorFile += text;
        return true;
    }
};
