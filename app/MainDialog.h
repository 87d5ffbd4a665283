/*
 * Declares the skinned main dialog. OnInitDialog binds the controls, hides the scan widgets and
 * shapes the window to its skin. A SCAN click arms a timer whose tick calls StartScan, which runs
 * the whole scan through the shared ScanSession and then shows OK. While the scan runs,
 * DispatchDirect takes the status and result-line messages. ScanRunning and questionOpen_ decide
 * what closing the window and the timer may do.
 */
#pragma once
// The program's one window: the idle screen with SCAN, the scan's progress
// and results, and the finished screen.

#include "controls/BitmapButton.h"
#include "controls/CExLabel.h"
#include "controls/StatusLine.h"
#include "controls/WindowGlobals.h"
#include "framework/Dialog.h"
#include "framework/GdiObjects.h"
#include "scan/ScanSession.h"

// Whether the maker's antivirus suite is installed (its registry value).
bool IsBrevantInstalled();

class MainDialog : public Dialog {
public:
    static constexpr int TemplateId = 141;

    MainDialog(WindowGlobals& globals, ScanSession& session);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool DispatchDirect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void BindControls();
    void LoadSkin();
    void SetUpButtons();

    void OnScan();
    void OnTimer();
    void StartScan();
    void ClearScanningCaption();
    void OnClose(const char* questionTitle);
    void OnUpdateStatusLine();
    void OnAppendResultLine();
    void OnPaint();
    void OnLeftButtonDown(LPARAM point);
    LRESULT OnControlColour(HDC dc, HWND control, UINT message, bool& handled);
    void OpenPage(const char* path);

    WindowGlobals& globals_;
    ScanSession& session_;
    // Set by OnScan and cleared when RunScan returns. While it is true, closing asks before
    // stopping, and WM_SETFOCUS is swallowed.
    bool ScanRunning = false;
    // "Terminate the Scan now?" is open over the window.
    bool questionOpen_ = false;

    Static resultFrame_;    // 1034
    CExButton logo_;        // 1085
    CExButton removalLink_; // 1080 ULINK
    CExButton productLink_; // 1077 DLINK
    Static searching_;      // 1076
    Static suiteNotice_;    // 1075
    Static title_;          // 1074
    Static makerNotice_;    // 1072
    CExLabel familyLine_;   // 1068
    CExButton cancel_;      // 2
    Static scanningFrame_;  // 1064
    StatusLine statusLine_; // 1065
    ListBox ResultList;     // 1055
    CExButton close_;       // 1054 X
    CExButton download_;    // 1053
    CExButton scan_;        // 1052
    CExButton ok_;          // 1070

    HICON icon_ = nullptr;
    BitmapHandle SkinBitmap;
    MemoryDc skinDc_;
    // What the memory DC held before the skin was selected into it; it is put back on WM_DESTROY.
    HGDIOBJ displacedBitmap_ = nullptr;
    int skinWidth_ = 0;
    int skinHeight_ = 0;
    BrushHandle whiteBrush_;
    FontHandle searchingFont_;
    // The widest result line so far, in pixels, measured with the list's own DC; it only grows.
    int widestLine_ = 0;
};
