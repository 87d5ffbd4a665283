#pragma once
// Skinned buttons: owner-drawn push buttons that draw one of three bitmaps
// by their state and take the keyboard focus as soon as the pointer passes
// over them, so that hovering and focus look the same. A button finds its
// bitmaps by its own caption: "SCAN" loads SCAN_FOCUS, SCAN_NOTFOCUS and
// SCAN_DISABLE.

#include <windows.h>

#include <string>

#include "framework/GdiObjects.h"
#include "framework/Window.h"

class SkinnedButton : public SubclassedWindow {
public:
    // Attaches to the parent's control `id` when not attached yet and loads
    // the bitmaps named after its caption. 1 on success, 0 otherwise.
    int AutoLoad(int id, HWND parent);
    // 1 when the focus and normal images loaded (the disabled one may be
    // missing) and the button took the normal image's size.
    int LoadBitmaps(const std::string& focusName, const std::string& normalName, const std::string& disabledName);
    // Sizes the button to its normal image without moving it. 1 or 0.
    int SizeToContent();

    void DrawItem(const DRAWITEMSTRUCT& item) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool HasFocus = false;
    RECT Bounds{};
    BitmapHandle FocusBitmap;
    BitmapHandle NormalBitmap;
    BitmapHandle DisabledBitmap;

private:
    LRESULT DialogCode(WPARAM wParam, LPARAM lParam);
    // Enter presses the button; the arrows move the focus through the
    // dialog's tab order. True when the key was the button's.
    bool OnKeyDown(WPARAM key, LPARAM flags);
    void Press();
    void MoveFocus(bool backwards);
    void OnMouseMove(LPARAM point);
    void SetFocusLook(bool focused);
};

// The main dialog's buttons, which can show their own pointer.
class CExButton : public SkinnedButton {
public:
    // The pointing hand of the help viewer, or the system's hand where that
    // is missing; loaded once.
    void LoadHandCursor();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CursorHandle Cursor;
};

// The message dialog's buttons: the class pointer.
class NCExButton : public SkinnedButton {};

// Like NCExButton, with the capture change passed on explicitly.
class CExLeftButton : public NCExButton {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
