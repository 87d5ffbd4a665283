/*
 * Checks the text of one result line (path, five blanks, family name, outcome word) and the
 * renaming of a file's extension. The outcomes use their own capitalisation, and the mail outcomes
 * differ from the file ones. The renaming cases are table-driven, in both UTF-8 and 8-bit code
 * page modes.
 */
#include <gtest/gtest.h>

#include "scan/ResultLines.h"

namespace {

TEST(ResultLines, StandFiveBlanksApart)
{
    const std::string path = "C:\\WINDOWS\\system32\\abc.exe";
    const std::string name = "W32/Quol.Hoik.Trojan";
    EXPECT_EQ(ResultLineText(Outcome::Removed, path, name), path + "     " + name + " removed");
    EXPECT_EQ(ResultLineText(Outcome::UnableToRemove, path, name), path + "     " + name + " Unable to remove");
    EXPECT_EQ(ResultLineText(Outcome::Renamed, path, name), path + "     " + name + " renamed");
    EXPECT_EQ(ResultLineText(Outcome::RenameFailed, path, name), path + "     " + name + " Rename failed");
    EXPECT_EQ(ResultLineText(Outcome::LeftBySetting, path, name),
              path + "     " + name + " not disinfected as per user's selection");
    EXPECT_EQ(ResultLineText(Outcome::MailLeftBySetting, path, name),
              path + "     " + name + " Not Disinfected As Per User's Selection");
    EXPECT_EQ(ResultLineText(Outcome::MailRemoveFailed, path, name), path + "     " + name + " Remove failed");
    // Registry lines put the fixed text "System Registry" where the path would be.
    EXPECT_EQ(RegistryLineText("W32/Quol.Trojan"), "System Registry     W32/Quol.Trojan removed");
    // The family name keeps its trailing blank: two blanks before "removed".
    EXPECT_EQ(ResultLineText(Outcome::Removed, "C:\\a.exe", "W32/Quol.Trojan "),
              "C:\\a.exe     W32/Quol.Trojan  removed");
}

// Only the extension of the last path component counts. Its first character becomes 'V', and a
// path with no extension, or with an empty one, cannot be renamed.
TEST(RenamedPath, ChangesTheFirstCharacterOfTheExtension)
{
    struct Case {
        const char* path;
        bool utf8;
        const char* renamed; // null: cannot be renamed
    };
    const Case table[] = {
        {"C:\\setup.exe", false, "C:\\setup.Vxe"},
        {"C:\\a.b\\archive.tar.gz", false, "C:\\a.b\\archive.tar.Vz"},
        {"C:\\x\\file.e", false, "C:\\x\\file.V"},
        {"C:\\x\\noext", false, nullptr},
        {"C:\\folder.d\\noext", false, nullptr}, // a dot in a folder name is not the file's
        {"C:\\x\\trailing.", false, nullptr},
        {"", false, nullptr},
        // A character of several bytes is replaced whole in UTF-8 ...
        {"C:\\x\\a.\xd1\x84\xd0\xb0", true, "C:\\x\\a.V\xd0\xb0"},
        {"C:\\x\\a.\xe6\x96\x87z", true, "C:\\x\\a.Vz"},
        // ... and byte by byte in an 8-bit code page.
        {"C:\\x\\a.\xe9\xa9", false, "C:\\x\\a.V\xa9"},
    };
    for (const Case& test : table) {
        const std::optional<std::string> renamed = RenamedPath(test.path, test.utf8);
        if (test.renamed)
            EXPECT_EQ(renamed, std::optional<std::string>(test.renamed)) << test.path;
        else
            EXPECT_FALSE(renamed) << test.path;
    }
}

} // namespace
