#pragma once
// The shaped main window: its outline cut from the skin bitmap and its
// controls spread over the design area.

#include <windows.h>

// The region of the bitmap's pixels that are kept: with `excludeKey`, those
// whose colour is not `key`. Owned by the caller; null when nothing is kept
// or the bitmap cannot be read.
HRGN CreateRegionFromBitmap(HBITMAP bitmap, COLORREF key, bool excludeKey);

// Stretches every descendant of `window` from the window's current client
// size to a designWidth x designHeight area.
void ScaleChildWindows(HWND window, int designWidth, int designHeight, bool hasMenu);
