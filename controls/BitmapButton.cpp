#include "controls/BitmapButton.h"

namespace {

// The pointing hand in the help viewer's resources.
constexpr WORD HelpViewerHandCursor = 106;
constexpr WORD SystemHandCursor = 32649;

// Kept as the file's own colours, as the window's skin is, and turned into
// the display's only when drawn: at 16 bits a pixel a bitmap converted when
// loaded comes out a shade away from the skin around it.
BitmapHandle LoadSkin(const std::string& name)
{
    return BitmapHandle(static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), name.c_str(), IMAGE_BITMAP, 0,
                                                        0, LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION)));
}

} // namespace

int SkinnedButton::AutoLoad(int id, HWND parent)
{
    if (!Handle()) {
        const HWND control = GetDlgItem(parent, id);
        if (!control)
            return 0;
        Attach(control);
    }
    const std::string caption = Text();
    if (caption.empty())
        return 0;
    return LoadBitmaps(caption + "_FOCUS", caption + "_NOTFOCUS", caption + "_DISABLE");
}

int SkinnedButton::LoadBitmaps(const std::string& focusName, const std::string& normalName,
                               const std::string& disabledName)
{
    FocusBitmap.Reset();
    NormalBitmap.Reset();
    DisabledBitmap.Reset();
    FocusBitmap = LoadSkin(focusName);
    if (!FocusBitmap)
        return 0;
    NormalBitmap = LoadSkin(normalName);
    if (!NormalBitmap)
        return 0;
    DisabledBitmap = LoadSkin(disabledName);
    return SizeToContent();
}

int SkinnedButton::SizeToContent()
{
    BITMAP bitmap{};
    if (!NormalBitmap || !GetObjectA(NormalBitmap.Get(), sizeof bitmap, &bitmap))
        return 0;
    if (!SetWindowPos(Handle(), nullptr, 0, 0, bitmap.bmWidth, bitmap.bmHeight,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE))
        return 0;
    Bounds = {0, 0, bitmap.bmWidth, bitmap.bmHeight};
    return 1;
}

void SkinnedButton::DrawItem(const DRAWITEMSTRUCT& item)
{
    HBITMAP bitmap = NormalBitmap.Get();
    if (HasFocus)
        bitmap = FocusBitmap.Get();
    else if (item.itemState & ODS_DISABLED)
        bitmap = DisabledBitmap.Get();
    if (!bitmap)
        return;
    const MemoryDc memory(CreateCompatibleDC(item.hDC));
    const SelectedObject selected(memory.Get(), bitmap);
    if (!selected.Selected())
        return;
    const RECT& area = item.rcItem;
    BitBlt(item.hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, memory.Get(), 0, 0,
           SRCCOPY);
}

void SkinnedButton::SetFocusLook(bool focused)
{
    HasFocus = focused;
    Invalidate(false);
}

void SkinnedButton::OnMouseMove(LPARAM point)
{
    // Holding the capture while the pointer is over the button is what lets
    // it see the pointer leave.
    if (GetCapture() != Handle()) {
        SetFocus(Handle());
        SetCapture(Handle());
        SetFocusLook(true);
        return;
    }
    const POINT at{static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
    if (!PtInRect(&Bounds, at)) {
        ReleaseCapture();
        SetFocusLook(false);
    }
}

LRESULT SkinnedButton::DialogCode(WPARAM wParam, LPARAM lParam)
{
    // An owner-drawn button is no push button to the dialog manager: it
    // would turn Enter into the dialog's OK command, and the arrows would
    // wander through the statics of the button's group. The button takes
    // both itself, as a push button with the focus does.
    LRESULT code = CallDefault(WM_GETDLGCODE, wParam, lParam) | DLGC_WANTARROWS;
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (message && (message->message == WM_KEYDOWN || message->message == WM_CHAR) &&
        message->wParam == VK_RETURN)
        code |= DLGC_WANTMESSAGE;
    return code;
}

void SkinnedButton::Press()
{
    if (IsEnabled())
        SendMessageA(GetParent(Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Handle()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(Handle()));
}

void SkinnedButton::MoveFocus(bool backwards)
{
    const HWND dialog = GetParent(Handle());
    const HWND next = GetNextDlgTabItem(dialog, Handle(), backwards);
    if (next && next != Handle())
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
}

bool SkinnedButton::OnKeyDown(WPARAM key, LPARAM flags)
{
    constexpr LPARAM Repeated = 1 << 30;
    switch (key) {
    case VK_RETURN:
        // Held down, the key presses once.
        if (!(flags & Repeated))
            Press();
        return true;
    case VK_LEFT:
    case VK_UP:
        MoveFocus(true);
        return true;
    case VK_RIGHT:
    case VK_DOWN:
        MoveFocus(false);
        return true;
    default:
        return false;
    }
}

LRESULT SkinnedButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        return DialogCode(wParam, lParam);
    case WM_KEYDOWN:
        if (OnKeyDown(wParam, lParam))
            return 0;
        break;
    case WM_CHAR:
        // The character of Enter, which has pressed the button already.
        if (wParam == VK_RETURN)
            return 0;
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(lParam);
        break;
    case WM_SETFOCUS: {
        const LRESULT result = CallDefault(message, wParam, lParam);
        SetFocusLook(true);
        return result;
    }
    case WM_KILLFOCUS: {
        const LRESULT result = CallDefault(message, wParam, lParam);
        SetFocusLook(false);
        return result;
    }
    default:
        break;
    }
    return CallDefault(message, wParam, lParam);
}

void CExButton::LoadHandCursor()
{
    if (Cursor)
        return;
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder) {
        const std::string viewer = std::string(folder) + "\\winhlp32.exe";
        if (const HMODULE module = LoadLibraryA(viewer.c_str())) {
            if (const HCURSOR hand = LoadCursorA(module, MAKEINTRESOURCEA(HelpViewerHandCursor)))
                Cursor.Reset(CopyCursor(hand));
            FreeLibrary(module);
        }
    }
    if (!Cursor) {
        if (const HCURSOR hand = LoadCursorA(nullptr, MAKEINTRESOURCEA(SystemHandCursor)))
            Cursor.Reset(CopyCursor(hand));
    }
}

LRESULT CExButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETCURSOR && Cursor) {
        SetCursor(Cursor.Get());
        return TRUE;
    }
    return SkinnedButton::WindowProc(message, wParam, lParam);
}

LRESULT CExLeftButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CAPTURECHANGED)
        return CallDefault(message, wParam, lParam);
    return NCExButton::WindowProc(message, wParam, lParam);
}
