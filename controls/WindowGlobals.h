#pragma once
// What the main window shares with the dialogs and controls it shows: the
// main dialog itself (the message dialog centres over it), whether the
// screen uses large fonts, and the bold caption font.

#include <windows.h>

#include "framework/GdiObjects.h"

struct WindowGlobals {
    HWND MainDialogInstance = nullptr;
    bool LargeFontsFlag = false;
    FontHandle BoldCaptionFont;
};
