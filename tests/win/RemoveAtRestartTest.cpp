// wininit.ini holds renames other programs scheduled too: a change must
// never cut it short or leave it half written, whatever fails on the way.

#include <gtest/gtest.h>

#include "scan/RemoveAtRestart.h"
#include "scan/WininitText.h"
#include "tests/win/WinTestSupport.h"

namespace {

constexpr const char* Wininit = "C:\\windows\\wininit.ini";
constexpr const char* NewText = "C:\\windows\\wininit.tdn";
constexpr const char* OldText = "C:\\windows\\wininit.tdo";

// Sections before and after [rename], a blank line closing it, and line
// ends of both kinds.
const std::string OldWininit = "[boot]\r\nshell=Explorer.exe\r\n"
                               "[Rename]\r\nC:\\WINDOWS\\NEW.DLL=C:\\WINDOWS\\OLD.DLL\r\nNUL=C:\\GONE.EXE\n\r\n"
                               "[386Enh]\r\ndevice=x.vxd\r\n";

std::string TemporaryCopy()
{
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    return std::string(folder, length) + "wininit.ini";
}

// The file's text; null when there is no such file.
std::optional<std::string> TextOf(const std::string& path)
{
    if (!FileExists(path))
        return std::nullopt;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class WininitFile : public testing::Test {
protected:
    // Nothing is left for the next start of the prefix to carry out.
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        for (const std::string& path : {std::string(Wininit), std::string(NewText), std::string(OldText),
                                        TemporaryCopy()})
            DeleteFileA(path.c_str());
    }
};

TEST_F(WininitFile, AnEntryGoesIntoTheRenameSectionOfAnExistingFileOn9x)
{
    if (RequestedVersion() != "win98")
        GTEST_SKIP() << "wininit.ini is the 9x family's";
    ClearFolder("D:");
    MakeFolders("D:\\Program Files\\x");
    const std::string doomed = "D:\\Program Files\\x\\doomed.exe";
    WriteFileText(doomed, "held");
    WriteFileText(Wininit, OldWininit);

    EXPECT_EQ(ScheduleDeleteAtRestart(FileSystem(), doomed), 1);
    char shortPath[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(doomed.c_str(), shortPath, sizeof shortPath), 0u);
    // The entry goes just before the next section, after the blank line.
    EXPECT_EQ(TextOf(Wininit), "[boot]\r\nshell=Explorer.exe\r\n"
                               "[Rename]\r\nC:\\WINDOWS\\NEW.DLL=C:\\WINDOWS\\OLD.DLL\r\nNUL=C:\\GONE.EXE\n\r\n"
                               "NUL=" +
                                   std::string(shortPath) + "\r\n[386Enh]\r\ndevice=x.vxd\r\n");
    EXPECT_EQ(TextOf(TemporaryCopy()), OldWininit) << "the old file, copied to the temporary folder";
    EXPECT_FALSE(FileExists(NewText));
    EXPECT_FALSE(FileExists(OldText));
}

TEST_F(WininitFile, IsCreatedWhenThereIsNone)
{
    EXPECT_TRUE(AddWininitRename("NUL", "C:\\ONE.EXE"));
    EXPECT_EQ(TextOf(Wininit), "[rename]\r\nNUL=C:\\ONE.EXE\r\n");
    EXPECT_FALSE(FileExists(TemporaryCopy())) << "nothing to copy";
    EXPECT_FALSE(FileExists(NewText));
}

TEST_F(WininitFile, OneHeldByAnotherProgramIsLeftAsItWas)
{
    WriteFileText(Wininit, OldWininit);
    const HANDLE held = CreateFileA(Wininit, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(AddWininitRename("NUL", "C:\\ONE.EXE"));
    CloseHandle(held);
    EXPECT_EQ(TextOf(Wininit), OldWininit);
    EXPECT_FALSE(FileExists(NewText));
    EXPECT_FALSE(FileExists(OldText));
}

struct FaultCase {
    const char* name;
    bool fileExists;
    WininitStep step;
    StepFault fault;
    // Whether the first entry is in wininit.ini once the next change is
    // done (a failed change answers false; after a power cut no answer
    // counts).
    bool firstEntryKept;
};

class Faults : public WininitFile, public testing::WithParamInterface<FaultCase> {};

// A change meets the fault; at every step the old text or the new one is on
// the disk whole. Then a second change runs as the next scan would: it
// finishes or drops what the first left, and nothing of the old file is lost.
TEST_P(Faults, LeaveTheOldTextOrTheNewOneWhole)
{
    const FaultCase& c = GetParam();
    const std::optional<std::string> old = c.fileExists ? std::optional<std::string>(OldWininit) : std::nullopt;
    if (old)
        WriteFileText(Wininit, *old);
    const std::string first = AddWininitRenameText(old, "NUL", "C:\\ONE.EXE");

    std::vector<WininitStep> steps;
    const bool answer = AddWininitRename("NUL", "C:\\ONE.EXE", [&](WininitStep step) {
        steps.push_back(step);
        const std::optional<std::string> now = TextOf(Wininit);
        const bool whole = now == old || now == first || (!now && TextOf(OldText) == old && TextOf(NewText) == first);
        EXPECT_TRUE(whole) << "before step " << static_cast<int>(step);
        if (step != c.step)
            return StepFault::None;
        // A write cut short leaves part of the new text.
        if (step == WininitStep::WriteNewText && c.fault == StepFault::PowerLost)
            WriteFileText(NewText, first.substr(0, first.size() / 2));
        return c.fault;
    });
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), c.step) << "the fault's step was reached";
    if (c.fault == StepFault::Fails) {
        EXPECT_EQ(answer, c.firstEntryKept);
        EXPECT_EQ(TextOf(Wininit), c.firstEntryKept ? first : old);
        EXPECT_FALSE(FileExists(NewText));
    }

    EXPECT_TRUE(AddWininitRename("NUL", "C:\\TWO.EXE"));
    EXPECT_EQ(TextOf(Wininit), AddWininitRenameText(c.firstEntryKept ? first : old, "NUL", "C:\\TWO.EXE"));
    EXPECT_FALSE(FileExists(NewText));
    EXPECT_FALSE(FileExists(OldText));
}

INSTANTIATE_TEST_SUITE_P(
    Wininit, Faults,
    testing::Values(FaultCase{"WriteFails", true, WininitStep::WriteNewText, StepFault::Fails, false},
                    FaultCase{"PowerLostWhileWriting", true, WininitStep::WriteNewText, StepFault::PowerLost, false},
                    FaultCase{"SettingAsideFails", true, WininitStep::SetOldAside, StepFault::Fails, false},
                    FaultCase{"PowerLostBeforeSettingAside", true, WininitStep::SetOldAside, StepFault::PowerLost,
                              false},
                    FaultCase{"PuttingInPlaceFails", true, WininitStep::PutNewInPlace, StepFault::Fails, false},
                    // Between the renames: the next change puts the new text in place.
                    FaultCase{"PowerLostBetweenTheRenames", true, WininitStep::PutNewInPlace, StepFault::PowerLost,
                              true},
                    FaultCase{"DroppingTheOldCopyFails", true, WininitStep::DropOldCopy, StepFault::Fails, true},
                    FaultCase{"PowerLostBeforeDroppingTheOldCopy", true, WininitStep::DropOldCopy,
                              StepFault::PowerLost, true},
                    FaultCase{"NewFileWriteFails", false, WininitStep::WriteNewText, StepFault::Fails, false},
                    FaultCase{"PowerLostWhileWritingANewFile", false, WininitStep::WriteNewText, StepFault::PowerLost,
                              false},
                    FaultCase{"NewFilePuttingInPlaceFails", false, WininitStep::PutNewInPlace, StepFault::Fails,
                              false},
                    FaultCase{"PowerLostBeforePuttingANewFileInPlace", false, WininitStep::PutNewInPlace,
                              StepFault::PowerLost, false}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

} // namespace
