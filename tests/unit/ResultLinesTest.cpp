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
    EXPECT_EQ(RegistryLineText("W32/Quol.Trojan"), "System Registry     W32/Quol.Trojan removed");
    // The family name keeps its trailing blank: two blanks before "removed".
    EXPECT_EQ(ResultLineText(Outcome::Removed, "C:\\a.exe", "W32/Quol.Trojan "),
              "C:\\a.exe     W32/Quol.Trojan  removed");
}

TEST(RenamedPath, ChangesTheFirstCharacterOfTheExtension)
{
    struct Case {
        const char* path;
        const char* renamed; // null: cannot be renamed
    };
    const Case table[] = {
        {"C:\\setup.exe", "C:\\setup.Vxe"},
        {"C:\\a.b\\archive.tar.gz", "C:\\a.b\\archive.tar.Vz"},
        {"C:\\x\\file.e", "C:\\x\\file.V"},
        {"C:\\x\\noext", nullptr},
        {"C:\\folder.d\\noext", nullptr}, // a dot in a folder name is not the file's
        {"C:\\x\\trailing.", nullptr},
        {"", nullptr},
    };
    for (const Case& test : table) {
        const std::optional<std::string> renamed = RenamedPath(test.path);
        if (test.renamed)
            EXPECT_EQ(renamed, std::optional<std::string>(test.renamed)) << test.path;
        else
            EXPECT_FALSE(renamed) << test.path;
    }
}

} // namespace
