/*
 * A status static that keeps its own text and paints it itself with throttled repaints. SetStatus
 * repaints at once when StatusRepaintInterval has passed since the last repaint. Otherwise it arms
 * a single timer, and the timer's tick repaints with the latest text. WM_SETTEXT and WM_GETTEXT
 * work on the same stored text.
 */
#include "controls/StatusLine.h"

#include <cstring>

#include "framework/GdiObjects.h"

namespace {

constexpr UINT_PTR RepaintTimer = 1;

} // namespace

void StatusLine::SetStatus(const std::string& text)
{
    text_ = text;
    const DWORD now = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
    if (now - lastRepaint_ >= StatusRepaintInterval) {
        lastRepaint_ = now;
        Invalidate(false);
    } else if (!repaintPending_) {
        repaintPending_ = true;
        SetTimer(Handle(), RepaintTimer, StatusRepaintInterval, nullptr);
    }
}

void StatusLine::OnPaint()
{
    const PaintDc paint(Handle());
    const HDC dc = paint.Get();
    RECT area = ClientRect();
    // The dialog chooses the colours, as it does for its other statics.
    const HBRUSH brush = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(Handle()), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(Handle())));
    FillRect(dc, &area, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    const HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
    const SelectedObject selected(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    DrawTextA(dc, text_.c_str(), static_cast<int>(text_.size()), &area, DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
}

LRESULT StatusLine::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        // Text set through WM_SETTEXT repaints at once, outside the throttle; a null text becomes
        // empty.
        text_ = lParam ? reinterpret_cast<const char*>(lParam) : "";
        Invalidate(false);
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(text_.size());
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam)
            return 0;
        // Keeps room for the terminating zero: a 3-character text and a 3-character buffer copy 2
        // characters.
        const size_t copied = text_.size() < wParam ? text_.size() : wParam - 1;
        std::memcpy(reinterpret_cast<char*>(lParam), text_.data(), copied);
        reinterpret_cast<char*>(lParam)[copied] = '\0';
        return static_cast<LRESULT>(copied);
    }
    case WM_TIMER:
        if (wParam != RepaintTimer)
            break;
        KillTimer(Handle(), RepaintTimer);
        repaintPending_ = false;
        lastRepaint_ = GetTickCount();
        Invalidate(false);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // OnPaint fills the whole client area itself.
        return TRUE;
    default:
        break;
    }
    return CallDefault(message, wParam, lParam);
}
