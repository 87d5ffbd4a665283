#pragma once
// Whether the groups of a process's token give it administrator rights. The
// Win32 side reads the groups; the decision is portable.

#include <cstdint>
#include <vector>

struct TokenGroup {
    // As stored: revision, count of sub-authorities, the six bytes of the
    // identifier authority, then each sub-authority (four bytes, low first).
    std::vector<uint8_t> Sid;
    uint32_t Attributes = 0;
};

// The group attributes the decision reads.
constexpr uint32_t GroupEnabled = 0x4;
constexpr uint32_t GroupUseForDenyOnly = 0x10;

// True when the Administrators group (S-1-5-32-544) is among them, enabled
// and not kept only to deny, as it is in the token that an administrator
// gets before elevating.
bool GrantsAdministratorRights(const std::vector<TokenGroup>& groups);
