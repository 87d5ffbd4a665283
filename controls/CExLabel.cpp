#include "controls/CExLabel.h"

namespace {

constexpr COLORREF TitleBlue = RGB(2, 77, 246);

} // namespace

LRESULT CExLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return CallDefault(message, wParam, lParam);
    OnPaint();
    return 0;
}

void CExLabel::OnPaint()
{
    const PaintDc paint(Handle());
    const HDC dc = paint.Get();
    // Read at every paint: the caption set after creation is the one shown.
    GetClientRect(Handle(), &TextRect);
    Caption = Text();
    SetTextColor(dc, TextColour);
    const SelectedObject font(dc, globals_.BoldCaptionFont.Get());
    // The cells behind the characters are filled with the blue; the rest of
    // the control is left to what lies beneath.
    SetBkColor(dc, TitleBlue);
    DrawTextA(dc, Caption.c_str(), static_cast<int>(Caption.size()), &TextRect, DT_CENTER | DT_VCENTER);
}
