#include "system/WideText.h"

// Most names are plain ASCII, the same in every code page: they are copied
// without asking the system, which costs more than testing a file.
bool IsAscii(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool IsAscii(const std::wstring& text)
{
    for (const wchar_t c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

std::wstring ToWide(const std::string& text, UINT codePage)
{
    if (IsAscii(text))
        return std::wstring(text.begin(), text.end());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string FromWide(const std::wstring& wide, UINT codePage)
{
    if (IsAscii(wide)) {
        std::string text(wide.size(), '\0');
        for (size_t i = 0; i < wide.size(); ++i)
            text[i] = static_cast<char>(wide[i]);
        return text;
    }
    // The default character is only allowed for the ANSI code page.
    const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           fallback, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0)
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, fallback,
                            nullptr);
    return text;
}
