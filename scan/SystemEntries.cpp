/*
 * Cleans up what a detection leaves outside the infected file. CleanSystemEntries first runs the
 * encoded-mail detector on the hosts file. It then deletes, under HKEY_LOCAL_MACHINE in each
 * registry view, the value named by LastRemovedValue, and every Run or RunServices value that
 * starts InfectedPath. Because the named-value pass comes first, a name that CleanAutostartByImage
 * writes to LastRemovedValue is used on the next call. Hits and removals each put a line in the
 * result list.
 */
#include "scan/SystemEntries.h"

#include <optional>
#include <vector>

#include "engine/EncodedMail.h"
#include "scan/Disinfection.h"
#include "scan/FileByteSource.h"
#include "scan/RemovalRecord.h"
#include "scan/ResultLines.h"
#include "system/AutostartMatch.h"
#include "system/Registry.h"
#include "system/UniqueHandle.h"
#include "system/WindowsVersion.h"

namespace {

constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* RunServicesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
constexpr const char* FamilyName = "W32/Quol.Trojan";
// Value names are at most this long.
constexpr DWORD MaxValueName = 16383;
constexpr DWORD ExpandedBufferLength = 261;

std::optional<std::string> Expanded(const std::string& text)
{
    char expanded[ExpandedBufferLength];
    // The call returns the length it needs, the NUL included: 0 means failure, and anything above
    // the buffer size means the expansion needs more than 260 characters, so no text is returned.
    const DWORD length = ExpandEnvironmentStringsA(text.c_str(), expanded, sizeof expanded);
    if (length == 0 || length > sizeof expanded)
        return std::nullopt;
    return std::string(expanded);
}

void ActOnMail(ScanSession& session, const std::string& path, const std::string& detectionName)
{
    // ActionRemoveToo is handled as a removal, and any other UserAction value writes nothing.
    switch (session.UserAction) {
    case ActionRemove:
    case ActionRemoveToo: {
        // KeepBeforeRemoval runs before the delete, and its result goes to RecordRemoval along
        // with whether the delete succeeded.
        const unsigned kept = KeepBeforeRemoval(session, path);
        const bool deleted = session.Files.Delete(path);
        RecordRemoval(session, kept, deleted ? RemovalState::Removed : RemovalState::Failed);
        if (deleted) {
            // The uninstall cleanup and the removal count happen only after a successful delete.
            RemoveUninstallArtifact(session);
            ++session.Statistics.FilesRemoved;
            SendResultLine(session, ResultLineText(Outcome::Removed, session.Files.Display(path), detectionName));
        } else {
            SendResultLine(session,
                           ResultLineText(Outcome::MailRemoveFailed, session.Files.Display(path), detectionName));
        }
        break;
    }
    case ActionRename:
        RenameInfectedFile(session, path, detectionName);
        break;
    case ActionLeave:
        SendResultLine(session,
                       ResultLineText(Outcome::MailLeftBySetting, session.Files.Display(path), detectionName));
        break;
    default:
        break;
    }
}

} // namespace

std::string HostsFilePath()
{
    char folder[MAX_PATH];
    switch (GetOsFamily()) {
    case OsFamilyNT: {
        const UINT length = GetSystemDirectoryA(folder, sizeof folder);
        // A length at or above the buffer size is the size the path would need, so the result is
        // empty, as it is on failure.
        return length == 0 || length >= sizeof folder ? std::string() : std::string(folder) + "\\drivers\\etc\\hosts";
    }
    case OsFamily9x: {
        const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
        return length == 0 || length >= sizeof folder ? std::string() : std::string(folder) + "\\hosts";
    }
    default:
        return std::string();
    }
}

int MatchEncodedMail(ScanSession& session, const std::string&, const std::string& path)
{
    const MailSignatureRecord& record = MailRecord();
    {
        // The block ends the reader and the file before ActOnMail acts on the same path.
        FileByteSource file;
        if (!file.Open(session.Files, path))
            return 0;
        ByteReader reader(file);
        if (!MatchesEncodedMail(reader, record))
            return 0;
    }
    // Every hit is counted as infected, whatever the action; FilesScanned is not touched here.
    ++session.Statistics.FilesInfected;
    ActOnMail(session, path, record.name);
    return 1;
}

void CleanAutostartByImage(ScanSession& session, HKEY root, const std::string& subKey,
                           const RegistryViewAccess& view)
{
    HKEY opened = nullptr;
    // view.Access is added to KEY_READ to pick the registry view; a key that cannot be opened ends
    // the pass silently.
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view.Access, &opened) != ERROR_SUCCESS)
        return;
    const RegistryKey key(opened);
    DWORD valueCount = 0;
    // valueCount is read once, so the loop runs over the values present before any deletion.
    if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // An InfectedPath with no '\' ends the pass before any value is read.
    if (session.InfectedPath.find('\\') == std::string::npos)
        return;

    // A deleted value moves the ones after it down by one: the index follows.
    std::vector<char> name(MaxValueName + 1);
    DWORD deleted = 0;
    // For example, with values A, B, C and B deleted at index 1, index 2 reads position 1, which
    // now holds C.
    for (DWORD index = 0; index < valueCount; ++index) {
        // The length is reset on each pass, because RegEnumValueA overwrites it with the length of
        // the name it wrote.
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumValueA(key.Get(), index - deleted, name.data(), &nameLength, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            continue;
        const std::string valueName(name.data(), nameLength);
        const std::optional<std::string> text = ReadRegistryString(root, subKey, valueName, view.Access);
        if (!text)
            continue;
        // Both the raw text and its environment-expanded form are offered to the matcher; the
        // expanded form is null when expansion fails.
        const AutostartMatch match = MatchAutostartValue(*text, Expanded(*text), session.InfectedPath, view.Paths);
        if (match == AutostartMatch::None)
            continue;
        // A full-path match records the name even when the deletion then fails.
        if (match == AutostartMatch::FullPath)
            session.LastRemovedValue = valueName;
        if (RemoveRegistryValue(session, root, subKey, valueName, view.Access)) {
            session.LastRemovedValue = valueName;
            SendResultLine(session, RegistryLineText(FamilyName));
            ++deleted;
        }
    }
}

int CleanSystemEntries(ScanSession& session, const std::string& detectionName)
{
    const std::string hosts = HostsFilePath();
    if (!hosts.empty())
        MatchEncodedMail(session, "W32/Quol.Trojan ", session.Files.FromAnsi(hosts));

    const std::vector<RegistryViewAccess> views = RegistryViews();
    // The same name is tried under Run, RunServices and the uninstall key in every view, with a
    // line for each deletion that succeeds.
    if (!session.LastRemovedValue.empty()) {
        for (const RegistryViewAccess& view : views) {
            for (const char* key : {RunKey, RunServicesKey, UninstallKey}) {
                if (RemoveRegistryValue(session, HKEY_LOCAL_MACHINE, key, session.LastRemovedValue, view.Access))
                    SendResultLine(session, RegistryLineText(detectionName));
            }
        }
    }
    // Both autostart keys are searched in each view, but only when a path is known.
    if (!session.InfectedPath.empty()) {
        for (const RegistryViewAccess& view : views) {
            CleanAutostartByImage(session, HKEY_LOCAL_MACHINE, RunKey, view);
            CleanAutostartByImage(session, HKEY_LOCAL_MACHINE, RunServicesKey, view);
        }
    }
    return 1;
}
