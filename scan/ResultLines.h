#pragma once
// The lines a detection leaves in the result list. Path and detection name
// stand five blanks apart.

#include <optional>
#include <string>

enum class Outcome {
    Removed,
    UnableToRemove,
    Renamed,
    RenameFailed,
    LeftBySetting,
    // The encoded-mail detector words its own two lines differently.
    MailLeftBySetting,
    MailRemoveFailed,
};

std::string ResultLineText(Outcome outcome, const std::string& path, const std::string& detectionName);

// A registry value that started the trojan was deleted.
std::string RegistryLineText(const std::string& detectionName);
// The same value found by a scan that only reports.
std::string RegistryReportLineText(const std::string& detectionName);

// Stands before the removal line of a process image that was ended.
constexpr const char* SystemMemoryLine = "System Memory    W32/Quol.Trojan  removed";

// The name an infected file is renamed to: the first character after the
// dot of its file name becomes 'V' (setup.exe becomes setup.Vxe). In a
// UTF-8 path that character may take several bytes. Null when the file name
// has no dot with something after it.
std::optional<std::string> RenamedPath(const std::string& path, bool utf8);
