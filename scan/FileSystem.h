#pragma once
// The file functions the scan uses, for the running Windows family. On NT
// the wide-character functions are used, so that a file whose name the ANSI
// code page cannot express is still found, tested and removed; the scan then
// holds its paths as UTF-8. On the 9x family, which has only the 8-bit
// functions, paths are ANSI. Text for the user (status line, result lines,
// registry comparisons) is always ANSI, with '?' for what it cannot show.
// On 64-bit Windows each call sees the folders under their real names
// (System32 the 64-bit one, SysWOW64 the 32-bit one): the redirection is off
// for the call alone.

#include <windows.h>

#include <cstdint>
#include <string>

struct FoundEntry {
    std::string Name;
    DWORD Attributes = 0;
    uint64_t Size = 0;
};

class FileSystem {
public:
    // Wide functions on the NT family, 8-bit ones elsewhere.
    FileSystem();
    explicit FileSystem(bool wide) : wide_(wide) {}

    bool Wide() const { return wide_; }

    // A scan path as ANSI text for the user.
    std::string Display(const std::string& path) const;
    // An ANSI path from the system (a process image, a system folder) as a
    // scan path.
    std::string FromAnsi(const std::string& ansi) const;

    // INVALID_HANDLE_VALUE when nothing matches; close with FindClose.
    HANDLE FindFirst(const std::string& pattern, FoundEntry& entry) const;
    bool FindNext(HANDLE find, FoundEntry& entry) const;

    // Read-only, others may go on reading and writing the file.
    HANDLE OpenForReading(const std::string& path) const;
    DWORD Attributes(const std::string& path) const;
    bool SetAttributes(const std::string& path, DWORD attributes) const;
    bool Delete(const std::string& path) const;
    bool Move(const std::string& from, const std::string& to) const;
    // Asks NT to delete the file at its next start. False on the 9x family,
    // which has no such request.
    bool DeleteAtRestart(const std::string& path) const;

private:
    std::wstring Widen(const std::string& path) const;

    bool wide_;
};
