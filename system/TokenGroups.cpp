#include "system/TokenGroups.h"

#include <algorithm>
#include <iterator>

namespace {

// S-1-5-32-544: revision 1, two sub-authorities, the NT authority (5), the
// built-in domain (32) and its administrators (544).
constexpr uint8_t AdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};

} // namespace

bool GrantsAdministratorRights(const std::vector<TokenGroup>& groups)
{
    return std::any_of(groups.begin(), groups.end(), [](const TokenGroup& group) {
        return std::equal(group.Sid.begin(), group.Sid.end(), std::begin(AdministratorsSid),
                          std::end(AdministratorsSid)) &&
               (group.Attributes & GroupEnabled) != 0 && (group.Attributes & GroupUseForDenyOnly) == 0;
    });
}
