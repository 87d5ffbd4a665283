#pragma once
// The status line follows every entry the walk meets. Setting a window's
// text costs a round trip to the window system, more than testing a file,
// so the text is kept here and answered from here, and the control is
// repainted at most every StatusRepaintInterval milliseconds; the last text
// is always painted. Ten repaints a second show the walk moving; each one
// costs the scan about a millisecond under Wine, as much as a hundred
// entries.

#include <windows.h>

#include <string>

#include "framework/Window.h"

constexpr DWORD StatusRepaintInterval = 100;

class StatusLine : public SubclassedWindow {
public:
    void SetStatus(const std::string& text);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnPaint();

    std::string text_;
    DWORD lastRepaint_ = 0;
    bool repaintPending_ = false;
};
