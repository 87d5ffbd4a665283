// Files whose names the ANSI code page cannot express (Cyrillic and CJK
// under the prefix's Western code page): the 8-bit functions would never
// reach them, so on NT the scan walks, opens and removes with the wide ones.

#include <gtest/gtest.h>

#include "tests/win/WinTestSupport.h"
#include "tools/forge/SampleForge.h"

namespace {

// Folder "вирус" and files "троян.exe", "木马.exe" (infected) and
// "заметка.txt" (clean).
const std::wstring Folder = L"D:\\\x0432\x0438\x0440\x0443\x0441";
const std::wstring Infected = Folder + L"\\\x0442\x0440\x043e\x044f\x043d.exe";
const std::wstring AlsoInfected = Folder + L"\\\x6728\x9a6c.exe";
const std::wstring Clean = Folder + L"\\\x0437\x0430\x043c\x0435\x0442\x043a\x0430.txt";

void WriteWide(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool ExistsWide(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ForeignNames : public testing::Test {
protected:
    void SetUp() override
    {
        DrainMessages();
        ClearFolder("D:");
        ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
        const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[1]);
        ASSERT_TRUE(sample);
        WriteWide(Infected, sample->Bytes);
        WriteWide(AlsoInfected, sample->Bytes);
        WriteWide(Clean, {'n', 'o', 't', 'e'});
    }

    void ExpectFoundAndRemoved()
    {
        RecordedScan scan;
        scan.Run("D:");
        EXPECT_FALSE(ExistsWide(Infected));
        EXPECT_FALSE(ExistsWide(AlsoInfected));
        EXPECT_TRUE(ExistsWide(Clean));
        // The lines show the path in the ANSI code page, '?' where it cannot.
        const std::vector<std::string> expected = {
            "D:\\?????\\?????.exe     W32/Quol.Hoik.Trojan removed",
            "D:\\?????\\??.exe     W32/Quol.Hoik.Trojan removed",
        };
        ASSERT_GE(scan.ResultLines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(scan.ResultLines.begin(), scan.ResultLines.begin() + 2), expected);
        EXPECT_EQ(scan.Session.Statistics.FilesScanned, 3);
        EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 2);
        EXPECT_EQ(scan.TimesShown("D:\\?????\\???????.txt"), 1);
    }
};

TEST_F(ForeignNames, AreFoundAndRemovedOnNT5)
{
    if (RequestedVersion() != "winxp")
        GTEST_SKIP() << "checked in winxp mode";
    ExpectFoundAndRemoved();
}

TEST_F(ForeignNames, AreFoundAndRemovedOnNT4)
{
    if (RequestedVersion() != "nt40")
        GTEST_SKIP() << "checked in nt40 mode";
    ExpectFoundAndRemoved();
}

TEST_F(ForeignNames, AreRenamedOnNT5)
{
    if (RequestedVersion() != "winxp")
        GTEST_SKIP() << "checked in winxp mode";
    RecordedScan scan;
    scan.Session.UserAction = ActionRename;
    scan.Run("D:");
    EXPECT_FALSE(ExistsWide(Infected));
    EXPECT_TRUE(ExistsWide(Folder + L"\\\x0442\x0440\x043e\x044f\x043d.Vxe"));
    EXPECT_EQ(scan.Session.Statistics.FilesRenamed, 2);
}

} // namespace
