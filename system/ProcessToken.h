#pragma once
// What this process's own token says about it.

#include <optional>

// Whether the program runs with administrator rights (elevated, or as the
// local system account); null when its token cannot be read, and on the 9x
// family, which has no tokens.
std::optional<bool> RunsWithAdministratorRights();
