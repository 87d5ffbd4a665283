#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "tests/gui/GuiDriver.h"
#include "tests/win/WinTestSupport.h"

namespace {

// The build tree is drive T:; the screenshots go beside the build outputs,
// in the folder the runner names (one a screen depth).
constexpr const char* ProgramPath = "T:\\app\\tidor.exe";
// Puts one question through the program's message dialog; exits with the
// answer.
constexpr const char* QuestionProbePath = "T:\\tests\\gui\\questionprobe.exe";
constexpr const char* Caption = "Tidor Ver 1.0";

enum MainControl : int {
    ResultFrameId = 1034,
    ResultListId = 1055,
    ScanningFrameId = 1064,
    StatusLineId = 1065,
    FamilyLineId = 1068,
    OkId = 1070,
    MakerNoticeId = 1072,
    TitleId = 1074,
    SuiteNoticeId = 1075,
    SearchingId = 1076,
    ProductLinkId = 1077,
    RemovalLinkId = 1080,
    LogoId = 1085,
    CancelId = IDCANCEL,
    CloseId = 1054,
    DownloadId = 1053,
    ScanId = 1052,
};
constexpr int AllMainControls[] = {ResultFrameId, ResultListId,  ScanningFrameId, StatusLineId,  FamilyLineId,
                                   OkId,          MakerNoticeId, TitleId,         SuiteNoticeId, SearchingId,
                                   ProductLinkId, RemovalLinkId, LogoId,          CancelId,      CloseId,
                                   DownloadId,    ScanId};

enum QuestionControl : int {
    QuestionTextId = 1086,
    QuestionOkId = IDOK,
    QuestionCancelId = IDCANCEL,
    QuestionOkAloneId = 3,
    QuestionYesId = IDYES,
    QuestionNoId = IDNO,
};

constexpr int SkinBitmapId = 156;
constexpr RECT MainWindowRect = {0, 0, 600, 462};

constexpr DWORD StartTimeout = 15000;
constexpr DWORD ReactionTimeout = 5000;
constexpr DWORD ScanTimeout = 180000;
// The status line repaints at most every 100 ms; its last text must not
// wait longer than that for the screen.
constexpr DWORD FinalStatusDelay = 200;
// Rows at the top of the scanning group box, above its frame line, where
// its caption is drawn.
constexpr int CaptionBand = 4;
// Under Wine the walk passes about a hundred thousand files a second but
// only some thousands of folders: trees of empty folders keep it on each
// drive long enough to be seen there, and on D: long enough to photograph
// and interrupt it. They are built once per run (the run starts from an
// empty D:): removing them would cost more than walking them.
struct Tree {
    const char* Root;
    int Branches; // folders at each of its two levels
};
constexpr Tree DriveCTree = {"C:\\tree", 40};
constexpr Tree DriveDTree = {"D:\\tree", 100};

constexpr const char* SuiteKey = "Software\\Halvane\\Brevant 2000";
constexpr const char* SuiteParentKey = "Software\\Halvane";
constexpr const char* SuiteValue = "Installed Folder";

void SetSuiteInstalled(bool installed)
{
    if (!installed) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, SuiteKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, SuiteParentKey);
        return;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SuiteKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char folder[] = "C:\\Program Files\\Brevant 2000";
    const LONG written =
        RegSetValueExA(key, SuiteValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof folder);
    RegCloseKey(key);
    ASSERT_EQ(written, ERROR_SUCCESS);
}

// The window's background, from the program's own resources.
Picture Skin()
{
    return Picture(ProgramPath, MAKEINTRESOURCEA(SkinBitmapId));
}

// Files under `folder` and its subfolders, as a walk of the drive counts
// them.
int CountFiles(const std::string& folder)
{
    int count = 0;
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::string name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
        else if (name != "." && name != "..")
            count += CountFiles(folder + "\\" + name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return count;
}

void BuildTree(const Tree& tree)
{
    for (int branch = 0; branch < tree.Branches; ++branch) {
        const std::string path = std::string(tree.Root) + "\\b" + std::to_string(branch);
        ASSERT_NO_FATAL_FAILURE(MakeFolders(path));
        for (int leaf = 0; leaf < tree.Branches; ++leaf)
            ASSERT_TRUE(CreateDirectoryA((path + "\\l" + std::to_string(leaf)).c_str(), nullptr) ||
                        GetLastError() == ERROR_ALREADY_EXISTS);
    }
}

void BuildTrees()
{
    static bool built = false;
    if (built)
        return;
    for (const Tree& tree : {DriveCTree, DriveDTree})
        ASSERT_NO_FATAL_FAILURE(BuildTree(tree));
    built = true;
}

// Empties D: but for the tree.
void ClearDriveButTree()
{
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA("D:\\*", &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string path = std::string("D:\\") + entry.cFileName;
        if (path == DriveDTree.Root)
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ClearFolder(path);
            RemoveDirectoryA(path.c_str());
        } else {
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

// A window's client area in screen coordinates.
RECT ClientAreaOnScreen(HWND window)
{
    RECT area{};
    GetClientRect(window, &area);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// The dialog templates' font, MS Sans Serif of 8 points, at the screen's
// resolution; the caller deletes it.
HFONT CreateDialogFont()
{
    const HDC screen = GetDC(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

// The rectangle `text` needs when drawn in `font` with `format`, wrapped at
// `width` pixels when the format wraps.
SIZE TextNeeds(HFONT font, const std::string& text, int width, UINT format)
{
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ displaced = SelectObject(screen, font);
    RECT needed{0, 0, width, 0};
    DrawTextA(screen, text.c_str(), static_cast<int>(text.size()), &needed, format | DT_CALCRECT);
    SelectObject(screen, displaced);
    ReleaseDC(nullptr, screen);
    return SIZE{needed.right - needed.left, needed.bottom - needed.top};
}

// Whether the screen shows `text` in `area` as the status line draws it:
// black in the dialog's font on white, from the top left. Only dark and
// light are compared, so any screen depth will do.
bool ShowsText(const RECT& area, const std::string& text)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const Canvas expected(width, height);
    const HFONT font = CreateDialogFont();
    if (!expected.Ready() || !font) {
        if (font)
            DeleteObject(font);
        return false;
    }
    const HGDIOBJ displaced = SelectObject(expected.Dc(), font);
    RECT all{0, 0, width, height};
    FillRect(expected.Dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(expected.Dc(), RGB(0, 0, 0));
    SetBkMode(expected.Dc(), TRANSPARENT);
    DrawTextA(expected.Dc(), text.c_str(), static_cast<int>(text.size()), &all, DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(expected.Dc(), displaced);
    DeleteObject(font);

    const auto dark = [](COLORREF colour) {
        return GetRValue(colour) + GetGValue(colour) + GetBValue(colour) < 3 * 128;
    };
    const Screenshot shot;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (dark(shot.Pixel(area.left + x, area.top + y)) != dark(expected.Pixel(x, y)))
                return false;
        }
    }
    return true;
}

std::vector<std::string> StatisticsLines(int scanned, int infected, int removed)
{
    std::vector<std::string> lines;
    if (infected > 0)
        lines.emplace_back(" ");
    lines.emplace_back("Scanning statistics");
    lines.emplace_back(30, '-');
    lines.push_back("Total files scanned\t\t:  " + std::to_string(scanned));
    lines.push_back("Total files infected\t\t:  " + std::to_string(infected));
    lines.push_back("Total files removed\t\t:  " + std::to_string(removed));
    return lines;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool IsFinalStatus(const std::string& status)
{
    return status == "Scanning completed" || status == "Scanning terminated";
}

// The controls shown on a screen, and the buttons' states on it.
struct ScreenState {
    std::set<int> Shown;
    std::set<int> Enabled;
    std::set<int> Disabled;
};

void ExpectScreen(HWND dialog, const ScreenState& expected)
{
    for (int id : AllMainControls)
        EXPECT_EQ(IsShown(dialog, id), expected.Shown.count(id) == 1) << "shown: control " << id;
    for (int id : expected.Enabled)
        EXPECT_TRUE(IsEnabled(dialog, id)) << "enabled: control " << id;
    for (int id : expected.Disabled)
        EXPECT_FALSE(IsEnabled(dialog, id)) << "disabled: control " << id;
}

enum class Screen { Idle, Scanning, Finished };

const ScreenState ScanScreen = {
    {ScanningFrameId, StatusLineId, SearchingId, ResultListId, ResultFrameId, CancelId, ScanId, DownloadId,
     CloseId, FamilyLineId, LogoId},
    {CancelId},
    {ScanId, ProductLinkId, RemovalLinkId},
};

const ScreenState FinishedScreen = {
    {ScanningFrameId, StatusLineId, ResultListId, ResultFrameId, OkId, ScanId, DownloadId, CloseId, FamilyLineId,
     LogoId},
    {OkId},
    {ScanId},
};

class TidorWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ClearDriveButTree();
        SetSuiteInstalled(false);
        // A pointer left over the new window would hover one of its buttons.
        ParkPointer();
    }
    void TearDown() override
    {
        program_.reset();
        SetSuiteInstalled(false);
    }

    // Starts tidor.exe and waits for its main window.
    void Start()
    {
        program_.emplace(ProgramPath);
        ASSERT_TRUE(program_->Started()) << ProgramPath;
        main_ = program_->WaitForDialogWith(ScanId, StartTimeout);
        ASSERT_NE(main_, nullptr) << "no main window";
        EXPECT_EQ(WindowText(main_), Caption);
        // Keys go where the focus is: a new window takes it only once the
        // system has made it active, which a loaded machine may delay.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const HWND focus = FocusOf(main_);
                return focus == main_ || IsChild(main_, focus);
            },
            StartTimeout))
            << "the window never took the focus";
    }

    std::string Status() const { return ControlText(main_, StatusLineId); }

    // Starts a scan and follows it into the tree on D:.
    void StartScan()
    {
        Click(main_, ScanId);
        ASSERT_TRUE(WaitUntil([&] { return IsShown(main_, StatusLineId); }, ReactionTimeout)) << "no scan screen";
        FollowStatusUntil([](const std::string& status) {
            return StartsWith(status, std::string(DriveDTree.Root) + "\\") || IsFinalStatus(status);
        });
        ASSERT_FALSE(statuses_.empty());
        ASSERT_FALSE(IsFinalStatus(statuses_.back())) << "the scan ended before it could be watched";
    }

    // Reads the status line and keeps its text when it changed.
    std::string SampleStatus()
    {
        const std::string status = Status();
        if (statuses_.empty() || statuses_.back() != status)
            statuses_.push_back(status);
        return status;
    }

    // Samples the status line until `stop` holds for it.
    void FollowStatusUntil(const std::function<bool(const std::string&)>& stop)
    {
        WaitUntil([&] { return stop(SampleStatus()); }, ScanTimeout);
    }

    void FollowStatusToTheEnd() { FollowStatusUntil(IsFinalStatus); }

    void SaveScreenshot(const std::string& name) const
    {
        char folder[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableA("TIDOR_GUI_ARTIFACTS", folder, sizeof folder);
        ASSERT_TRUE(length > 0 && length < sizeof folder) << "no folder for the screenshots";
        const std::string path = std::string(folder) + "\\" + name + ".bmp";
        EXPECT_TRUE(Screenshot().Save(path)) << path;
    }

    // Each button of `screen` under the pointer: it shows its focus picture
    // and takes the focus (unless disabled), and shows its normal picture
    // again once the pointer has left.
    void ExpectHoverLooks(Screen screen);

    std::optional<RunningProgram> program_;
    HWND main_ = nullptr;
    // The status line's texts since the scan started.
    std::vector<std::string> statuses_;
};

// The skinned buttons: the caption that names their pictures, their size
// (that of the picture, whatever the template says) and the screen on which
// the pointer can reach them.
struct ButtonSkin {
    const char* Name;
    int Id;
    SIZE Size;
    Screen HoveredOn;
    bool Enabled;
};

const ButtonSkin ButtonSkins[] = {
    {"X", CloseId, {21, 21}, Screen::Idle, true},
    {"SCAN", ScanId, {180, 33}, Screen::Idle, true},
    {"DOWNLOAD", DownloadId, {180, 33}, Screen::Idle, true},
    {"ULINK", RemovalLinkId, {350, 28}, Screen::Idle, true},
    {"DLINK", ProductLinkId, {350, 43}, Screen::Idle, true},
    {"HALVANELOGO", LogoId, {100, 36}, Screen::Idle, true},
    {"CANCEL", CancelId, {92, 24}, Screen::Scanning, true},
    // Disabled, it gets neither the pointer nor the focus.
    {"SCAN", ScanId, {180, 33}, Screen::Scanning, false},
    {"OK", OkId, {92, 24}, Screen::Finished, true},
};

// The share of a picture's pixels a screen must show for the picture to be
// the one shown.
constexpr double Shown = 0.98;

void TidorWindow::ExpectHoverLooks(Screen screen)
{
    for (const ButtonSkin& button : ButtonSkins) {
        if (button.HoveredOn != screen)
            continue;
        SCOPED_TRACE(std::string(button.Name) + (button.Enabled ? "" : " disabled"));
        const HWND control = GetDlgItem(main_, button.Id);
        const RECT rect = ControlRect(main_, button.Id);
        EXPECT_EQ(rect.right - rect.left, button.Size.cx);
        EXPECT_EQ(rect.bottom - rect.top, button.Size.cy);
        const POINT corner{rect.left, rect.top};
        const std::string name = button.Name;
        const Picture hovered(ProgramPath, (name + (button.Enabled ? "_FOCUS" : "_DISABLE")).c_str());
        const Picture left(ProgramPath, (name + (button.Enabled ? "_NOTFOCUS" : "_DISABLE")).c_str());
        ASSERT_EQ(hovered.Width(), button.Size.cx);
        ASSERT_EQ(left.Width(), button.Size.cx);
        const HWND focusBefore = FocusOf(main_);

        MovePointer(CentreOf(rect));
        EXPECT_TRUE(WaitUntil([&] { return Screenshot().ShareShowing(hovered, corner) >= Shown; }, ReactionTimeout))
            << "under the pointer it shows " << Screenshot().ShareShowing(hovered, corner);
        if (button.Enabled)
            EXPECT_TRUE(WaitUntil([&] { return FocusOf(main_) == control; }, ReactionTimeout));
        else
            EXPECT_EQ(FocusOf(main_), focusBefore);
        SaveScreenshot(std::string("hover-") + button.Name + (button.Enabled ? "" : "-disabled"));

        ParkPointer();
        EXPECT_TRUE(WaitUntil([&] { return Screenshot().ShareShowing(left, corner) >= Shown; }, ReactionTimeout))
            << "once left it shows " << Screenshot().ShareShowing(left, corner);
    }
}

struct IdleCase {
    const char* Name;
    bool SuiteInstalled;
    ScreenState Screen;
};

class IdleScreen : public TidorWindow, public testing::WithParamInterface<IdleCase> {};

TEST_P(IdleScreen, ShowsTheControlsOfItsState)
{
    ASSERT_NO_FATAL_FAILURE(SetSuiteInstalled(GetParam().SuiteInstalled));
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectScreen(main_, GetParam().Screen);
    EXPECT_EQ(ControlText(main_, TitleId),
              "Tidor Ver 1.0 - Tool to detect and remove all the variants of W32/Quol Trojan ");
    EXPECT_EQ(ControlText(main_, SuiteNoticeId), "This program is a part of Brevant antivirus software.");
    // Photographed once painted, down to the last buttons.
    WaitUntil(
        [&] {
            const Screenshot shot;
            for (auto [id, name] : {std::pair<int, const char*>{ScanId, "SCAN_NOTFOCUS"}, {CloseId, "X_NOTFOCUS"}}) {
                const RECT rect = ControlRect(main_, id);
                if (shot.ShareShowing(Picture(ProgramPath, name), POINT{rect.left, rect.top}) < Shown)
                    return false;
            }
            return true;
        },
        ReactionTimeout);
    SaveScreenshot(std::string("idle-") + GetParam().Name);
}

const IdleCase IdleCases[] = {
    {"Alone",
     false,
     {{ScanId, DownloadId, CloseId, RemovalLinkId, ProductLinkId, TitleId, MakerNoticeId, FamilyLineId, LogoId},
      {ScanId, DownloadId, CloseId, RemovalLinkId, ProductLinkId},
      {}}},
    {"WithTheSuite",
     true,
     {{ScanId, DownloadId, CloseId, RemovalLinkId, TitleId, SuiteNoticeId, MakerNoticeId, FamilyLineId, LogoId},
      {ScanId, CloseId, RemovalLinkId},
      {DownloadId, ProductLinkId}}},
};
INSTANTIATE_TEST_SUITE_P(Suite, IdleScreen, testing::ValuesIn(IdleCases),
                         [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.Name); });

TEST_F(TidorWindow, SitsAtTheScreenOriginCutToItsSkin)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RECT window{};
    ASSERT_TRUE(GetWindowRect(main_, &window));
    EXPECT_EQ(window.left, MainWindowRect.left);
    EXPECT_EQ(window.top, MainWindowRect.top);
    EXPECT_EQ(window.right, MainWindowRect.right);
    EXPECT_EQ(window.bottom, MainWindowRect.bottom);
    const Picture skinPicture = Skin();
    const SIZE skin{skinPicture.Width(), skinPicture.Height()};
    // Points of the window's rectangle beside and below the skin.
    ASSERT_LT(skin.cx + 10, window.right);
    ASSERT_LT(skin.cy + 10, window.bottom);

    const Screenshot shot;
    // No window reaches the screen's far corner: it shows what lies behind.
    const COLORREF behind = shot.Pixel(shot.Width() - 1, shot.Height() - 1);
    ASSERT_NE(behind, CLR_INVALID);
    EXPECT_NE(shot.Pixel(skin.cx / 2, skin.cy / 2), behind) << "no skin on screen";
    // Beyond the skin and in its rounded corner the window is cut away.
    EXPECT_EQ(shot.Pixel(skin.cx + 10, 10), behind);
    EXPECT_EQ(shot.Pixel(10, skin.cy + 10), behind);
    EXPECT_EQ(shot.Pixel(3, 3), behind);
    // The skin is drawn where its outline was cut: its transparent colour
    // never shows.
    int magenta = 0;
    for (int y = 0; y < skin.cy; ++y)
        for (int x = 0; x < skin.cx; ++x)
            magenta += SameOnScreen(shot.Pixel(x, y), RGB(255, 0, 255));
    EXPECT_EQ(magenta, 0);
}

TEST_F(TidorWindow, EnterDoesNothingWhileIdle)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    PressKey(VK_RETURN);
    EXPECT_FALSE(program_->HasEnded(1000));
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_TRUE(IsEnabled(main_, ScanId));
    EXPECT_FALSE(IsShown(main_, StatusLineId));
}

// Presses the left button at a screen point, moves by (dx, dy) and lets go,
// as the user's mouse would.
void DragBy(POINT from, int dx, int dy)
{
    MovePointer(from);
    INPUT press{};
    press.type = INPUT_MOUSE;
    press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &press, sizeof press);
    Sleep(100);
    for (int step = 1; step <= 5; ++step)
        MovePointer(POINT{from.x + dx * step / 5, from.y + dy * step / 5});
    INPUT release{};
    release.type = INPUT_MOUSE;
    release.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &release, sizeof release);
}

TEST_F(TidorWindow, IsDraggedByItsBody)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RECT before{};
    ASSERT_TRUE(GetWindowRect(main_, &before));
    // A point of the light-blue body between the links and the notice.
    DragBy(POINT{before.left + 260, before.top + 235}, 60, 40);
    RECT after{};
    EXPECT_TRUE(WaitUntil(
        [&] {
            GetWindowRect(main_, &after);
            return after.left == before.left + 60 && after.top == before.top + 40;
        },
        ReactionTimeout))
        << "the window is at " << after.left << "," << after.top;
}

TEST_F(TidorWindow, IdleButtonsTakeTheFocusUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectHoverLooks(Screen::Idle);
}

TEST_F(TidorWindow, ButtonsOfTheScanUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(BuildTrees());
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(StartScan());
    ExpectHoverLooks(Screen::Scanning);

    Click(main_, CancelId);
    const HWND question = program_->WaitForDialogWith(QuestionTextId, ReactionTimeout);
    ASSERT_NE(question, nullptr) << "no question";
    Click(question, QuestionYesId);
    FollowStatusToTheEnd();
    ASSERT_EQ(statuses_.back(), "Scanning terminated");
    ExpectHoverLooks(Screen::Finished);
}

struct ClosingWay {
    const char* Name;
    std::function<void(HWND)> Act;
};

class ClosingWhileIdle : public TidorWindow, public testing::WithParamInterface<ClosingWay> {};

TEST_P(ClosingWhileIdle, EndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    GetParam().Act(main_);
    EXPECT_TRUE(program_->HasEnded(ReactionTimeout));
}

const auto PressAltF4 = [](HWND) { PressChord(VK_MENU, VK_F4); };

const ClosingWay ClosingWays[] = {
    {"EscapeKey", [](HWND) { PressKey(VK_ESCAPE); }},
    {"CloseBox", [](HWND main) { Click(main, CloseId); }},
};
INSTANTIATE_TEST_SUITE_P(Ways, ClosingWhileIdle, testing::ValuesIn(ClosingWays),
                         [](const testing::TestParamInfo<ClosingWay>& info) { return std::string(info.param.Name); });

class ClosingTheFinishedScreen : public TidorWindow, public testing::WithParamInterface<ClosingWay> {};

TEST_P(ClosingTheFinishedScreen, EndsTheProgram)
{
    WriteFileText("D:\\clean.txt", "nothing to see");
    ASSERT_NO_FATAL_FAILURE(Start());
    Click(main_, ScanId);
    // The hand leaves the button it pressed.
    ParkPointer();
    FollowStatusToTheEnd();
    ASSERT_EQ(statuses_.back(), "Scanning completed");
    ASSERT_TRUE(WaitUntil([&] { return IsShown(main_, OkId); }, ReactionTimeout));
    // The focus is where a person expects it: on OK.
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(main_) == GetDlgItem(main_, OkId); }, ReactionTimeout));
    GetParam().Act(main_);
    EXPECT_TRUE(program_->HasEnded(ReactionTimeout));
}

const ClosingWay FinishedClosingWays[] = {
    {"EscapeKey", [](HWND) { PressKey(VK_ESCAPE); }},
    {"CloseBox", [](HWND main) { Click(main, CloseId); }},
    {"OkButton", [](HWND main) { Click(main, OkId); }},
    // OK has the focus: Enter and Space press it.
    {"EnterKey", [](HWND) { PressKey(VK_RETURN); }},
    {"SpaceKey", [](HWND) { PressKey(VK_SPACE); }},
    {"AltF4", PressAltF4},
};
INSTANTIATE_TEST_SUITE_P(Ways, ClosingTheFinishedScreen, testing::ValuesIn(FinishedClosingWays),
                         [](const testing::TestParamInfo<ClosingWay>& info) { return std::string(info.param.Name); });

TEST_F(TidorWindow, ScanRemovesTheSampleAndReportsTheWalk)
{
    WriteInfectedSample("D:\\infected.exe", 1);
    MakeFolders("D:\\clean");
    WriteFileText("D:\\clean\\readme.txt", "nothing to see");
    WriteFileText("D:\\clean\\tool.exe", "MZ");
    ASSERT_NO_FATAL_FAILURE(BuildTrees());
    // The three files written here; the trees hold folders only.
    const int files = CountFiles("C:") + 3;

    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(StartScan());
    ExpectScreen(main_, ScanScreen);
    // SCAN, which had the focus, is disabled: the dialog holds it.
    EXPECT_EQ(FocusOf(main_), main_);
    EXPECT_EQ(ControlText(main_, ScanningFrameId), "Scanning");
    EXPECT_EQ(ControlText(main_, SearchingId), "Searching for W32/Quol Trojan and its variants");
    SaveScreenshot("scanning");

    FollowStatusToTheEnd();
    EXPECT_EQ(statuses_.back(), "Scanning completed");
    // The last text reaches the screen at once, not at the next repaint.
    const DWORD ended = GetTickCount();
    const RECT status = ClientAreaOnScreen(GetDlgItem(main_, StatusLineId));
    EXPECT_TRUE(WaitUntil([&] { return ShowsText(status, "Scanning completed"); }, FinalStatusDelay))
        << "after " << GetTickCount() - ended << " ms";
    // The line follows the walk: through the tree on C:, then the one on D:.
    const auto firstInside = [&](const char* root) {
        return std::find_if(statuses_.begin(), statuses_.end(),
                            [&](const std::string& status) { return StartsWith(status, std::string(root) + "\\"); });
    };
    const auto onC = firstInside(DriveCTree.Root);
    const auto onD = firstInside(DriveDTree.Root);
    EXPECT_NE(onC, statuses_.end());
    EXPECT_NE(onD, statuses_.end());
    EXPECT_LT(onC, onD);
    EXPECT_GE(std::count_if(onD, statuses_.end(),
                            [&](const std::string& status) { return StartsWith(status, DriveDTree.Root); }),
              10);

    std::vector<std::string> expected = StatisticsLines(files, 1, 1);
    expected.insert(expected.begin(), "D:\\infected.exe     W32/Quol.Hoik.Trojan removed");
    EXPECT_EQ(ListBoxLines(GetDlgItem(main_, ResultListId)), expected);
    ExpectScreen(main_, FinishedScreen);
    EXPECT_EQ(ControlText(main_, ScanningFrameId), "");
    // Where the caption was, above the frame's top line, the skin shows
    // again (it is drawn from the window's corner).
    const Picture skin = Skin();
    const RECT frame = ControlRect(main_, ScanningFrameId);
    RECT window{};
    ASSERT_TRUE(GetWindowRect(main_, &window));
    const auto notSkin = [&] {
        const Screenshot shot;
        int differing = 0;
        for (int y = frame.top; y < frame.top + CaptionBand; ++y)
            for (int x = frame.left; x < frame.right; ++x)
                differing += !SameOnScreen(shot.Pixel(x, y), skin.Pixel(x - window.left, y - window.top));
        return differing;
    };
    EXPECT_TRUE(WaitUntil([&] { return notSkin() == 0; }, ReactionTimeout))
        << notSkin() << " pixels where the caption was are not the skin's";
    SaveScreenshot("finished");

    EXPECT_FALSE(FileExists("D:\\infected.exe"));
    EXPECT_TRUE(FileExists("D:\\clean\\readme.txt"));
    EXPECT_TRUE(FileExists("D:\\clean\\tool.exe"));

    Click(main_, OkId);
    EXPECT_TRUE(program_->HasEnded(ReactionTimeout));
}

// Whether `upper` lies above `lower` in the order of top-level windows.
bool IsAbove(HWND upper, HWND lower)
{
    for (HWND window = GetWindow(lower, GW_HWNDPREV); window; window = GetWindow(window, GW_HWNDPREV)) {
        if (window == upper)
            return true;
    }
    return false;
}

// The active window of `window`'s thread.
HWND ActiveOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndActive : nullptr;
}

// A way of answering "Terminate the Scan now?", and whether it stops.
struct Answer {
    const char* Name;
    std::function<void(HWND)> Give;
    bool Stops;
};

const Answer Yes = {"Yes", [](HWND question) { Click(question, QuestionYesId); }, true};
const Answer No = {"No", [](HWND question) { Click(question, QuestionNoId); }, false};
// Esc in the question means No.
const Answer EscapeKey = {"EscapeKey", [](HWND) { PressKey(VK_ESCAPE); }, false};
// YES has the focus when the question opens; Tab moves it to NO.
const Answer EnterKey = {"EnterKey", [](HWND) { PressKey(VK_RETURN); }, true};
const Answer TabThenEnter = {"TabThenEnter",
                             [](HWND) {
                                 PressKey(VK_TAB);
                                 PressKey(VK_RETURN);
                             },
                             false};

struct QuestionCase {
    const char* Way;
    std::function<void(HWND)> Ask;
    const char* Title;
    Answer Given;
};

constexpr const char* LateSample = "D:\\zlast\\infected.exe";

class QuestionDuringScan : public TidorWindow, public testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionDuringScan, IsAskedOnceOverTheDisabledWindowAndAnswered)
{
    ASSERT_NO_FATAL_FAILURE(BuildTrees());
    // Walked after the tree on D:, which holds folders only: a scan
    // stopped inside the tree never reaches it.
    MakeFolders("D:\\zlast");
    WriteInfectedSample(LateSample, 1);
    const int files = CountFiles("C:");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(StartScan());

    GetParam().Ask(main_);
    const HWND question = program_->WaitForDialogWith(QuestionTextId, ReactionTimeout);
    ASSERT_NE(question, nullptr) << "no question";
    EXPECT_NE(question, main_);
    EXPECT_EQ(WindowText(question), GetParam().Title);
    EXPECT_EQ(ControlText(question, QuestionTextId), "Terminate the Scan now?");
    for (auto [id, shown] : {std::pair<int, bool>{QuestionYesId, true}, {QuestionNoId, true}, {QuestionOkId, false},
                             {QuestionCancelId, false}, {QuestionOkAloneId, false}})
        EXPECT_EQ(IsShown(question, id), shown) << "question's control " << id;
    // The main window owns the question and is disabled under it.
    EXPECT_EQ(GetWindow(question, GW_OWNER), main_);
    EXPECT_FALSE(IsWindowEnabled(main_));

    // The hand wanders over the main window's buttons and presses CANCEL
    // and X again: the question stays the only one, on top and active.
    const std::string asked = SampleStatus();
    for (int id : {CloseId, DownloadId, CancelId})
        MovePointer(CentreOf(ControlRect(main_, id)));
    Click(main_, CancelId);
    Click(main_, CloseId);
    ParkPointer();
    EXPECT_FALSE(WaitUntil([&] { return program_->DialogsWith(QuestionTextId).size() != 1; }, 500))
        << program_->DialogsWith(QuestionTextId).size() << " questions";
    EXPECT_TRUE(IsAbove(question, main_));
    EXPECT_EQ(ActiveOf(main_), question);
    // The walk waits for the answer.
    EXPECT_FALSE(IsFinalStatus(asked)) << "the scan ended before the question";
    EXPECT_EQ(Status(), asked);
    SaveScreenshot(std::string("question-") + GetParam().Way + "-then-" + GetParam().Given.Name);

    GetParam().Given.Give(question);
    EXPECT_TRUE(WaitUntil([&] { return program_->DialogsWith(QuestionTextId).empty(); }, ReactionTimeout));
    EXPECT_TRUE(IsWindowEnabled(main_));
    if (!GetParam().Given.Stops) {
        // The main window is active again, with the focus where Esc reaches
        // its dialog: on the dialog itself or on the button that asked.
        EXPECT_TRUE(WaitUntil(
            [&] {
                const HWND focus = FocusOf(main_);
                return ActiveOf(main_) == main_ && (focus == main_ || IsChild(main_, focus));
            },
            ReactionTimeout))
            << "the focus is on " << FocusOf(main_);
    }
    const size_t answeredAt = statuses_.size();
    FollowStatusToTheEnd();
    const std::vector<std::string> lines = ListBoxLines(GetDlgItem(main_, ResultListId));
    if (!GetParam().Given.Stops) {
        // The walk went on through the rest of the tree to the sample.
        EXPECT_EQ(statuses_.back(), "Scanning completed");
        EXPECT_GE(statuses_.size() - answeredAt, 3u);
        std::vector<std::string> expected = StatisticsLines(files + 1, 1, 1);
        expected.insert(expected.begin(), std::string(LateSample) + "     W32/Quol.Hoik.Trojan removed");
        EXPECT_EQ(lines, expected);
        EXPECT_FALSE(FileExists(LateSample));
    } else {
        // The walk stopped at the answer: the next text was the last, and
        // the sample was never reached.
        EXPECT_EQ(statuses_.back(), "Scanning terminated");
        EXPECT_EQ(statuses_.size() - answeredAt, 1u) << testing::PrintToString(std::vector<std::string>(
            statuses_.begin() + static_cast<std::ptrdiff_t>(answeredAt) - 1, statuses_.end()));
        EXPECT_EQ(lines, StatisticsLines(files, 0, 0));
        EXPECT_TRUE(FileExists(LateSample));
    }
    ExpectScreen(main_, FinishedScreen);
}

const auto AskByEscape = [](HWND) { PressKey(VK_ESCAPE); };
const auto AskByCancel = [](HWND main) { Click(main, CancelId); };
const auto AskByCloseBox = [](HWND main) { Click(main, CloseId); };
// The pointer gives CANCEL the focus and leaves; Enter then presses it.
const auto AskByEnterOnCancel = [](HWND main) {
    MovePointer(CentreOf(ControlRect(main, CancelId)));
    WaitUntil([&] { return FocusOf(main) == GetDlgItem(main, CancelId); }, ReactionTimeout);
    ParkPointer();
    PressKey(VK_RETURN);
};

const QuestionCase QuestionCases[] = {
    {"EscapeKey", AskByEscape, Caption, No},
    {"EscapeKey", AskByEscape, Caption, Yes},
    {"EscapeKey", AskByEscape, Caption, EnterKey},
    {"EscapeKey", AskByEscape, Caption, TabThenEnter},
    {"Cancel", AskByCancel, Caption, EscapeKey},
    {"Cancel", AskByCancel, Caption, Yes},
    {"EnterOnCancel", AskByEnterOnCancel, Caption, TabThenEnter},
    {"CloseBox", AskByCloseBox, "DialogBoxTitle", No},
    {"CloseBox", AskByCloseBox, "DialogBoxTitle", Yes},
    // Alt+F4 is the close box's key.
    {"AltF4", PressAltF4, "DialogBoxTitle", EnterKey},
};
INSTANTIATE_TEST_SUITE_P(Answers, QuestionDuringScan, testing::ValuesIn(QuestionCases),
                         [](const testing::TestParamInfo<QuestionCase>& info) {
                             return std::string(info.param.Way) + "Then" + info.param.Given.Name;
                         });

class EscapeBeforeTheScanStarts : public TidorWindow, public testing::WithParamInterface<Answer> {};

TEST_P(EscapeBeforeTheScanStarts, AsksAndNeverScansUnderTheQuestion)
{
    constexpr const char* Sample = "D:\\infected.exe";
    WriteInfectedSample(Sample, 1);
    const int files = CountFiles("C:") + 1;
    ASSERT_NO_FATAL_FAILURE(Start());
    // Esc follows the click within the 100 ms before the scan starts.
    Click(main_, ScanId);
    PressKey(VK_ESCAPE);
    const HWND question = program_->WaitForDialogWith(QuestionTextId, ReactionTimeout);
    ASSERT_NE(question, nullptr) << "no question";
    EXPECT_EQ(WindowText(question), Caption);
    // The start timer ticks on under the question, but nothing is scanned.
    const std::string asked = Status();
    EXPECT_EQ(asked.find(":\\"), std::string::npos) << asked;
    EXPECT_FALSE(WaitUntil([&] { return Status() != asked; }, 500)) << Status();
    SaveScreenshot(std::string("question-before-the-scan-then-") + GetParam().Name);

    GetParam().Give(question);
    FollowStatusToTheEnd();
    const std::vector<std::string> lines = ListBoxLines(GetDlgItem(main_, ResultListId));
    if (GetParam().Stops) {
        EXPECT_EQ(statuses_.back(), "Scanning terminated");
        EXPECT_EQ(lines, StatisticsLines(0, 0, 0));
        EXPECT_TRUE(FileExists(Sample));
    } else {
        EXPECT_EQ(statuses_.back(), "Scanning completed");
        std::vector<std::string> expected = StatisticsLines(files, 1, 1);
        expected.insert(expected.begin(), std::string(Sample) + "     W32/Quol.Hoik.Trojan removed");
        EXPECT_EQ(lines, expected);
        EXPECT_FALSE(FileExists(Sample));
    }
    ExpectScreen(main_, FinishedScreen);
}

INSTANTIATE_TEST_SUITE_P(Answers, EscapeBeforeTheScanStarts, testing::Values(Yes, No),
                         [](const testing::TestParamInfo<Answer>& info) { return std::string(info.param.Name); });

TEST_F(TidorWindow, ASecondCopyEndsWithoutAWindow)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RunningProgram second(ProgramPath);
    ASSERT_TRUE(second.Started());
    bool secondShowedAWindow = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            secondShowedAWindow = secondShowedAWindow || !second.Windows().empty();
            return second.HasEnded(0);
        },
        ReactionTimeout));
    EXPECT_FALSE(secondShowedAWindow);
    EXPECT_FALSE(program_->HasEnded(0));
    EXPECT_EQ(WindowsCaptioned(Caption), std::vector<HWND>{main_});
}

// Skinned buttons of a window: control id and the caption that names their
// pictures.
using SkinnedButtons = std::vector<std::pair<int, std::string>>;

// Whether the screen shows `focused` in its focus picture and every other
// button of `buttons` in its normal one.
bool ShowsOnlyFocusPicture(HWND window, const SkinnedButtons& buttons, int focused)
{
    const Screenshot shot;
    for (const auto& [id, skin] : buttons) {
        const RECT rect = ControlRect(window, id);
        const Picture picture(ProgramPath, (skin + (id == focused ? "_FOCUS" : "_NOTFOCUS")).c_str());
        if (shot.ShareShowing(picture, POINT{rect.left, rect.top}) < Shown)
            return false;
    }
    return true;
}

// The keyboard focus is on button `id`, and the screen shows it so.
void ExpectFocusOn(HWND window, const SkinnedButtons& buttons, int id)
{
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == GetDlgItem(window, id); }, ReactionTimeout))
        << "the focus is not on control " << id;
    EXPECT_TRUE(WaitUntil([&] { return ShowsOnlyFocusPicture(window, buttons, id); }, ReactionTimeout))
        << "control " << id << " is not the one button drawn with the focus";
}

// The question's buttons in their tab order, those shown.
SkinnedButtons ShownQuestionButtons(HWND question)
{
    SkinnedButtons shown;
    for (const auto& [id, skin] : SkinnedButtons{{QuestionYesId, "YES"},
                                                 {QuestionNoId, "NO"},
                                                 {QuestionOkId, "OK"},
                                                 {QuestionCancelId, "CANCEL"},
                                                 {QuestionOkAloneId, "OK"}}) {
        if (IsShown(question, id))
            shown.emplace_back(id, skin);
    }
    return shown;
}

constexpr unsigned YesNoStyle = MB_YESNO | MB_ICONQUESTION;
constexpr unsigned OkCancelStyle = MB_OKCANCEL | MB_ICONINFORMATION;
constexpr unsigned OkAloneStyle = MB_ICONINFORMATION;

struct QuestionKeysCase {
    const char* Name;
    unsigned Style;
    // Pressed in this order; the last one answers.
    std::vector<WORD> Keys;
    // The button with the focus after each key but the last.
    std::vector<int> FocusAfter;
    DWORD Answer;
};

class QuestionByKeys : public TidorWindow, public testing::WithParamInterface<QuestionKeysCase> {};

TEST_P(QuestionByKeys, AnswersWithTheFocusedButton)
{
    const QuestionKeysCase& test = GetParam();
    ASSERT_EQ(test.FocusAfter.size() + 1, test.Keys.size());
    RunningProgram probe(std::string(QuestionProbePath) + " " + std::to_string(test.Style) +
                         " Terminate the Scan now?");
    ASSERT_TRUE(probe.Started()) << QuestionProbePath;
    const HWND question = probe.WaitForDialogWith(QuestionTextId, StartTimeout);
    ASSERT_NE(question, nullptr) << "no question";
    const SkinnedButtons buttons = ShownQuestionButtons(question);
    ASSERT_FALSE(buttons.empty());
    // The first button has the focus when the question opens.
    ExpectFocusOn(question, buttons, buttons.front().first);
    for (size_t key = 0; key < test.FocusAfter.size(); ++key) {
        PressKey(test.Keys[key]);
        ExpectFocusOn(question, buttons, test.FocusAfter[key]);
    }
    SaveScreenshot(std::string("question-keys-") + test.Name);
    PressKey(test.Keys.back());
    ASSERT_TRUE(probe.HasEnded(ReactionTimeout)) << "the question is still open";
    EXPECT_EQ(probe.ExitCode(), test.Answer);
}

const QuestionKeysCase QuestionKeysCases[] = {
    {"YesNoEnter", YesNoStyle, {VK_RETURN}, {}, IDYES},
    {"YesNoTabEnter", YesNoStyle, {VK_TAB, VK_RETURN}, {QuestionNoId}, IDNO},
    {"YesNoTabTabEnter", YesNoStyle, {VK_TAB, VK_TAB, VK_RETURN}, {QuestionNoId, QuestionYesId}, IDYES},
    {"YesNoRightEnter", YesNoStyle, {VK_RIGHT, VK_RETURN}, {QuestionNoId}, IDNO},
    {"YesNoDownUpEnter", YesNoStyle, {VK_DOWN, VK_UP, VK_RETURN}, {QuestionNoId, QuestionYesId}, IDYES},
    {"YesNoLeftEnter", YesNoStyle, {VK_LEFT, VK_RETURN}, {QuestionNoId}, IDNO},
    {"YesNoSpace", YesNoStyle, {VK_SPACE}, {}, IDYES},
    {"YesNoTabSpace", YesNoStyle, {VK_TAB, VK_SPACE}, {QuestionNoId}, IDNO},
    {"YesNoEscape", YesNoStyle, {VK_ESCAPE}, {}, IDNO},
    {"OkCancelEnter", OkCancelStyle, {VK_RETURN}, {}, IDOK},
    {"OkCancelTabEnter", OkCancelStyle, {VK_TAB, VK_RETURN}, {QuestionCancelId}, IDCANCEL},
    {"OkCancelRightEnter", OkCancelStyle, {VK_RIGHT, VK_RETURN}, {QuestionCancelId}, IDCANCEL},
    {"OkCancelEscape", OkCancelStyle, {VK_ESCAPE}, {}, IDCANCEL},
    {"OkAloneEnter", OkAloneStyle, {VK_RETURN}, {}, IDOK},
    {"OkAloneTabEnter", OkAloneStyle, {VK_TAB, VK_RETURN}, {QuestionOkAloneId}, IDOK},
    {"OkAloneEscape", OkAloneStyle, {VK_ESCAPE}, {}, IDCANCEL},
};
INSTANTIATE_TEST_SUITE_P(Keys, QuestionByKeys, testing::ValuesIn(QuestionKeysCases),
                         [](const testing::TestParamInfo<QuestionKeysCase>& info) {
                             return std::string(info.param.Name);
                         });

// Where a page opened from the window is written: the address handler of
// the tests' prefix records the address instead of showing it.
constexpr const char* OpenedPageRecord = "C:\\opened-page.txt";

void RecordOpenedPages()
{
    DeleteFileA(OpenedPageRecord);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::string command = std::string("C:\\windows\\system32\\cmd.exe /c echo %1>") + OpenedPageRecord;
    const LONG written = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                        static_cast<DWORD>(command.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(written, ERROR_SUCCESS);
}

std::string OpenedPage()
{
    const std::vector<uint8_t> bytes = ReadFileBytes(OpenedPageRecord);
    std::string page(bytes.begin(), bytes.end());
    while (!page.empty() && (page.back() == '\n' || page.back() == '\r' || page.back() == ' '))
        page.pop_back();
    return page;
}

constexpr const char* ProductPage = "http://www.halvane.example/pages/Brevant-2014-Anti-virus/pgid-336527.aspx";
constexpr const char* RemovalToolsPage = "http://www.halvane.example/pages/Virus-Removal-Tools/pgid-332271.aspx";

enum class KeyOutcome { Nothing, Ends, StartsTheScan, OpensTheProductPage, OpensTheRemovalToolsPage };

struct MainKeysCase {
    const char* Name;
    bool SuiteInstalled;
    // Keys that move the focus from the first control, and the button they
    // leave it on.
    std::vector<WORD> Moves;
    int FocusedId;
    WORD Press;
    KeyOutcome Outcome;
};

class IdleScreenByKeys : public TidorWindow, public testing::WithParamInterface<MainKeysCase> {};

TEST_P(IdleScreenByKeys, PressesTheFocusedButton)
{
    const MainKeysCase& test = GetParam();
    ASSERT_NO_FATAL_FAILURE(SetSuiteInstalled(test.SuiteInstalled));
    ASSERT_NO_FATAL_FAILURE(RecordOpenedPages());
    WriteFileText("D:\\clean.txt", "nothing to see");
    const int files = CountFiles("C:") + CountFiles("D:");
    ASSERT_NO_FATAL_FAILURE(Start());
    SkinnedButtons buttons;
    for (const ButtonSkin& button : ButtonSkins) {
        if (button.HoveredOn == Screen::Idle && IsShown(main_, button.Id) && IsEnabled(main_, button.Id))
            buttons.emplace_back(button.Id, button.Name);
    }
    // The focus starts on the first control, the logo.
    ExpectFocusOn(main_, buttons, LogoId);
    for (WORD key : test.Moves)
        PressKey(key);
    ExpectFocusOn(main_, buttons, test.FocusedId);
    SaveScreenshot(std::string("keys-") + test.Name);
    PressKey(test.Press);

    switch (test.Outcome) {
    case KeyOutcome::Nothing:
        EXPECT_FALSE(program_->HasEnded(1000));
        EXPECT_TRUE(IsEnabled(main_, ScanId));
        EXPECT_FALSE(IsShown(main_, StatusLineId));
        EXPECT_FALSE(FileExists(OpenedPageRecord));
        break;
    case KeyOutcome::Ends:
        EXPECT_TRUE(program_->HasEnded(ReactionTimeout));
        break;
    case KeyOutcome::StartsTheScan:
        EXPECT_TRUE(WaitUntil([&] { return IsShown(main_, StatusLineId); }, ReactionTimeout)) << "no scan screen";
        FollowStatusToTheEnd();
        EXPECT_EQ(statuses_.back(), "Scanning completed");
        EXPECT_EQ(ListBoxLines(GetDlgItem(main_, ResultListId)), StatisticsLines(files, 0, 0));
        // The finished screen: Enter presses OK, which has the focus.
        ASSERT_TRUE(WaitUntil([&] { return FocusOf(main_) == GetDlgItem(main_, OkId); }, ReactionTimeout));
        PressKey(VK_RETURN);
        EXPECT_TRUE(program_->HasEnded(ReactionTimeout));
        break;
    case KeyOutcome::OpensTheProductPage:
    case KeyOutcome::OpensTheRemovalToolsPage: {
        const std::string page =
            test.Outcome == KeyOutcome::OpensTheProductPage ? ProductPage : RemovalToolsPage;
        EXPECT_TRUE(WaitUntil([&] { return OpenedPage() == page; }, ReactionTimeout))
            << "opened: " << OpenedPage();
        EXPECT_FALSE(program_->HasEnded(0));
        EXPECT_TRUE(IsEnabled(main_, ScanId));
        break;
    }
    }
}

constexpr WORD Tab = VK_TAB;

const MainKeysCase MainKeysCases[] = {
    {"EnterOnTheLogo", false, {}, LogoId, VK_RETURN, KeyOutcome::Nothing},
    {"TabToScanThenEnter", false, {Tab, Tab, Tab, Tab, Tab}, ScanId, VK_RETURN, KeyOutcome::StartsTheScan},
    {"TabToScanThenSpace", false, {Tab, Tab, Tab, Tab, Tab}, ScanId, VK_SPACE, KeyOutcome::StartsTheScan},
    // The arrows go round the buttons in the order of Tab.
    {"LeftToScanThenEnter", false, {VK_LEFT}, ScanId, VK_RETURN, KeyOutcome::StartsTheScan},
    {"TabToTheCloseBoxThenEnter", false, {Tab, Tab, Tab}, CloseId, VK_RETURN, KeyOutcome::Ends},
    {"DownToTheCloseBoxThenSpace", false, {VK_DOWN, VK_DOWN, VK_DOWN}, CloseId, VK_SPACE, KeyOutcome::Ends},
    {"TabToTheRemovalLinkThenEnter", false, {Tab}, RemovalLinkId, VK_RETURN,
     KeyOutcome::OpensTheRemovalToolsPage},
    {"RightToTheProductLinkThenSpace", false, {VK_RIGHT, VK_RIGHT}, ProductLinkId, VK_SPACE,
     KeyOutcome::OpensTheProductPage},
    {"TabToDownloadThenEnter", false, {Tab, Tab, Tab, Tab}, DownloadId, VK_RETURN,
     KeyOutcome::OpensTheProductPage},
    // The product link is hidden and DOWNLOAD disabled: Tab passes them by.
    {"WithTheSuiteTabToScanThenEnter", true, {Tab, Tab, Tab}, ScanId, VK_RETURN, KeyOutcome::StartsTheScan},
};
INSTANTIATE_TEST_SUITE_P(Keys, IdleScreenByKeys, testing::ValuesIn(MainKeysCases),
                         [](const testing::TestParamInfo<MainKeysCase>& info) { return std::string(info.param.Name); });

TEST_F(TidorWindow, KeysDuringTheScanNeverStartAnother)
{
    ASSERT_NO_FATAL_FAILURE(BuildTrees());
    const int files = CountFiles("C:") + CountFiles("D:");
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int tab = 0; tab < 5; ++tab)
        PressKey(VK_TAB);
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(main_) == GetDlgItem(main_, ScanId); }, ReactionTimeout));
    PressKey(VK_RETURN);
    FollowStatusUntil([](const std::string& status) {
        return StartsWith(status, std::string(DriveDTree.Root) + "\\") || IsFinalStatus(status);
    });
    ASSERT_FALSE(IsFinalStatus(statuses_.back())) << "the scan ended before it could be watched";
    for (WORD key : {VK_RETURN, VK_SPACE, VK_TAB, VK_RETURN, VK_RIGHT, VK_SPACE})
        PressKey(key);
    EXPECT_EQ(FocusOf(main_), main_);
    FollowStatusToTheEnd();
    EXPECT_EQ(statuses_.back(), "Scanning completed");
    // One scan, reported once.
    EXPECT_EQ(ListBoxLines(GetDlgItem(main_, ResultListId)), StatisticsLines(files, 0, 0));
    ExpectScreen(main_, FinishedScreen);
}

// A text of `length` characters in words, as a notice of that length reads.
std::string TextOfLength(size_t length)
{
    std::string text;
    while (text.size() < length)
        text += "the scan removed the files ";
    text.resize(length);
    return text;
}

struct QuestionText {
    const char* Name;
    std::string Text;
};

class QuestionOfEachLength : public TidorWindow, public testing::WithParamInterface<QuestionText> {};

// The question grows with its text: the whole text shows above the
// buttons, and the picture, the text and the buttons lie inside it.
TEST_P(QuestionOfEachLength, ShowsItsWholeText)
{
    std::string argument;
    for (char c : GetParam().Text)
        argument += c == '\n' ? std::string("\\n") : std::string(1, c);
    RunningProgram probe(std::string(QuestionProbePath) + " " + std::to_string(YesNoStyle) + " " + argument);
    ASSERT_TRUE(probe.Started()) << QuestionProbePath;
    const HWND question = probe.WaitForDialogWith(QuestionTextId, StartTimeout);
    ASSERT_NE(question, nullptr) << "no question";
    EXPECT_EQ(ControlText(question, QuestionTextId), GetParam().Text);
    const SkinnedButtons buttons = ShownQuestionButtons(question);
    ExpectFocusOn(question, buttons, QuestionYesId);
    SaveScreenshot(std::string("question-length-") + GetParam().Name);

    const RECT client = ClientAreaOnScreen(question);
    const auto inside = [&](const RECT& rect) {
        return rect.left >= client.left && rect.top >= client.top && rect.right <= client.right &&
               rect.bottom <= client.bottom;
    };
    const RECT text = ClientAreaOnScreen(GetDlgItem(question, QuestionTextId));
    EXPECT_TRUE(inside(ControlRect(question, 1085))) << "the picture reaches out of the question";
    EXPECT_TRUE(inside(text)) << "the text reaches out of the question";
    int buttonsTop = client.bottom;
    for (const auto& [id, skin] : buttons) {
        const RECT button = ControlRect(question, id);
        EXPECT_TRUE(inside(button)) << skin << " reaches out of the question";
        buttonsTop = std::min<int>(buttonsTop, button.top);
    }
    // The text control paints its whole rectangle: it must not reach into
    // the buttons. A static wraps its text at word breaks and cuts off what
    // is left below.
    EXPECT_LE(text.bottom, buttonsTop) << "the text control covers the buttons";
    const HFONT font = CreateDialogFont();
    ASSERT_NE(font, nullptr);
    const SIZE needs = TextNeeds(font, GetParam().Text, text.right - text.left, DT_LEFT | DT_WORDBREAK);
    DeleteObject(font);
    EXPECT_LE(needs.cy, text.bottom - text.top) << "the text control cuts off the text";
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(probe.HasEnded(ReactionTimeout));
}

// One text in each band of 30 characters by which the question grows, and
// the questions the scan asks.
const QuestionText QuestionTexts[] = {
    {"Terminate", "Terminate the Scan now?"},
    {"Band30to59", TextOfLength(45)},
    {"Band60to89", TextOfLength(75)},
    {"Restart", "The system has to be restarted to remove the virus completely from your system. \n\n Restart now?"},
    {"Band120to149", TextOfLength(135)},
    {"FoundInMemory",
     "W32/Quol.Trojan  found in memory! registry entries created by the worm are removed. You must restart the "
     "computer and run this program to continue scanning.\n\nRestart the computer now?"},
};
INSTANTIATE_TEST_SUITE_P(Texts, QuestionOfEachLength, testing::ValuesIn(QuestionTexts),
                         [](const testing::TestParamInfo<QuestionText>& info) { return std::string(info.param.Name); });

// The fonts the main window's texts are drawn in; the caller deletes them.
HFONT CreateTextFont(int id)
{
    switch (id) {
    case FamilyLineId: {
        // The dialog's font made bold, 15 pixels high.
        LOGFONTA font{};
        const HFONT dialog = CreateDialogFont();
        GetObjectA(dialog, sizeof font, &font);
        DeleteObject(dialog);
        font.lfHeight = 15;
        font.lfWeight = FW_BOLD;
        return CreateFontIndirectA(&font);
    }
    case SearchingId:
        return CreateFontA(15, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Arial");
    default:
        return CreateDialogFont();
    }
}

// Each text shown on the main window fits its control whole.
void ExpectTextsFit(HWND main, std::initializer_list<int> ids)
{
    for (int id : ids) {
        if (!IsShown(main, id))
            continue;
        const std::string text = ControlText(main, id);
        const RECT area = ClientAreaOnScreen(GetDlgItem(main, id));
        const HFONT font = CreateTextFont(id);
        ASSERT_NE(font, nullptr);
        const SIZE needs = TextNeeds(font, text, 0, DT_SINGLELINE | DT_NOPREFIX);
        DeleteObject(font);
        EXPECT_LE(needs.cx, area.right - area.left) << "control " << id << " cuts off \"" << text << "\"";
        EXPECT_LE(needs.cy, area.bottom - area.top) << "control " << id << " cuts off the foot of \"" << text << "\"";
    }
}

// The column of the first mark after a gap of at least `gap` columns of
// the row's own background, from the row's left edge; -1 when none.
int ColumnAfterGap(const Screenshot& shot, int left, int right, int top, int bottom, int gap)
{
    const COLORREF background = shot.Pixel(left + 1, top + 1);
    int blank = 0;
    bool marked = false;
    for (int x = left + 1; x < right; ++x) {
        bool mark = false;
        for (int y = top; y < bottom && !mark; ++y)
            mark = !SameOnScreen(shot.Pixel(x, y), background);
        if (mark) {
            if (marked && blank >= gap)
                return x;
            marked = true;
            blank = 0;
        } else {
            ++blank;
        }
    }
    return -1;
}

TEST_F(TidorWindow, TextsFitAndTheStatisticsLineUp)
{
    WriteInfectedSample("D:\\infected.exe", 1);
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectTextsFit(main_, {TitleId, SuiteNoticeId, MakerNoticeId, FamilyLineId});
    Click(main_, ScanId);
    ParkPointer();
    ASSERT_TRUE(WaitUntil([&] { return IsShown(main_, StatusLineId); }, ReactionTimeout)) << "no scan screen";
    ExpectTextsFit(main_, {SearchingId, FamilyLineId});
    FollowStatusToTheEnd();
    ExpectTextsFit(main_, {StatusLineId, FamilyLineId});

    // The three counts' colons stand in one column, as the tabs mean them to.
    const HWND list = GetDlgItem(main_, ResultListId);
    const std::vector<std::string> lines = ListBoxLines(list);
    ASSERT_GE(lines.size(), 3u);
    DWORD_PTR height = 0;
    DWORD_PTR top = 0;
    ASSERT_TRUE(SendMessageTimeoutW(list, LB_GETITEMHEIGHT, 0, 0, SMTO_NORMAL, ReactionTimeout, &height));
    ASSERT_TRUE(SendMessageTimeoutW(list, LB_GETTOPINDEX, 0, 0, SMTO_NORMAL, ReactionTimeout, &top));
    const RECT area = ClientAreaOnScreen(list);
    for (size_t line = lines.size() - 3; line < lines.size(); ++line)
        ASSERT_TRUE(StartsWith(lines[line], "Total files ")) << lines[line];
    std::set<int> colons;
    const auto lineUp = [&] {
        const Screenshot shot;
        colons.clear();
        for (size_t line = lines.size() - 3; line < lines.size(); ++line) {
            const int rowTop = area.top + static_cast<int>((line - top) * height);
            const int rowBottom = std::min<int>(area.bottom, rowTop + static_cast<int>(height));
            colons.insert(ColumnAfterGap(shot, area.left, area.right, rowTop, rowBottom, 8));
        }
        return colons.size() == 1 && colons.count(-1) == 0;
    };
    EXPECT_TRUE(WaitUntil(lineUp, ReactionTimeout)) << "the colons stand at " << testing::PrintToString(colons);
    SaveScreenshot("statistics");
}

} // namespace
