#pragma once
// What the main window shares with the dialogs and controls it shows: the
// main dialog itself (the message dialog centres over it), whether the
// screen uses large fonts, and the bold caption font.

#include <windows.h>

#include "framework/GdiObjects.h"

// Whether the screen uses large fonts (120 logical pixels an inch or more).
inline bool ScreenUsesLargeFonts()
{
    constexpr int LargeFontsDpi = 120;
    const WindowDc screen(nullptr);
    return GetDeviceCaps(screen.Get(), LOGPIXELSX) >= LargeFontsDpi;
}

struct WindowGlobals {
    HWND MainDialogInstance = nullptr;
    bool LargeFontsFlag = false;
    FontHandle BoldCaptionFont;
};
