// UTF-8 <-> UTF-16 and the "\\?\" path form for the Win32 layer.
#include "platform/win32_text.h"

#include <windows.h>

#include <vector>

#include "platform/utf8.h"

namespace plat::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one sequence at in[i]. Returns its length (0: not UTF-8) and the code point.
// allowSurrogates: a surrogate encoded on its own counts as a code point.
size_t decodeOne(std::string_view in, size_t i, bool allowSurrogates, char32_t& cp) {
    const auto c0 = static_cast<unsigned char>(in[i]);
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    size_t length;
    char32_t min;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        length = 2;
        cp = c0 & 0x1F;
        min = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        length = 3;
        cp = c0 & 0x0F;
        min = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        length = 4;
        cp = c0 & 0x07;
        min = 0x10000;
    } else {
        return 0;  // a continuation byte, C0/C1 (overlong by design) or F5 and above
    }
    if (in.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(in[i + k]);
        if (!isContinuation(c)) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF && !allowSurrogates) return 0;
    return length;
}

void appendWide(std::wstring& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(cp));
    }
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A bare device name ("NUL", "CON", "COM1", ...): the device, as "/E=NUL" has always
// meant, not a file of that name in the current folder.
bool isDeviceName(const std::wstring& path) {
    // Every path is asked; only names of three or four characters can be a device.
    if (path.size() != 3 && path.size() != 4) return false;
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* device : kDevices)
        if (CompareStringOrdinal(path.c_str(), -1, device, -1, TRUE) == CSTR_EQUAL) return true;
    if (path.size() == 4 && path[3] >= L'1' && path[3] <= L'9') {
        const std::wstring stem = path.substr(0, 3);
        return CompareStringOrdinal(stem.c_str(), -1, L"COM", -1, TRUE) == CSTR_EQUAL ||
               CompareStringOrdinal(stem.c_str(), -1, L"LPT", -1, TRUE) == CSTR_EQUAL;
    }
    return false;
}

// The current folder, or the current folder of one drive ("C:"), as the system keeps it.
std::wstring currentFolderOf(const wchar_t* drive) {
    if (drive == nullptr) {
        DWORD need = GetCurrentDirectoryW(0, nullptr);
        if (need == 0) return {};
        std::wstring folder(need, L'\0');
        DWORD got = GetCurrentDirectoryW(need, folder.data());
        if (got == 0 || got >= need) return {};
        folder.resize(got);
        return folder;
    }
    DWORD need = GetFullPathNameW(drive, 0, nullptr, nullptr);
    if (need == 0) return {};
    std::wstring folder(need, L'\0');
    DWORD got = GetFullPathNameW(drive, need, folder.data(), nullptr);
    if (got == 0 || got >= need) return {};
    folder.resize(got);
    return folder;
}

// Appends the components of rest to root (which ends in a backslash), resolving "."
// and ".."; ".." never climbs above the root.
std::wstring joinNormalised(std::wstring root, std::wstring_view rest) {
    const size_t rootLength = root.size();
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSeparator(rest[i])) ++i;
        size_t end = i;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        std::wstring_view part = rest.substr(i, end - i);
        i = end;
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            if (root.size() > rootLength) {
                root.pop_back();  // the separator behind the last component
                size_t cut = root.find_last_of(L'\\');
                root.resize(cut == std::wstring::npos || cut + 1 < rootLength ? rootLength
                                                                               : cut + 1);
            }
            continue;
        }
        root.append(part);
        root.push_back(L'\\');
    }
    // The root keeps its backslash ("\\?\C:\" is the drive, "\\?\C:" the volume).
    if (root.size() > rootLength) root.pop_back();
    return root;
}

}  // namespace

bool utf8ToWide(std::string_view in, std::wstring& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        char32_t cp;
        size_t n = decodeOne(in, i, true, cp);
        if (n == 0) {
            out.clear();
            return false;
        }
        appendWide(out, cp);
        i += n;
    }
    return true;
}

std::wstring utf8ToWide(std::string_view in) {
    std::wstring out;
    utf8ToWide(in, out);
    return out;
}

std::wstring utf8ToWideLenient(std::string_view in) {
    std::wstring out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        char32_t cp;
        size_t n = decodeOne(in, i, true, cp);
        if (n == 0) {
            cp = kReplacement;
            n = 1;
        }
        appendWide(out, cp);
        i += n;
    }
    return out;
}

std::string wideToUtf8(std::wstring_view in) {
    std::string out;
    out.reserve(in.size() * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t unit = static_cast<char16_t>(in[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < in.size()) {
            char32_t low = static_cast<char16_t>(in[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, unit);  // an unpaired surrogate stays what it was
    }
    return out;
}

bool isUtf8(std::string_view in) {
    for (size_t i = 0; i < in.size();) {
        char32_t cp;
        size_t n = decodeOne(in, i, false, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::wstring extendedPath(std::wstring path) {
    if (path.empty()) return {};
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
        (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3]))
        return path;  // already the system's own form
    if (isDeviceName(path)) return L"\\\\.\\" + path;

    // "\\server\share\..."
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        size_t i = 2;
        std::wstring root = L"\\\\?\\UNC\\";
        for (int part = 0; part < 2; ++part) {
            while (i < path.size() && isSeparator(path[i])) ++i;
            size_t end = i;
            while (end < path.size() && !isSeparator(path[end])) ++end;
            if (end == i) return {};  // no server or no share
            root.append(path, i, end - i);
            root.push_back(L'\\');
            i = end;
        }
        return joinNormalised(std::move(root), std::wstring_view(path).substr(i));
    }
    // "C:\..."
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && isSeparator(path[2])) {
        std::wstring root = L"\\\\?\\";
        root.push_back(path[0]);
        root.append(L":\\");
        return joinNormalised(std::move(root), std::wstring_view(path).substr(3));
    }
    // "C:name" and "C:": relative to that drive's current folder.
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == L':') {
        const wchar_t drive[3] = {path[0], L':', L'\0'};
        std::wstring base = currentFolderOf(drive);
        if (base.empty() || (base.size() >= 2 && base[1] == L':' && base.size() < 3))
            return {};
        return extendedPath(base + L'\\' + path.substr(2));
    }
    std::wstring base = currentFolderOf(nullptr);
    if (base.empty()) return {};
    // "\name": relative to the current drive's root (or share).
    if (isSeparator(path[0])) {
        if (base.size() >= 2 && isDriveLetter(base[0]) && base[1] == L':')
            return extendedPath(base.substr(0, 2) + path);
        std::wstring shareRoot = extendedPath(base);
        // "\\?\UNC\server\share" is 4 components deep; keep those.
        size_t cut = 8;
        for (int part = 0; part < 2 && cut != std::wstring::npos; ++part)
            cut = shareRoot.find(L'\\', cut + (part == 0 ? 0 : 1));
        std::wstring root = cut == std::wstring::npos ? shareRoot + L'\\'
                                                      : shareRoot.substr(0, cut + 1);
        return joinNormalised(std::move(root), path);
    }
    if (isSeparator(base.back())) base.pop_back();
    return extendedPath(base + L'\\' + path);
}

std::wstring extendedPath(std::string_view utf8Path) {
    std::wstring wide;
    if (!utf8ToWide(utf8Path, wide)) return {};
    return extendedPath(std::move(wide));
}

}  // namespace plat::text

namespace plat {

std::string typedPath(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !text::utf8ToWide(path, wide)) return path;
    if (wide.size() >= 4 && text::isSeparator(wide[0]) && text::isSeparator(wide[1]) &&
        (wide[2] == L'?' || wide[2] == L'.') && text::isSeparator(wide[3]))
        return path;
    // "E:" as a target means the disk, not whatever folder was last current on it.
    if (wide.size() == 2 && text::isDriveLetter(wide[0]) && wide[1] == L':') wide.push_back(L'\\');
    DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return path;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return path;
    full.resize(got);
    // The root ("C:\", "\\server\share\") stays; every name behind it loses its trailing
    // dots and blanks, and a name of nothing else goes.
    size_t rootEnd = 0;
    if (full.size() >= 3 && full[1] == L':' && text::isSeparator(full[2])) {
        rootEnd = 3;
    } else if (full.size() >= 2 && text::isSeparator(full[0]) && text::isSeparator(full[1])) {
        rootEnd = 2;
        for (int part = 0; part < 2 && rootEnd < full.size(); ++part) {
            size_t cut = full.find_first_of(L"\\/", rootEnd);
            rootEnd = cut == std::wstring::npos ? full.size() : cut + 1;
        }
    } else {
        return text::wideToUtf8(full);
    }
    std::wstring result = full.substr(0, rootEnd);
    for (size_t i = rootEnd; i < full.size();) {
        size_t end = full.find_first_of(L"\\/", i);
        if (end == std::wstring::npos) end = full.size();
        std::wstring name = full.substr(i, end - i);
        while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
        if (!name.empty()) {
            if (!text::isSeparator(result.back())) result.push_back(L'\\');
            result += name;
        }
        i = end + 1;
    }
    return text::wideToUtf8(result);
}

std::string nameKey(const std::string& name) {
    std::wstring wide = text::utf8ToWideLenient(name);
    std::wstring upper(wide.size(), L'\0');
    const int length = static_cast<int>(wide.size());
    if (length > 0 && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length,
                                    upper.data(), length, nullptr, nullptr, 0) == length)
        wide.swap(upper);
    // The units themselves: a lone surrogate stays apart from every other one.
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

}  // namespace plat
