#include "app/MainDialog.h"

#include <shellapi.h>

#include <vector>

#include "app/ResultListRules.h"
#include "app/SkinWindow.h"
#include "scan/Questions.h"
#include "scan/RunScan.h"
#include "system/UniqueHandle.h"

namespace {

enum ControlId : int {
    ResultFrameId = 1034,
    LogoId = 1085,
    RemovalLinkId = 1080,
    ProductLinkId = 1077,
    SearchingId = 1076,
    SuiteNoticeId = 1075,
    TitleId = 1074,
    MakerNoticeId = 1072,
    FamilyLineId = 1068,
    CancelId = IDCANCEL,
    ScanningFrameId = 1064,
    StatusLineId = 1065,
    ResultListId = 1055,
    CloseId = 1054,
    DownloadId = 1053,
    ScanId = 1052,
    OkId = 1070,
};

constexpr UINT_PTR ScanStartTimer = 100;
constexpr UINT ScanStartDelay = 100;
constexpr int IconId = 128;
constexpr int SkinBitmapId = 156;
constexpr int DesignWidth = 600;
constexpr int DesignHeight = 337;
constexpr int WindowWidth = 600;
constexpr int WindowHeight = 462;
constexpr COLORREF SkinTransparent = RGB(255, 0, 255);
// The statistics lines put two tabs between a count's name and its colon.
// The default stops, every 32 dialog units, put the colons in one column
// only while every name ends before 64 units; with large fonts some names
// reach past it. A first stop beyond the longest name keeps the colons at
// 96 units, where small fonts have always had them.
constexpr int StatisticsTabStops[] = {76, 96};

constexpr const char* FamilyName = "W32/Quol";
constexpr const char* MakerNotice = "Copyright (c) 2014 Halvane Software Ltd. All rights reserved.";
constexpr const char* SuiteNotice = "This program is a part of Brevant antivirus software.";
constexpr const char* SuiteKey = "Software\\Halvane\\Brevant 2000";
constexpr const char* SuiteValue = "Installed Folder";
constexpr DWORD SuiteValueBuffer = 300;
constexpr const char* MakerSite = "http://www.halvane.example";
constexpr const char* ProductPage = "/pages/Brevant-2014-Anti-virus/pgid-336527.aspx";
constexpr const char* RemovalToolsPage = "/pages/Virus-Removal-Tools/pgid-332271.aspx";

} // namespace

bool IsBrevantInstalled()
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SuiteKey, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    const RegistryKey key(opened);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), SuiteValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> folder(SuiteValueBuffer, 0);
    size = SuiteValueBuffer;
    return RegQueryValueExA(key.Get(), SuiteValue, nullptr, &type, folder.data(), &size) == ERROR_SUCCESS;
}

MainDialog::MainDialog(WindowGlobals& globals, ScanSession& session)
    : Dialog(TemplateId), globals_(globals), session_(session), familyLine_(globals)
{
    icon_ = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IconId));
}

void MainDialog::BindControls()
{
    Bind(resultFrame_, ResultFrameId);
    Bind(logo_, LogoId);
    Bind(removalLink_, RemovalLinkId);
    Bind(productLink_, ProductLinkId);
    Bind(searching_, SearchingId);
    Bind(suiteNotice_, SuiteNoticeId);
    Bind(title_, TitleId);
    Bind(makerNotice_, MakerNoticeId);
    Bind(familyLine_, FamilyLineId);
    Bind(cancel_, CancelId);
    Bind(scanningFrame_, ScanningFrameId);
    Bind(statusLine_, StatusLineId);
    Bind(ResultList, ResultListId);
    Bind(close_, CloseId);
    Bind(download_, DownloadId);
    Bind(scan_, ScanId);
    Bind(ok_, OkId);
}

BOOL MainDialog::OnInitDialog()
{
    BindControls();
    for (Window* hidden : {static_cast<Window*>(&statusLine_), static_cast<Window*>(&scanningFrame_),
                           static_cast<Window*>(&searching_), static_cast<Window*>(&ResultList),
                           static_cast<Window*>(&resultFrame_), static_cast<Window*>(&cancel_)})
        hidden->Show(false);
    ok_.Enable(false);
    ok_.Show(false);
    ResultList.SetTabStops(std::vector<int>(std::begin(StatisticsTabStops), std::end(StatisticsTabStops)));

    globals_.MainDialogInstance = Handle();
    LOGFONTA font{};
    const HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
    GetObjectA(dialogFont ? static_cast<HGDIOBJ>(dialogFont) : GetStockObject(SYSTEM_FONT), sizeof font, &font);
    font.lfHeight = 15;
    font.lfWeight = FW_BOLD;
    font.lfUnderline = FALSE;
    font.lfItalic = FALSE;
    globals_.BoldCaptionFont.Reset(CreateFontIndirectA(&font));

    title_.SetText(std::string("Tidor Ver 1.0") + " - Tool to detect and remove all the variants of " + FamilyName +
                   " Trojan ");
    familyLine_.SetText(std::string("for ") + FamilyName + " Trojan ");
    makerNotice_.SetText(MakerNotice);
    suiteNotice_.SetText(SuiteNotice);
    globals_.LargeFontsFlag = ScreenUsesLargeFonts();

    ScaleChildWindows(Handle(), DesignWidth, DesignHeight, false);
    MoveWindow(Handle(), 0, 0, WindowWidth, WindowHeight, TRUE);

    if (IsBrevantInstalled()) {
        productLink_.Enable(false);
        productLink_.Show(false);
        download_.Enable(false);
    } else {
        suiteNotice_.Show(false);
    }
    whiteBrush_.Reset(CreateSolidBrush(RGB(255, 255, 255)));
    SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    // A system menu and minimising on the task bar, though the window has no
    // caption of its own.
    SetWindowLongA(Handle(), GWL_STYLE, GetWindowLongA(Handle(), GWL_STYLE) | WS_SYSMENU | WS_MINIMIZEBOX);
    LoadSkin();
    SetUpButtons();
    SetText("Tidor Ver 1.0");
    return TRUE;
}

void MainDialog::LoadSkin()
{
    // A section keeps the bitmap's own colours: a bitmap made for a 16-bit
    // display would round magenta to another colour and lose the outline.
    SkinBitmap.Reset(static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(SkinBitmapId),
                                                     IMAGE_BITMAP, 0, 0,
                                                     LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION)));
    if (!SkinBitmap)
        return;
    if (HRGN region = CreateRegionFromBitmap(SkinBitmap.Get(), SkinTransparent, true)) {
        // The window owns the region from here on.
        if (!SetWindowRgn(Handle(), region, TRUE))
            DeleteObject(region);
    }
    BITMAP bitmap{};
    GetObjectA(SkinBitmap.Get(), sizeof bitmap, &bitmap);
    skinWidth_ = bitmap.bmWidth;
    skinHeight_ = bitmap.bmHeight;
    const WindowDc screen(nullptr);
    skinDc_.Reset(CreateCompatibleDC(screen.Get()));
    if (skinDc_)
        displacedBitmap_ = SelectObject(skinDc_.Get(), SkinBitmap.Get());
}

void MainDialog::SetUpButtons()
{
    for (auto [button, id] : {std::pair<CExButton*, int>{&ok_, OkId}, {&cancel_, CancelId}, {&scan_, ScanId},
                              {&download_, DownloadId}, {&close_, CloseId}, {&removalLink_, RemovalLinkId},
                              {&productLink_, ProductLinkId}, {&logo_, LogoId}})
        button->AutoLoad(id, Handle());
    for (CExButton* button : {&scan_, &close_, &download_, &ok_, &cancel_, &productLink_, &removalLink_})
        button->LoadHandCursor();
}

void MainDialog::OnOK()
{
    // Enter never closes the window.
}

void MainDialog::OnCancel()
{
    OnClose("Tidor Ver 1.0");
}

void MainDialog::OnClose(const char* questionTitle)
{
    if (!ScanRunning) {
        EndDialog(IDCANCEL);
        return;
    }
    // One question at a time.
    if (questionOpen_)
        return;
    questionOpen_ = true;
    const int answer = session_.ShowMessageDialog(TerminateScanQuestion, questionTitle, MB_YESNO | MB_ICONQUESTION);
    questionOpen_ = false;
    if (answer == IDYES) {
        cancel_.Show(false);
        ok_.Show(true);
        session_.CancelRequested = true;
    }
}

void MainDialog::OnScan()
{
    ScanRunning = true;
    // Cleared here, not when the scan starts: a stop confirmed before the
    // timer fires must end the scan before it begins.
    session_.CancelRequested = false;
    scan_.Enable(false);
    // SCAN had the focus; without it no control of the dialog would, and
    // Esc would reach nothing. The dialog holds it until OK shows.
    SetFocus(Handle());
    for (CExButton* link : {&removalLink_, &productLink_}) {
        link->Enable(false);
        link->Show(false);
    }
    cancel_.Enable(true);
    cancel_.Show(true);
    ok_.Enable(true);
    for (Static* idle : {&title_, &suiteNotice_, &makerNotice_})
        idle->Show(false);
    searching_.Show(true);
    ResultList.Show(true);
    statusLine_.Show(true);
    scanningFrame_.Show(true);
    resultFrame_.Show(true);
    scanningFrame_.SetText("Scanning");
    searching_.SetText(std::string("Searching for ") + FamilyName + " Trojan and its variants");
    searchingFont_.Reset(CreateFontA(15, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Arial"));
    SendMessageA(searching_.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(searchingFont_.Get()), TRUE);

    session_.ScanTarget = AllFixedDrives;
    session_.MainWindowHandle = Handle();
    session_.UserAction = ActionRemove;
    // The scan starts from the timer, once the click has completed and the
    // scan screen has been painted. Without a timer it starts at once.
    if (!SetTimer(Handle(), ScanStartTimer, ScanStartDelay, nullptr)) {
        UpdateWindow(Handle());
        StartScan();
    }
}

void MainDialog::OnTimer()
{
    // A question asked before the scan began dispatches the timer from its
    // own loop: the scan must not run under it. The timer keeps ticking and
    // starts the scan once the question is answered.
    if (questionOpen_)
        return;
    StartScan();
}

void MainDialog::StartScan()
{
    KillTimer(Handle(), ScanStartTimer);
    RunScan(session_);
    cancel_.Show(false);
    ok_.Show(true);
    searching_.Show(false);
    ClearScanningCaption();
    ScanRunning = false;
    SendMessageA(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok_.Handle()), TRUE);
}

void MainDialog::ClearScanningCaption()
{
    // The group box fills its old caption's place with the white control
    // brush and then draws only its frame there; the skin beneath must be
    // painted again, or a white stub stays where "Scanning" was.
    scanningFrame_.SetText("");
    RECT onDialog = scanningFrame_.WindowRect();
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&onDialog), 2);
    RedrawWindow(Handle(), &onDialog, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void MainDialog::OnUpdateStatusLine()
{
    statusLine_.SetStatus(session_.StatusText);
}

void MainDialog::OnAppendResultLine()
{
    // Every line is kept: the list is the only report of what was removed
    // and what could not be.
    ResultList.Add(session_.ResultLine);
    const int count = ResultList.Count();
    if (SelectsNewestLine(count))
        ResultList.SetSelection(count - 1);
    const WindowDc dc(ResultList.Handle());
    SIZE size{};
    GetTextExtentPoint32A(dc.Get(), session_.ResultLine.c_str(), static_cast<int>(session_.ResultLine.size()),
                          &size);
    if (size.cx > widestLine_)
        widestLine_ = size.cx;
    if (const std::optional<int> extent = WidenedExtent(ResultList.HorizontalExtent(), widestLine_))
        ResultList.SetHorizontalExtent(*extent);
}

void MainDialog::OnPaint()
{
    const PaintDc paint(Handle());
    if (skinDc_) {
        // The outline was cut in window coordinates; the thin border puts the
        // client area a little inside, so the skin is drawn from the
        // window's corner to meet its outline exactly.
        POINT client{0, 0};
        ClientToScreen(Handle(), &client);
        const RECT window = WindowRect();
        BitBlt(paint.Get(), window.left - client.x, window.top - client.y, skinWidth_, skinHeight_, skinDc_.Get(), 0,
               0, SRCCOPY);
    }
}

void MainDialog::OnLeftButtonDown(LPARAM point)
{
    // A press on the body drags the window as its caption would.
    PostMessageA(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, point);
}

LRESULT MainDialog::OnControlColour(HDC dc, HWND control, UINT message, bool& handled)
{
    SetBkMode(dc, TRANSPARENT);
    // The family line paints itself; other kinds keep the default brush.
    handled = GetDlgCtrlID(control) != FamilyLineId &&
              (message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC);
    return handled ? reinterpret_cast<LRESULT>(whiteBrush_.Get()) : 0;
}

void MainDialog::OpenPage(const char* path)
{
    char address[512];
    lstrcpynA(address, (std::string(MakerSite) + path).c_str(), sizeof address);
    ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

bool MainDialog::DispatchDirect(UINT message, WPARAM, LPARAM, LRESULT& result)
{
    switch (message) {
    case UpdateStatusLine:
        OnUpdateStatusLine();
        result = 0;
        return true;
    case AppendResultLine:
        OnAppendResultLine();
        result = 0;
        return true;
    default:
        return false;
    }
}

bool MainDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (IsControlColourMessage(message)) {
        bool handled = false;
        result = OnControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message, handled);
        return handled;
    }
    switch (message) {
    case WM_TIMER:
        OnTimer();
        return true;
    case WM_PAINT:
        OnPaint();
        return true;
    case WM_SETFOCUS:
        // While a scan runs the dialog keeps the focus itself: the system
        // would hand it on to the first control, the logo, which would then
        // look as if the pointer were over it.
        return ScanRunning;
    case WM_LBUTTONDOWN:
        OnLeftButtonDown(lParam);
        return false;
    case WM_CLOSE:
        // Alt+F4 and the system menu's Close: the keys of the close box.
        OnClose("DialogBoxTitle");
        return true;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case ScanId:
            OnScan();
            return true;
        case CloseId:
            OnClose("DialogBoxTitle");
            return true;
        case DownloadId:
        case ProductLinkId:
            OpenPage(ProductPage);
            return true;
        case RemovalLinkId:
            OpenPage(RemovalToolsPage);
            return true;
        case OkId:
            EndDialog(IDOK);
            return true;
        default:
            return false;
        }
    case WM_DESTROY:
        if (skinDc_ && displacedBitmap_)
            SelectObject(skinDc_.Get(), displacedBitmap_);
        globals_.MainDialogInstance = nullptr;
        return false;
    default:
        return false;
    }
}
