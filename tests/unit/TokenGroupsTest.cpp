// Administrator rights from a token's groups: the Administrators group
// counts only when it is enabled and not kept to deny.

#include <gtest/gtest.h>

#include "system/TokenGroups.h"

namespace {

const std::vector<uint8_t> Administrators = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
const std::vector<uint8_t> Users = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 0x02, 0, 0};
const std::vector<uint8_t> Everyone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
// A domain group whose identifier begins as the Administrators group's.
const std::vector<uint8_t> Longer = {1, 3, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0, 1, 0, 0, 0};

TEST(TokenGroups, AdministratorRightsOnlyFromTheEnabledAdministratorsGroup)
{
    constexpr uint32_t Mandatory = 0x1, Default = 0x2;
    struct Case {
        std::vector<TokenGroup> groups;
        bool administrator;
    };
    const Case table[] = {
        {{}, false},
        {{{Everyone, Mandatory | Default | GroupEnabled}, {Users, GroupEnabled}}, false},
        {{{Everyone, GroupEnabled}, {Administrators, Mandatory | Default | GroupEnabled}}, true},
        // The token of an administrator who has not elevated.
        {{{Administrators, GroupUseForDenyOnly}}, false},
        {{{Administrators, GroupEnabled | GroupUseForDenyOnly}}, false},
        {{{Administrators, Mandatory | Default}}, false},
        {{{Longer, GroupEnabled}, {Users, GroupEnabled}}, false},
        {{{std::vector<uint8_t>(Administrators.begin(), Administrators.end() - 4), GroupEnabled}}, false},
    };
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(GrantsAdministratorRights(table[i].groups), table[i].administrator) << "case " << i;
}

} // namespace
