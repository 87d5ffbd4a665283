/*
 * Reads string values and deletes values through the ANSI registry calls. Each function adds the
 * view flag when opening its key, and RegistryKey closes the key on every return path.
 */
#include "system/Registry.h"

#include "system/UniqueHandle.h"
#include "system/Wow64.h"

#include <vector>

// Under WOW64 both views are requested by flag; otherwise there is one native view, with flag 0.
std::vector<RegistryViewAccess> RegistryViews()
{
    if (RunsUnderWow64())
        return {{RegistryView64Key, RegistryView::Native}, {RegistryView32Key, RegistryView::ThirtyTwoBit}};
    return {{0, RegistryView::Native}};
}

std::optional<std::string> ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                                              REGSAM view)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const RegistryKey key(opened);
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for type and size. The size is in bytes and counts the NUL, so
    // 4096 characters plus one byte pass.
    if (RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > MaxRegistryTextLength + 1)
        return std::nullopt;
    // One byte more than asked for: a stored text need not end in NUL.
    std::vector<char> text(size + 1, '\0');
    if (RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > text.size() - 1)
        return std::nullopt;
    // The spare zero byte guarantees a NUL, and the text stops at the first NUL in the data.
    return std::string(text.data());
}

bool DeleteRegistryValue(HKEY root, const std::string& subKey, const std::string& valueName, REGSAM view)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_ALL_ACCESS | view, &opened) != ERROR_SUCCESS)
        return false;
    const RegistryKey key(opened);
    return RegDeleteValueA(key.Get(), valueName.c_str()) == ERROR_SUCCESS;
}
