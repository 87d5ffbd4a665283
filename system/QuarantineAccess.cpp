/*
 * Builds, once per QuarantineAccess object, a security descriptor whose access list grants full
 * control to Administrators and SYSTEM only, with both entries made inheritable. The descriptor is
 * handed out for creating quarantine folders and files, and Narrow reapplies it to ones that
 * already exist. SecurityFunctions resolves the advapi32 calls at run time, WellKnownSid holds the
 * two SIDs while the list is built, and Contents lists the paths Narrow rewrites. built_ is set
 * only after every step has succeeded, so on NT a failed build gives null attributes and a false
 * Narrow. attributes_ points at descriptor_, which points into acl_, which is why copying is
 * deleted.
 */
#include "system/QuarantineAccess.h"

#include <windows.h>

#include <vector>

#include "system/QuarantineFiles.h"
#include "system/SystemFunction.h"
#include "system/UniqueHandle.h"
#include "system/WindowsVersion.h"

namespace {

// The security functions are looked up at run time: the 9x family's
// advapi32 lacks some of them.
struct SecurityFunctions {
    using AllocateAndInitializeSidFunction = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD,
                                                           DWORD, DWORD, DWORD, DWORD, DWORD, PSID*);
    using FreeSidFunction = PVOID(WINAPI*)(PSID);
    using GetLengthSidFunction = DWORD(WINAPI*)(PSID);
    using InitializeAclFunction = BOOL(WINAPI*)(PACL, DWORD, DWORD);
    using AddAccessAllowedAceFunction = BOOL(WINAPI*)(PACL, DWORD, DWORD, PSID);
    using GetAceFunction = BOOL(WINAPI*)(PACL, DWORD, LPVOID*);
    using InitializeSecurityDescriptorFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, DWORD);
    using SetSecurityDescriptorDaclFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);
    using SetSecurityDescriptorControlFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                                               SECURITY_DESCRIPTOR_CONTROL);
    using SetFileSecurityFunction = BOOL(WINAPI*)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);

    explicit SecurityFunctions(HMODULE advapi)
        : AllocateAndInitializeSid(
              LookupFunction<AllocateAndInitializeSidFunction>(advapi, "AllocateAndInitializeSid")),
          FreeSid(LookupFunction<FreeSidFunction>(advapi, "FreeSid")),
          GetLengthSid(LookupFunction<GetLengthSidFunction>(advapi, "GetLengthSid")),
          InitializeAcl(LookupFunction<InitializeAclFunction>(advapi, "InitializeAcl")),
          AddAccessAllowedAce(LookupFunction<AddAccessAllowedAceFunction>(advapi, "AddAccessAllowedAce")),
          GetAce(LookupFunction<GetAceFunction>(advapi, "GetAce")),
          InitializeSecurityDescriptor(
              LookupFunction<InitializeSecurityDescriptorFunction>(advapi, "InitializeSecurityDescriptor")),
          SetSecurityDescriptorDacl(
              LookupFunction<SetSecurityDescriptorDaclFunction>(advapi, "SetSecurityDescriptorDacl")),
          SetSecurityDescriptorControl(
              LookupFunction<SetSecurityDescriptorControlFunction>(advapi, "SetSecurityDescriptorControl")),
          SetFileSecurity(LookupFunction<SetFileSecurityFunction>(advapi, "SetFileSecurityA"))
    {
    }

    // SetSecurityDescriptorControl is not required here, so NT 4, which lacks it, still builds the
    // list; the constructor tests it separately before calling it.
    bool Complete() const
    {
        return AllocateAndInitializeSid && FreeSid && GetLengthSid && InitializeAcl && AddAccessAllowedAce &&
               GetAce && InitializeSecurityDescriptor && SetSecurityDescriptorDacl && SetFileSecurity;
    }

    AllocateAndInitializeSidFunction AllocateAndInitializeSid;
    FreeSidFunction FreeSid;
    GetLengthSidFunction GetLengthSid;
    InitializeAclFunction InitializeAcl;
    AddAccessAllowedAceFunction AddAccessAllowedAce;
    GetAceFunction GetAce;
    InitializeSecurityDescriptorFunction InitializeSecurityDescriptor;
    SetSecurityDescriptorDaclFunction SetSecurityDescriptorDacl;
    SetSecurityDescriptorControlFunction SetSecurityDescriptorControl; // Windows 2000 on
    SetFileSecurityFunction SetFileSecurity;
};

// A well-known account's SID, freed with the owner.
class WellKnownSid {
public:
    // `count` is how many of `first` and `second` become subauthorities: 2 for the builtin
    // Administrators alias, 1 for local system, whose `second` of 0 is then unused. On failure
    // sid_ is null, which callers check through Get. `functions` must outlive the object, since
    // the destructor frees through it.
    WellKnownSid(const SecurityFunctions& functions, DWORD first, DWORD second, BYTE count)
        : functions_(functions)
    {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!functions.AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, &sid_))
            sid_ = nullptr;
    }
    WellKnownSid(const WellKnownSid&) = delete;
    WellKnownSid& operator=(const WellKnownSid&) = delete;
    ~WellKnownSid()
    {
        if (sid_)
            functions_.FreeSid(sid_);
    }
    PSID Get() const { return sid_; }

private:
    const SecurityFunctions& functions_;
    PSID sid_ = nullptr;
};

// Everything below `folder` that the quarantine holds: its run folders and
// their files, folders before what they hold.
std::vector<std::string> Contents(const std::string& folder)
{
    // Runs come from ListQuarantineRunIds in its sorted order. Each run folder is pushed before
    // its files, folders inside a run are skipped, and a run that cannot be listed still
    // contributes its own path.
    std::vector<std::string> paths;
    for (const std::string& id : ListQuarantineRunIds(folder)) {
        const std::string run = folder + "\\" + id;
        paths.push_back(run);
        WIN32_FIND_DATAA data;
        FindHandle find(FindFirstFileA((run + "\\*").c_str(), &data));
        if (!find)
            continue;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                paths.push_back(run + "\\" + data.cFileName);
        } while (FindNextFileA(find.Get(), &data));
    }
    return paths;
}

} // namespace

QuarantineAccess::QuarantineAccess()
{
    nt_ = GetOsFamily() == OsFamilyNT;
    if (!nt_)
        return;
    // Loaded already: the program imports its registry functions.
    const SecurityFunctions functions(GetModuleHandleA("advapi32.dll"));
    if (!functions.Complete())
        return;
    const WellKnownSid administrators(functions, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2);
    const WellKnownSid system(functions, SECURITY_LOCAL_SYSTEM_RID, 0, 1);
    if (!administrators.Get() || !system.Get())
        return;

    // Each ACCESS_ALLOWED_ACE already counts the first DWORD of its SID, so that DWORD is
    // subtracted once per entry and both SIDs' full lengths are added. The size is rounded up to
    // whole DWORDs for alignment, so 37 bytes give (37 + 3) / 4 = 10 DWORDs.
    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                          functions.GetLengthSid(administrators.Get()) + functions.GetLengthSid(system.Get());
    acl_.assign((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    const auto acl = reinterpret_cast<PACL>(acl_.data());
    // Any failure from here on returns with built_ still false, so Attributes gives null and
    // Narrow gives false.
    if (!functions.InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !functions.AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, administrators.Get()) ||
        !functions.AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system.Get()))
        return;
    // Inherited by every run folder and copy made below. NT 4 has no call
    // that adds an entry with these flags, so they are set in place.
    for (DWORD index = 0; index < 2; ++index) {
        ACE_HEADER* ace = nullptr;
        // Indexes 0 and 1 are the two entries in the order they were just added.
        if (!functions.GetAce(acl, index, reinterpret_cast<LPVOID*>(&ace)))
            return;
        ace->AceFlags |= OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    }
    if (!functions.InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !functions.SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
        return;
    // From Windows 2000 on, entries inherited from the Windows folder would
    // otherwise be added back.
    if (functions.SetSecurityDescriptorControl)
        functions.SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // bInheritHandle is FALSE, so handles opened with these attributes are not passed on to child
    // processes.
    attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
    built_ = true;
}

// Null until the constructor has finished every step, which on the 9x family it never does.
SECURITY_ATTRIBUTES* QuarantineAccess::Attributes()
{
    return built_ ? &attributes_ : nullptr;
}

// Only the access list is rewritten (DACL_SECURITY_INFORMATION); owner and other parts stay. Each
// call is made before `narrowed` is tested, so every path is tried after a failure, and the result
// is true only when the folder and every listed path took the list.
bool QuarantineAccess::Narrow(const std::string& folder)
{
    if (!nt_)
        return true;
    // Looked up again here, since the object keeps only the built descriptor and not the
    // functions.
    const SecurityFunctions functions(GetModuleHandleA("advapi32.dll"));
    if (!built_ || !functions.SetFileSecurity)
        return false;
    bool narrowed = functions.SetFileSecurity(folder.c_str(), DACL_SECURITY_INFORMATION, &descriptor_) != FALSE;
    for (const std::string& path : Contents(folder))
        narrowed = functions.SetFileSecurity(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor_) && narrowed;
    return narrowed;
}
