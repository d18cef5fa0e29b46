// The text of a source list file ("/L="), as Windows programs write it: Notepad in any of
// its encodings, PowerShell, Explorer's "Copy as path".
#pragma once

#include <string>
#include <vector>

// The largest list file read: a hundred sources of 599 characters fit many times over.
inline constexpr size_t kMaxListFileBytes = 4 * 1024 * 1024;

// Splits the file's bytes into lines of UTF-8: UTF-8 with or without a byte-order mark,
// UTF-16LE and UTF-16BE with one; a line that is not UTF-8 is read in the ANSI code page
// (Windows; POSIX takes the bytes as they are). Line ends are LF or CR LF. False when the
// bytes are no such text: UTF-16 without its mark, a cut or broken UTF-16 text, a zero
// character.
bool listFileLines(const std::string& bytes, std::vector<std::string>& lines);

// The path a line names: blanks and tabs at either end are no part of it, and a path in
// double quotes is the path inside them. Empty for an empty line.
std::string listLinePath(const std::string& line);
