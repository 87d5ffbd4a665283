/*
 * Removes an infection's registry entries and hosts file from an offline Windows installation,
 * keeping each hive's changes in memory until Finish writes them. BeforeAction runs once per
 * detection: it opens the hives on first use, checks the hosts file, and removes matching
 * autostart, uninstall and service entries from the SOFTWARE, SYSTEM and user hives. Each removal
 * first hands its data to the quarantine, when one is set, and records a pending line tied to its
 * hive. Finish backs up and commits each changed hive, then prints only those lines whose hive
 * still has a handle.
 */
#include "rescue/OfflineCleanup.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/EncodedMail.h"
#include "rescue/HiveHeader.h"
#include "rescue/OfflinePaths.h"
#include "scan/PosixFileSource.h"
#include "scan/ResultLines.h"
#include "system/AutostartMatch.h"

namespace {

// Below the root of the SOFTWARE hive, and of a user's Software key.
constexpr const char* RunKey = "Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* RunServicesKey = "Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* UninstallKey = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
constexpr const char* UserSoftware = "Software\\";
// The detection name put on lines for entries removed by this code's own rules, rather than by the
// detection passed to BeforeAction.
constexpr const char* FamilyName = "W32/Quol.Trojan";
// The values of the Select key that name the control sets Windows uses.
constexpr const char* SelectValues[] = {"Current", "Default", "Failed", "LastKnownGood"};
// Control set numbers above this are ignored; with %03u, set 1 is named ControlSet001.
constexpr uint32_t MaxControlSet = 999;
// Below the root of the SOFTWARE hive: each user's SID with the profile's
// folder.
constexpr const char* ProfileListKey = "Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Registry key and value names are compared without regard to case.
bool SameName(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// What hivex said when it could not read a part of the hive.
std::string Damaged()
{
    return "damaged hive (" + std::string(std::strerror(errno)) + ")";
}

// A key below SOFTWARE's root (or a user's Software key) in the view: the
// 32-bit view's lies below Wow6432Node.
std::string InView(RegistryView view, const std::string& key)
{
    // e.g. the 32-bit view of the Run key is Wow6432Node\Microsoft\Windows\CurrentVersion\Run.
    return view == RegistryView::ThirtyTwoBit ? "Wow6432Node\\" + key : key;
}

QuarantinedValue Quarantined(const HiveValue& value)
{
    // The data is copied into an owned vector, so the quarantine record does not depend on the
    // hive's memory.
    return {value.Name, value.Type, std::vector<uint8_t>(value.Data.begin(), value.Data.end())};
}

std::string WithoutTrailingBackslash(std::string path)
{
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace

OfflineCleanup::OfflineCleanup(Installation installation, CleanupOptions options, ScanStatistics& statistics,
                               CleanupOutput& output)
    : installation_(std::move(installation)), options_(std::move(options)), statistics_(statistics), output_(output)
{
}

void OfflineCleanup::OpenHives()
{
    // opened_ is set first, so the hives are opened only once even when problems are reported. A
    // 9x installation leaves software_ null, and BeforeAction then skips all registry work.
    opened_ = true;
    sixtyFourBit_ = IsSixtyFourBit(installation_);
    if (installation_.Family == InstallationFamily::Win9x) {
        output_.Problem("cannot clean " + Win9xRegistryPath(installation_) +
                        ": a Windows 9x registry, which is not cleaned offline");
        return;
    }
    const std::vector<UserHive> users = UserHives(installation_);
    // SOFTWARE sits at index 0 and SYSTEM at index 1, with the user hives from index 2 on; later
    // loops rely on this order.
    hives_.reserve(2 + users.size());
    hives_.push_back(LoadHive(MachineHivePath(installation_, "SOFTWARE"), ""));
    hives_.push_back(LoadHive(MachineHivePath(installation_, "SYSTEM"), ""));
    for (const UserHive& user : users)
        hives_.push_back(LoadHive(user.HivePath, user.ProfilePath));
    // These pointers stay valid because hives_ is not resized after this point.
    software_ = &hives_[0];
    system_ = &hives_[1];
    // LiveRoot and LiveKey place each hive in the running registry for quarantine records:
    // HKLM\SOFTWARE, HKLM\SYSTEM, and HKU\<SID> for each user.
    software_->LiveRoot = system_->LiveRoot = "HKLM";
    software_->LiveKey = "SOFTWARE";
    system_->LiveKey = "SYSTEM";
    for (size_t i = 2; i < hives_.size(); ++i) {
        hives_[i].LiveRoot = "HKU";
        // A user's SID is looked up only when quarantining and only for a hive that opened;
        // otherwise LiveKey stays empty.
        if (options_.Quarantine && hives_[i].Handle)
            hives_[i].LiveKey = ProfileSid(hives_[i].ProfilePath);
    }
}

std::string OfflineCleanup::ProfileSid(const std::string& profilePath) const
{
    // Searches ProfileList in SOFTWARE for the SID subkey whose ProfileImagePath, expanded with
    // the machine's variables, names this profile. Case and trailing backslashes are ignored.
    // Returns empty when SOFTWARE did not open, when the key is missing or unreadable, or when no
    // entry matches.
    if (!software_->Handle)
        return std::string();
    hive_h* handle = software_->Handle.get();
    const std::optional<hive_node_h> list = FindKey(handle, ProfileListKey);
    const std::optional<std::vector<HiveKey>> sids =
        list && *list ? Subkeys(handle, *list) : std::optional<std::vector<HiveKey>>();
    if (!sids)
        return std::string();
    for (const HiveKey& sid : *sids) {
        const std::optional<std::vector<HiveValue>> values = KeyValues(handle, sid.Node);
        for (const HiveValue& value : values.value_or(std::vector<HiveValue>())) {
            if (!SameName(value.Name, "ProfileImagePath"))
                continue;
            const std::optional<std::string> text = ValueText(handle, value);
            const std::optional<std::string> expanded =
                text ? ExpandOffline(*text, MachineVariables()) : std::nullopt;
            if (expanded && SameName(WithoutTrailingBackslash(*expanded), WithoutTrailingBackslash(profilePath)))
                return sid.Name;
        }
    }
    return std::string();
}

void OfflineCleanup::KeepValues(HiveState& hive, const std::string& keyPath, const std::vector<HiveValue>& values,
                                const std::vector<size_t>& chosen)
{
    OfflineQuarantine* quarantine = options_.Quarantine;
    if (!quarantine)
        return;
    // notKept is empty when the live key is known; otherwise it tells the quarantine why the
    // user's key cannot be named and which file holds it.
    const LiveRegistryKey where = LiveKeyOf(hive.LiveRoot, hive.LiveKey, keyPath, sixtyFourBit_);
    const std::string notKept =
        hive.LiveKey.empty() ? "no profile in the profile list is " + hive.ProfilePath +
                                   ", so the user's SID is not known; the key lies in " + hive.Path
                             : std::string();
    for (size_t i : chosen)
        hive.Kept.push_back(quarantine->KeepValue(where, Quarantined(values[i]), notKept));
}

void OfflineCleanup::KeepKey(HiveState& hive, const std::string& keyPath, hive_node_h key)
{
    OfflineQuarantine* quarantine = options_.Quarantine;
    if (!quarantine)
        return;
    // A subtree that cannot be read whole is not deleted either: the
    // deletion reads it first and fails.
    const std::optional<std::vector<HiveSubkey>> subtree = ReadSubtree(hive.Handle.get(), key);
    if (!subtree)
        return;
    std::vector<QuarantinedKey> kept;
    // Each subkey of the subtree is passed with its path and all of its values.
    for (const HiveSubkey& below : *subtree) {
        kept.push_back({below.Path, {}});
        for (const HiveValue& value : below.Values)
            kept.back().values.push_back(Quarantined(value));
    }
    hive.Kept.push_back(quarantine->KeepKey(LiveKeyOf(hive.LiveRoot, hive.LiveKey, keyPath, sixtyFourBit_),
                                            std::move(kept)));
}

void OfflineCleanup::SetRemoval(HiveState& hive, RemovalState removal)
{
    if (options_.Quarantine) {
        // Every record this hive kept since the last call is marked with the outcome and then
        // forgotten, so no record is marked twice.
        for (unsigned sequence : hive.Kept)
            options_.Quarantine->SetRemoval(sequence, removal);
    }
    hive.Kept.clear();
}

OfflineCleanup::HiveState OfflineCleanup::LoadHive(const std::string& path, const std::string& profilePath)
{
    // Any check that fails returns a HiveState without a Handle; later steps test Handle and skip
    // such a hive. The checks run in order: the file exists, it is a regular file, its header is
    // clean, it is writable when removing, and it opens.
    HiveState hive;
    hive.Path = path;
    hive.ProfilePath = profilePath;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        output_.Problem("cannot clean " + path + ": " + (errno == ENOENT ? "missing hive" : std::strerror(errno)));
        return hive;
    }
    // A link would be replaced by the new hive instead of what it names.
    if (!S_ISREG(status.st_mode)) {
        output_.Problem("cannot clean " + path + ": not a regular file");
        return hive;
    }
    HiveHeaderState header = HiveHeaderState::NotAHive;
    {
        PosixFileSource file;
        if (!file.Open(path)) {
            output_.Problem("cannot clean " + path + ": " + std::strerror(errno));
            return hive;
        }
        ByteReader reader(file);
        header = ReadHiveHeader(reader);
    }
    if (header == HiveHeaderState::NotAHive) {
        output_.Problem("cannot clean " + path + ": damaged or truncated hive");
        return hive;
    }
    if (header == HiveHeaderState::PendingLogs) {
        output_.Problem(path + " has pending changes in its logs; start Windows once or replay the logs first");
        return hive;
    }
    // Known before anything is found, so that no line claims a change that
    // cannot be written.
    if (options_.Remove && (access(path.c_str(), W_OK) != 0 || access(FolderOf(path).c_str(), W_OK) != 0)) {
        output_.Problem("cannot clean " + path + ": " + std::strerror(errno));
        return hive;
    }
    hive.Handle = OpenHive(path, true);
    if (!hive.Handle)
        output_.Problem("cannot clean " + path + ": damaged or truncated hive (" + std::strerror(errno) + ")");
    return hive;
}

void OfflineCleanup::Fail(HiveState& hive, const std::string& reason)
{
    // Its quarantine records are marked failed, and Finish skips the hive because it no longer has
    // a handle.
    output_.Problem("cannot clean " + hive.Path + ": " + reason);
    // What this detection changed in memory is not on disk: its lines go too.
    hive.Handle.reset();
    hive.Changed = false;
    SetRemoval(hive, RemovalState::Failed);
}

void OfflineCleanup::AddRegistryLine(HiveState& hive, const std::string& lineName, const std::string& where)
{
    // Lines wait in pending_ with their hive and are not printed yet, as the hive may still fail
    // to be written in Finish.
    const std::string text = options_.Remove ? RegistryLineText(lineName) : RegistryReportLineText(lineName);
    pending_.push_back({text + "     " + hive.Path + ": " + where, &hive});
}

template <typename Pick>
std::vector<std::string> OfflineCleanup::RemoveValuesOf(HiveState& hive, const std::string& keyPath,
                                                        const std::string& lineName, Pick pick)
{
    if (!hive.Handle)
        return {};
    // A null result means the path could not be read and fails the hive; a node of 0 means the key
    // is absent, and there is nothing to do.
    const std::optional<hive_node_h> key = FindKey(hive.Handle.get(), keyPath);
    if (!key) {
        Fail(hive, Damaged());
        return {};
    }
    if (*key == 0)
        return {};
    const std::optional<std::vector<HiveValue>> values = KeyValues(hive.Handle.get(), *key);
    if (!values) {
        Fail(hive, Damaged());
        return {};
    }
    // Values chosen by `pick` are quarantined first, removed together, and each gets a line. The
    // names are returned in the order the key holds them.
    std::vector<size_t> chosen;
    for (size_t i = 0; i < values->size(); ++i) {
        if (pick(hive.Handle.get(), (*values)[i]))
            chosen.push_back(i);
    }
    if (chosen.empty())
        return {};
    KeepValues(hive, keyPath, *values, chosen);
    std::string error;
    if (!RemoveValues(hive.Handle.get(), *key, *values, chosen, error)) {
        Fail(hive, error);
        return {};
    }
    hive.Changed = true;
    std::vector<std::string> names;
    for (size_t i : chosen) {
        names.push_back((*values)[i].Name);
        AddRegistryLine(hive, lineName, keyPath + "\\" + (*values)[i].Name);
    }
    return names;
}

void OfflineCleanup::RemoveNamedValue(HiveState& hive, const std::string& keyPath, const std::string& valueName,
                                      const std::string& lineName)
{
    RemoveValuesOf(hive, keyPath, lineName,
                   [&](hive_h*, const HiveValue& value) { return SameName(value.Name, valueName); });
}

std::vector<RegistryView> OfflineCleanup::Views() const
{
    // A 64-bit installation is searched in both views, the native one first.
    if (sixtyFourBit_)
        return {RegistryView::Native, RegistryView::ThirtyTwoBit};
    return {RegistryView::Native};
}

void OfflineCleanup::CleanAutostartByImage(HiveState& hive, const std::string& keyPath, bool machine,
                                           RegistryView view)
{
    // A user hive also expands USERPROFILE to the profile's Windows path, on top of the machine's
    // variables.
    OfflineVariables variables = MachineVariables();
    if (!hive.ProfilePath.empty())
        variables.push_back({"USERPROFILE", hive.ProfilePath});
    const std::vector<std::string> removed =
        RemoveValuesOf(hive, keyPath, FamilyName, [&](hive_h* handle, const HiveValue& value) {
            // A value whose text cannot be read is left alone. Otherwise it is removed when
            // MatchAutostartValue, given the raw and the expanded text, ties it to infectedPath_
            // in this view.
            const std::optional<std::string> text = ValueText(handle, value);
            if (!text)
                return false;
            return MatchAutostartValue(*text, ExpandOffline(*text, variables), infectedPath_, view) !=
                   AutostartMatch::None;
        });
    // Only the machine's values name the next detection's value.
    if (machine && !removed.empty())
        lastRemovedValue_ = removed.back();
}

OfflineVariables OfflineCleanup::MachineVariables() const
{
    const std::string systemRoot = SystemRoot(installation_);
    return {
        {"SystemRoot", systemRoot},
        {"windir", systemRoot},
        {"SystemDrive", std::string(1, installation_.Drive) + ":"},
    };
}

std::optional<std::vector<uint32_t>> OfflineCleanup::ControlSets()
{
    // Returns the numbers named by Select's Current, Default, Failed and LastKnownGood values,
    // without duplicates and sorted. For example, Current=1, Default=1 and LastKnownGood=2 give
    // {1, 2}. Returns null when Select cannot be read, and empty when SYSTEM has no Select key.
    hive_h* handle = system_->Handle.get();
    const std::optional<hive_node_h> select = FindKey(handle, "Select");
    if (!select)
        return std::nullopt;
    std::vector<uint32_t> sets;
    if (*select == 0)
        return sets;
    const std::optional<std::vector<HiveValue>> values = KeyValues(handle, *select);
    if (!values)
        return std::nullopt;
    for (const HiveValue& value : *values) {
        const bool named = std::any_of(std::begin(SelectValues), std::end(SelectValues),
                                       [&](const char* name) { return SameName(value.Name, name); });
        const std::optional<uint32_t> number = ValueNumber(value);
        // Values with other names, non-numeric values and numbers outside 1–999 are ignored.
        if (named && number && *number >= 1 && *number <= MaxControlSet &&
            std::find(sets.begin(), sets.end(), *number) == sets.end())
            sets.push_back(*number);
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

bool OfflineCleanup::StartsInfectedFile(hive_h* handle, const std::vector<HiveValue>& serviceValues) const
{
    // Only a full-path match counts for a service. ImagePath is tried as written and as expanded,
    // each form first resolved against SystemRoot.
    const std::string systemRoot = SystemRoot(installation_);
    for (const HiveValue& value : serviceValues) {
        if (!SameName(value.Name, "ImagePath"))
            continue;
        const std::optional<std::string> text = ValueText(handle, value);
        if (!text)
            continue;
        const std::optional<std::string> expanded = ExpandOffline(*text, MachineVariables());
        for (const std::string& form : {*text, expanded.value_or(*text)}) {
            if (MatchAutostartValue(ResolveImagePath(form, systemRoot), std::nullopt, infectedPath_) ==
                AutostartMatch::FullPath)
                return true;
        }
    }
    return false;
}

void OfflineCleanup::CleanServices()
{
    HiveState& hive = *system_;
    if (!hive.Handle)
        return;
    hive_h* handle = hive.Handle.get();
    const std::optional<std::vector<uint32_t>> sets = ControlSets();
    if (!sets)
        return Fail(hive, Damaged());
    for (uint32_t set : *sets) {
        char name[32];
        // e.g. set 1 gives ControlSet001\Services.
        std::snprintf(name, sizeof name, "ControlSet%03u", static_cast<unsigned>(set));
        const std::string servicesPath = std::string(name) + "\\Services";
        const std::optional<hive_node_h> services = FindKey(handle, servicesPath);
        // Any read failure fails the whole SYSTEM hive, which also drops the changes already made
        // in earlier control sets.
        if (!services)
            return Fail(hive, Damaged());
        if (*services == 0)
            continue;
        const std::optional<std::vector<HiveKey>> keys = Subkeys(handle, *services);
        if (!keys)
            return Fail(hive, Damaged());
        for (const HiveKey& service : *keys) {
            const std::optional<std::vector<HiveValue>> values = KeyValues(handle, service.Node);
            const std::optional<std::vector<HiveKey>> below = Subkeys(handle, service.Node);
            if (!values || !below)
                return Fail(hive, Damaged());
            if (!StartsInfectedFile(handle, *values))
                continue;
            // As on Windows, where the key goes only once Enum and Security
            // are gone: a service key with other subkeys stays.
            bool onlyItsOwn = true;
            for (const HiveKey& sub : *below) {
                const std::optional<std::vector<HiveKey>> deeper = Subkeys(handle, sub.Node);
                if (!deeper)
                    return Fail(hive, Damaged());
                // An Enum or Security subkey that has subkeys of its own also keeps the service
                // key.
                if (!(SameName(sub.Name, "Enum") || SameName(sub.Name, "Security")) || !deeper->empty())
                    onlyItsOwn = false;
            }
            if (!onlyItsOwn)
                continue;
            const std::string keyPath = servicesPath + "\\" + service.Name;
            // The key is kept before the deletion, as it cannot be read afterwards.
            KeepKey(hive, keyPath, service.Node);
            std::string error;
            if (!DeleteKey(handle, service.Node, error))
                return Fail(hive, error);
            hive.Changed = true;
            AddRegistryLine(hive, FamilyName, keyPath);
        }
    }
}

void OfflineCleanup::CheckHostsFile()
{
    const std::optional<std::string> hosts = HostsFile(installation_);
    if (!hosts)
        return;
    // A hosts file that matches the encoded mail record counts as an infected file. Without
    // removal it is only reported; with removal it is quarantined, unlinked and its record marked.
    // Unless the unlink fails, AfterRemoval then removes the program's uninstall and autostart
    // values.
    const MailSignatureRecord& record = MailRecord();
    {
        PosixFileSource file;
        // A hosts file that cannot be opened is passed over without a message.
        if (!file.Open(*hosts))
            return;
        ByteReader reader(file);
        if (!MatchesEncodedMail(reader, record))
            return;
    }
    ++statistics_.FilesInfected;
    if (!options_.Remove) {
        AfterRemoval();
        // A line with no hive is always printed by Finish.
        pending_.push_back({ResultLineText(Outcome::MailLeftBySetting, *hosts, record.name), nullptr});
        return;
    }
    const unsigned kept =
        options_.Quarantine
            ? options_.Quarantine->KeepFile(*hosts, WindowsPathOf(installation_.Root, installation_.Drive, *hosts)
                                                        .value_or(*hosts))
            : 0;
    const bool removed = unlink(hosts->c_str()) == 0;
    // errno is saved before the quarantine call can change it, so the remark reports the unlink's
    // own cause.
    const int error = errno;
    if (options_.Quarantine)
        options_.Quarantine->SetRemoval(kept, removed ? RemovalState::Removed : RemovalState::Failed);
    if (removed) {
        ++statistics_.FilesRemoved;
        AfterRemoval();
        pending_.push_back({ResultLineText(Outcome::Removed, *hosts, record.name), nullptr});
    } else {
        output_.Remark("cannot remove " + *hosts + ": " + std::strerror(error));
        pending_.push_back({ResultLineText(Outcome::MailRemoveFailed, *hosts, record.name), nullptr});
    }
}

void OfflineCleanup::BeforeAction(const std::string& detectionName, const std::string& infectedPath)
{
    // Hives open on the first detection. A value name removed from a Run key during an earlier
    // detection is then removed by name from Run, RunServices and the uninstall key in each view,
    // before the autostarts naming infectedPath_ and the services are cleaned.
    if (!opened_)
        OpenHives();
    infectedPath_ = infectedPath;
    CheckHostsFile();
    // software_ is null only for a 9x installation.
    if (!software_)
        return;
    const std::vector<RegistryView> views = Views();
    if (!lastRemovedValue_.empty()) {
        for (const RegistryView view : views) {
            for (const char* key : {RunKey, RunServicesKey, UninstallKey})
                RemoveNamedValue(*software_, InView(view, key), lastRemovedValue_, detectionName);
        }
    }
    if (!infectedPath_.empty()) {
        for (const RegistryView view : views) {
            CleanAutostartByImage(*software_, InView(view, RunKey), true, view);
            CleanAutostartByImage(*software_, InView(view, RunServicesKey), true, view);
        }
        for (size_t i = 2; i < hives_.size(); ++i) {
            for (const RegistryView view : views)
                CleanAutostartByImage(hives_[i], UserSoftware + InView(view, RunKey), false, view);
        }
        CleanServices();
    }
}

void OfflineCleanup::AddFileLine(const std::string& text)
{
    pending_.push_back({text, nullptr});
}

void OfflineCleanup::AfterRemoval()
{
    // The uninstall value goes only when it names the program's uninstaller,
    // and the autostart value is looked at only when the uninstall value was
    // there, as the program does; in each view on its own.
    for (const RegistryView view : Views()) {
        // Tested on every pass, as a failed removal in the previous view drops the handle.
        if (!software_ || !software_->Handle)
            return;
        bool uninstallFound = false;
        RemoveValuesOf(*software_, InView(view, UninstallKey), FamilyName,
                       [&](hive_h* handle, const HiveValue& value) {
                           if (!SameName(value.Name, "UninstallString"))
                               return false;
                           const std::optional<std::string> text = ValueText(handle, value);
                           // uninstallFound is set by any UninstallString whose text can be read,
                           // even one that does not name uninstall.exe.
                           uninstallFound = uninstallFound || text.has_value();
                           return text && text->find("uninstall.exe") != std::string::npos;
                       });
        if (!uninstallFound || !software_->Handle)
            continue;
        RemoveValuesOf(*software_, InView(view, RunKey), FamilyName, [](hive_h* handle, const HiveValue& value) {
            if (!SameName(value.Name, "SMrhcjg7j0e38v"))
                return false;
            const std::optional<std::string> text = ValueText(handle, value);
            return text && text->find("rhcjg7j0e38v.exe") != std::string::npos;
        });
    }
}

void OfflineCleanup::Finish()
{
    // Each changed hive that still has a handle is backed up at most once (BackedUp guards later
    // calls to Finish) and then committed. A success marks its quarantine records removed, and a
    // failure goes through Fail.
    if (options_.Remove) {
        for (HiveState& hive : hives_) {
            if (!hive.Changed || !hive.Handle)
                continue;
            std::string error;
            if (!hive.BackedUp) {
                const std::optional<std::string> backup = BackupHive(hive.Path, options_.BeforeBackupPlaced, error);
                if (!backup) {
                    Fail(hive, error);
                    continue;
                }
                hive.BackedUp = true;
                output_.Remark("kept the original of " + hive.Path + " as " + *backup);
            }
            if (!CommitHive(hive.Handle.get(), hive.Path, options_.BeforeRename, error)) {
                Fail(hive, error);
                continue;
            }
            SetRemoval(hive, RemovalState::Removed);
        }
    }
    // Changed is cleared for every hive, even without removal, so a later Finish does not write
    // these changes again.
    for (HiveState& hive : hives_)
        hive.Changed = false;
    for (const PendingLine& line : pending_) {
        // A line tied to a hive is printed only if that hive still has a handle, so a hive that
        // failed takes its lines with it.
        if (!line.Hive || line.Hive->Handle)
            output_.Line(line.Text);
    }
    pending_.clear();
}
