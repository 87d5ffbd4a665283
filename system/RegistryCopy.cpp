/*
 * Reads and writes registry values and whole key subtrees in the form the quarantine stores them.
 * RegistryCalls uses either the wide functions looked up in advapi32 or the ANSI ones, and
 * converts names so its callers always work in UTF-8. Each exported function builds a
 * RegistryCalls, opens the key with the view flag added and makes one call. ReadKeyInto walks a
 * subtree depth first, each key before its subkeys, with paths relative to the key first opened.
 */
#include "system/RegistryCopy.h"

#include "system/SystemFunction.h"
#include "system/UniqueHandle.h"
#include "system/WideText.h"
#include "system/Wow64.h"

namespace {

// The longest names the registry allows, in characters, and room for the
// ANSI code pages that take two bytes a character.
constexpr DWORD MaxKeyNameCharacters = 256;
// Name buffers get the character count plus a NUL when wide, or two bytes per character plus a NUL
// when ANSI. For example, 16384 value-name characters give a 32769-byte ANSI buffer.
constexpr DWORD MaxValueNameCharacters = 16384;
constexpr DWORD AnsiBytesPerCharacter = 2;

// A value whose data grows between asking its length and reading it is
// asked again, a few times.
constexpr int ReadAttempts = 4;

// One pointer for each wide call RegistryCalls makes, each with that function's signature.
struct WideFunctions {
    LONG(WINAPI* open)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    LONG(WINAPI* create)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
    LONG(WINAPI* query)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    LONG(WINAPI* enumValue)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    LONG(WINAPI* enumKey)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, PFILETIME);
    LONG(WINAPI* set)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
    LONG(WINAPI* deleteValue)(HKEY, LPCWSTR);
};

// The wide functions, when asked for and all there; otherwise the ANSI ones.
// Names are UTF-8 on both sides of this class.
class RegistryCalls {
public:
    explicit RegistryCalls(bool wide)
    {
        // Without wide, wide_ stays empty and every call goes to the ANSI function.
        if (!wide)
            return;
        // GetModuleHandleA only finds a library already loaded in the process; it does not load
        // one.
        const HMODULE library = GetModuleHandleA("advapi32.dll");
        WideFunctions functions{};
        functions.open = LookupFunction<decltype(functions.open)>(library, "RegOpenKeyExW");
        functions.create = LookupFunction<decltype(functions.create)>(library, "RegCreateKeyExW");
        functions.query = LookupFunction<decltype(functions.query)>(library, "RegQueryValueExW");
        functions.enumValue = LookupFunction<decltype(functions.enumValue)>(library, "RegEnumValueW");
        functions.enumKey = LookupFunction<decltype(functions.enumKey)>(library, "RegEnumKeyExW");
        functions.set = LookupFunction<decltype(functions.set)>(library, "RegSetValueExW");
        functions.deleteValue = LookupFunction<decltype(functions.deleteValue)>(library, "RegDeleteValueW");
        // All seven functions must be found or none is used, so one object never mixes wide and
        // ANSI calls.
        if (functions.open && functions.create && functions.query && functions.enumValue && functions.enumKey &&
            functions.set && functions.deleteValue)
            wide_ = functions;
    }

    LONG Open(HKEY parent, const std::string& path, REGSAM access, RegistryKey& key) const
    {
        HKEY opened = nullptr;
        const LONG result = wide_ ? wide_->open(parent, Wide(path).c_str(), 0, access, &opened)
                                  : RegOpenKeyExA(parent, Ansi(path).c_str(), 0, access, &opened);
        // The key is handed to RegistryKey only on success; on failure it keeps whatever it held.
        if (result == ERROR_SUCCESS)
            key.Reset(opened);
        return result;
    }

    LONG Create(HKEY parent, const std::string& path, REGSAM access, RegistryKey& key) const
    {
        HKEY made = nullptr;
        const LONG result =
            wide_ ? wide_->create(parent, Wide(path).c_str(), 0, nullptr, 0, access, nullptr, &made, nullptr)
                  : RegCreateKeyExA(parent, Ansi(path).c_str(), 0, nullptr, 0, access, nullptr, &made, nullptr);
        if (result == ERROR_SUCCESS)
            key.Reset(made);
        return result;
    }

    LONG Query(HKEY key, const std::string& name, QuarantinedValue& value) const
    {
        // Only the name needed by the chosen set of calls is converted.
        const std::wstring wideName = wide_ ? Wide(name) : std::wstring();
        const std::string ansiName = wide_ ? std::string() : Ansi(name);
        const auto query = [&](DWORD* type, BYTE* data, DWORD* size) {
            return wide_ ? wide_->query(key, wideName.c_str(), nullptr, type, data, size)
                         : RegQueryValueExA(key, ansiName.c_str(), nullptr, type, data, size);
        };
        DWORD type = 0;
        DWORD size = 0;
        LONG result = query(&type, nullptr, &size);
        // Each pass reads the value once. If the value has grown since its length was asked, the
        // read fails with ERROR_MORE_DATA, the length is asked again, and another pass follows.
        for (int attempt = 0; attempt < ReadAttempts && result == ERROR_SUCCESS; ++attempt) {
            // One byte more than asked for, so that a buffer of length 0
            // still has an address: a null one asks for the length only.
            std::vector<uint8_t> data(size + 1);
            DWORD got = size;
            result = query(&type, data.data(), &got);
            if (result == ERROR_MORE_DATA) {
                result = query(&type, nullptr, &size);
                continue;
            }
            if (result == ERROR_SUCCESS) {
                // The registry may write less than the buffer holds, and the spare byte is never
                // part of the data, so the vector is cut to what was written.
                data.resize(got);
                value.name = name;
                value.type = type;
                value.data = std::move(data);
            }
            return result;
        }
        // A failed length query returns its own error. Four reads that each found the value longer
        // end as ERROR_MORE_DATA.
        return result == ERROR_SUCCESS ? ERROR_MORE_DATA : result;
    }

    // Value names can be up to 16384 characters, key names 256. The lambda chooses the wide or the
    // ANSI enumeration.
    LONG ValueNames(HKEY key, std::vector<std::string>& names) const
    {
        return Enumerate(names, MaxValueNameCharacters, [&](DWORD index, wchar_t* wide, char* ansi, DWORD* length) {
            return wide_ ? wide_->enumValue(key, index, wide, length, nullptr, nullptr, nullptr, nullptr)
                         : RegEnumValueA(key, index, ansi, length, nullptr, nullptr, nullptr, nullptr);
        });
    }

    LONG SubkeyNames(HKEY key, std::vector<std::string>& names) const
    {
        return Enumerate(names, MaxKeyNameCharacters, [&](DWORD index, wchar_t* wide, char* ansi, DWORD* length) {
            return wide_ ? wide_->enumKey(key, index, wide, length, nullptr, nullptr, nullptr, nullptr)
                         : RegEnumKeyExA(key, index, ansi, length, nullptr, nullptr, nullptr, nullptr);
        });
    }

    LONG Set(HKEY key, const QuarantinedValue& value) const
    {
        const BYTE* data = value.data.empty() ? nullptr : value.data.data();
        const auto size = static_cast<DWORD>(value.data.size());
        return wide_ ? wide_->set(key, Wide(value.name).c_str(), 0, value.type, data, size)
                     : RegSetValueExA(key, Ansi(value.name).c_str(), 0, value.type, data, size);
    }

    LONG DeleteValue(HKEY key, const std::string& name) const
    {
        return wide_ ? wide_->deleteValue(key, Wide(name).c_str()) : RegDeleteValueA(key, Ansi(name).c_str());
    }

private:
    static std::wstring Wide(const std::string& text) { return ToWide(text, CP_UTF8); }
    // ANSI names are made by way of UTF-16: UTF-8 is turned into wide text, then into the ANSI
    // code page.
    static std::string Ansi(const std::string& text) { return FromWide(ToWide(text, CP_UTF8), CP_ACP); }

    // The names an enumeration gives, from index 0 until there are no more.
    template <typename Call>
    LONG Enumerate(std::vector<std::string>& names, DWORD characters, Call call) const
    {
        // Only the buffer for the chosen calls gets space. The other stays empty, and its data
        // pointer is passed but not used by the lambda.
        std::vector<wchar_t> wide(wide_ ? characters + 1 : 0);
        std::vector<char> ansi(wide_ ? 0 : characters * AnsiBytesPerCharacter + 1);
        for (DWORD index = 0;; ++index) {
            // The length is reset on every pass because the call overwrites it with the name's
            // length, not counting the NUL.
            DWORD length = static_cast<DWORD>(wide_ ? wide.size() : ansi.size());
            const LONG result = call(index, wide.data(), ansi.data(), &length);
            // Running past the last index is the normal end and counts as success, even for a key
            // that has no names.
            if (result == ERROR_NO_MORE_ITEMS)
                return ERROR_SUCCESS;
            if (result != ERROR_SUCCESS)
                return result;
            // Every name is converted to UTF-8, the ANSI ones by way of UTF-16.
            names.push_back(wide_ ? FromWide(std::wstring(wide.data(), length), CP_UTF8)
                                  : FromWide(ToWide(std::string(ansi.data(), length), CP_ACP), CP_UTF8));
        }
    }

    std::optional<WideFunctions> wide_;
};

// A key is added only after all its values are read, so a failed read leaves that key and
// everything below it out and returns the error. Keys added before the failure stay in subtree.
LONG ReadKeyInto(const RegistryCalls& calls, HKEY key, const std::string& path, REGSAM view,
                 std::vector<QuarantinedKey>& subtree)
{
    QuarantinedKey read{path, {}};
    std::vector<std::string> names;
    LONG result = calls.ValueNames(key, names);
    for (size_t i = 0; result == ERROR_SUCCESS && i < names.size(); ++i) {
        QuarantinedValue value;
        result = calls.Query(key, names[i], value);
        read.values.push_back(std::move(value));
    }
    if (result != ERROR_SUCCESS)
        return result;
    subtree.push_back(std::move(read));

    std::vector<std::string> subkeys;
    result = calls.SubkeyNames(key, subkeys);
    for (size_t i = 0; result == ERROR_SUCCESS && i < subkeys.size(); ++i) {
        RegistryKey subkey;
        // Subkeys are opened with the same view flag, so the whole subtree comes from one view.
        result = calls.Open(key, subkeys[i], KEY_READ | view, subkey);
        if (result == ERROR_SUCCESS)
            result = ReadKeyInto(calls, subkey.Get(), JoinedKeyPath(path, subkeys[i]), view, subtree);
    }
    return result;
}

} // namespace

// The short names the index stores for the four roots; any other root gives an empty name.
std::string RegistryRootName(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (root == HKEY_CURRENT_USER)
        return "HKCU";
    if (root == HKEY_USERS)
        return "HKU";
    if (root == HKEY_CLASSES_ROOT)
        return "HKCR";
    return std::string();
}

// The inverse of RegistryRootName. An empty or unknown name matches none of the four roots and
// gives null.
std::optional<HKEY> RegistryRootOf(const std::string& name)
{
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT}) {
        if (RegistryRootName(root) == name)
            return root;
    }
    return std::nullopt;
}

// Without WOW64 there is one view whatever the flag. Under WOW64, a missing 64-bit flag counts as
// the 32-bit view.
QuarantineView QuarantineViewOfAccess(REGSAM view)
{
    if (!RunsUnderWow64())
        return QuarantineView::Only;
    return (view & RegistryView64Key) != 0 ? QuarantineView::SixtyFourBit : QuarantineView::ThirtyTwoBit;
}

REGSAM AccessOfQuarantineView(QuarantineView view)
{
    // Only, or a system without WOW64, gives flag 0, so an entry stored under WOW64 opens without
    // a flag on a system with one view.
    if (view == QuarantineView::Only || !RunsUnderWow64())
        return 0;
    return view == QuarantineView::SixtyFourBit ? RegistryView64Key : RegistryView32Key;
}

LONG ReadStoredValue(HKEY root, const std::string& key, const std::string& name, REGSAM view, bool wide,
                     QuarantinedValue& value)
{
    const RegistryCalls calls(wide);
    RegistryKey opened;
    const LONG result = calls.Open(root, key, KEY_READ | view, opened);
    // ERROR_FILE_NOT_FOUND for a missing key or value is passed straight back, and KeepValue
    // treats it as nothing to keep.
    return result == ERROR_SUCCESS ? calls.Query(opened.Get(), name, value) : result;
}

LONG ReadStoredSubtree(HKEY root, const std::string& key, REGSAM view, bool wide,
                       std::vector<QuarantinedKey>& subtree)
{
    const RegistryCalls calls(wide);
    RegistryKey opened;
    const LONG result = calls.Open(root, key, KEY_READ | view, opened);
    // The opened key itself has an empty path in the subtree.
    return result == ERROR_SUCCESS ? ReadKeyInto(calls, opened.Get(), std::string(), view, subtree) : result;
}

// RegCreateKeyEx also opens an existing key, so a key that is already there is not an error. The
// handle is closed on return.
LONG MakeStoredKey(HKEY root, const std::string& key, REGSAM view, bool wide)
{
    RegistryKey made;
    return RegistryCalls(wide).Create(root, key, KEY_READ | KEY_WRITE | view, made);
}

LONG WriteStoredValue(HKEY root, const std::string& key, const QuarantinedValue& value, REGSAM view, bool wide)
{
    const RegistryCalls calls(wide);
    RegistryKey opened;
    // Setting a value needs only KEY_SET_VALUE, and the key must already exist.
    const LONG result = calls.Open(root, key, KEY_SET_VALUE | view, opened);
    return result == ERROR_SUCCESS ? calls.Set(opened.Get(), value) : result;
}

LONG DeleteStoredValue(HKEY root, const std::string& key, const std::string& name, REGSAM view, bool wide)
{
    const RegistryCalls calls(wide);
    RegistryKey opened;
    const LONG result = calls.Open(root, key, KEY_SET_VALUE | view, opened);
    return result == ERROR_SUCCESS ? calls.DeleteValue(opened.Get(), name) : result;
}

// Joins with one backslash: "" and "a" give "a", "a" and "b" give "a\b", and an empty below gives
// the key itself.
std::string JoinedKeyPath(const std::string& key, const std::string& below)
{
    if (below.empty())
        return key;
    return key.empty() ? below : key + "\\" + below;
}
