// Stays running so that its image is in use, as an infected program's is.
// Ends by itself after a minute, so a failed test leaves nothing behind.
//
//   victim.exe           can be ended by anyone
//   victim.exe guarded   refuses to be ended, as some infected programs do:
//                        its process takes the right to end it from
//                        everyone; handles opened before keep it

#include <windows.h>

#include <cstring>

namespace {

bool RefuseToBeEnded()
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    alignas(DWORD) char aclBuffer[256];
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    SECURITY_DESCRIPTOR descriptor;
    const bool refused =
        InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
        AddAccessDeniedAce(acl, ACL_REVISION, PROCESS_TERMINATE, everyone) &&
        // Everything else stays allowed: listing the process and reading its
        // image name need more rights than Windows 98 headers name.
        AddAccessAllowedAce(acl, ACL_REVISION, STANDARD_RIGHTS_ALL | SPECIFIC_RIGHTS_ALL, everyone) &&
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
        SetKernelObjectSecurity(GetCurrentProcess(), DACL_SECURITY_INFORMATION, &descriptor);
    FreeSid(everyone);
    return refused;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "guarded") == 0 && !RefuseToBeEnded())
        return 1;
    Sleep(60000);
    return 0;
}
