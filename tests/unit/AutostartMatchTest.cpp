/*
 * Checks MatchAutostartValue, which decides whether an autostart command text starts the infected
 * file. It returns FullPath when the text names the file by its whole path, Bare when the text
 * gives only the file name and the file sits directly in a system folder, and None otherwise. It
 * also checks ThirtyTwoBitViewPath, which rewrites a System32 folder to SysWOW64. Each
 * AutostartCase row gives the raw text, an optional expansion, the infected path, the registry
 * view and the expected result. The table pins down case-insensitive comparison, quoting, the
 * characters that may end the program path, and which folders count as system folders in each
 * view.
 */
#include <gtest/gtest.h>

#include "system/AutostartMatch.h"

namespace {

// Infected sits outside any system folder, so a bare "abc.exe" must never match it. InSystem32 and
// InSysWow64 differ in case from the texts that name them, which exercises case-insensitive
// comparison.
const std::string Infected = "c:\\x\\abc.exe";
const std::string InSystem32 = "C:\\WINDOWS\\system32\\abc.exe";
const std::string InSysWow64 = "C:\\Windows\\SysWOW64\\abc.exe";
constexpr RegistryView ThirtyTwoBit = RegistryView::ThirtyTwoBit;

struct AutostartCase {
    const char* name;
    std::string text;
    const char* expanded; // null: expansion failed
    std::string infectedPath;
    AutostartMatch expected;
    // The view defaults to Native, so only rows that give a sixth value run under the 32-bit view.
    RegistryView view = RegistryView::Native;
};

class AutostartValue : public testing::TestWithParam<AutostartCase> {};

TEST_P(AutostartValue, MatchesOnlyValuesStartingTheInfectedFile)
{
    const AutostartCase& c = GetParam();
    // A null pointer in the row becomes nullopt, so a row can stand for a failed expansion without
    // spelling out std::optional in the table.
    const std::optional<std::string> expanded =
        c.expanded ? std::optional<std::string>(c.expanded) : std::nullopt;
    EXPECT_EQ(MatchAutostartValue(c.text, expanded, c.infectedPath, c.view), c.expected);
}

// The program path may end at a space, tab, comma or closing quote, but not inside a longer name:
// "abc.exe.bak" and "abc.exe2" give None. Only one opening quote is skipped, so two quotes give
// None. The raw text is tried on its own ("TextMatchesExpansionDoesNot" still gives FullPath),
// while "%X%" expanding to the infected path gives None. Bare matches need the file directly in
// system32 or system (syswow64 or system under the 32-bit view), never in a subfolder or in a
// look-alike folder name.
const AutostartCase Cases[] = {
    {"FullPathAlone", "c:\\x\\abc.exe", nullptr, Infected, AutostartMatch::FullPath},
    {"FullPathWithArgumentsOtherCase", "C:\\X\\ABC.EXE /x", nullptr, Infected, AutostartMatch::FullPath},
    {"InfectedPathInOtherCase", "c:\\x\\abc.exe", nullptr, "C:\\X\\ABC.EXE", AutostartMatch::FullPath},
    {"FullPathQuoted", "\"c:\\x\\abc.exe\" -a", nullptr, Infected, AutostartMatch::FullPath},
    {"FullPathBeforeComma", "c:\\x\\abc.exe,1", nullptr, Infected, AutostartMatch::FullPath},
    {"FullPathBeforeTab", "c:\\x\\abc.exe\t-a", nullptr, Infected, AutostartMatch::FullPath},
    {"BackupCopy", "c:\\x\\abc.exe.bak", nullptr, Infected, AutostartMatch::None},
    {"LongerName", "c:\\x\\abc.exe2", nullptr, Infected, AutostartMatch::None},
    {"PrefixFolder", "d:\\c:\\x\\abc.exe", nullptr, Infected, AutostartMatch::None},
    {"OtherName", "c:\\x\\abcd.exe", nullptr, Infected, AutostartMatch::None},
    {"OnlyOneQuoteSkipped", "\"\"c:\\x\\abc.exe", nullptr, Infected, AutostartMatch::None},
    {"InfectedPathAsArgument", "c:\\tools\\run.exe c:\\x\\abc.exe", nullptr, Infected, AutostartMatch::None},
    {"ExpansionOnly", "%SystemRoot%\\system32\\abc.exe", "C:\\WINDOWS\\system32\\abc.exe",
     "c:\\windows\\system32\\abc.exe", AutostartMatch::FullPath},
    {"ExpansionQuoted", "\"%SystemRoot%\\system32\\abc.exe\" /s", "\"C:\\WINDOWS\\system32\\abc.exe\" /s",
     InSystem32, AutostartMatch::FullPath},
    {"ExpansionOfOtherFile", "%SystemRoot%\\system32\\abcd.exe", "C:\\WINDOWS\\system32\\abcd.exe",
     InSystem32, AutostartMatch::None},
    {"TextMatchesExpansionDoesNot", "c:\\x\\abc.exe", "c:\\y\\abc.exe", Infected, AutostartMatch::FullPath},
    {"BareInSystem32", "abc.exe", nullptr, InSystem32, AutostartMatch::Bare},
    {"BareInSystemOtherCase", "ABC.EXE", nullptr, "c:\\windows\\SYSTEM\\abc.exe", AutostartMatch::Bare},
    {"BareWithArguments", "abc.exe /x", nullptr, InSystem32, AutostartMatch::Bare},
    {"BareWithTab", "abc.exe\t/x", nullptr, InSystem32, AutostartMatch::Bare},
    {"BareQuotedWithArguments", "\"abc.exe\" /x", nullptr, InSystem32, AutostartMatch::Bare},
    {"BareQuoted", "\"Abc.exe\"", nullptr, InSystem32, AutostartMatch::Bare},
    {"BareInOtherFolder", "abc.exe", nullptr, Infected, AutostartMatch::None},
    {"BareInSubfolderOfSystem32", "abc.exe", nullptr, "c:\\windows\\system32\\drivers\\abc.exe",
     AutostartMatch::None},
    {"BareInFolderEndingInSystem", "abc.exe", nullptr, "c:\\mysystem\\abc.exe", AutostartMatch::None},
    {"BareInFolderStartingWithSystem32", "abc.exe", nullptr, "c:\\system32x\\abc.exe", AutostartMatch::None},
    {"BareLongerName", "abc.exe2", nullptr, InSystem32, AutostartMatch::None},
    {"BareOtherProgram", "java.exe -jar tool.jar", nullptr, "c:\\windows\\system32\\a.exe",
     AutostartMatch::None},
    {"BareArgumentNamesInfected", "run.exe abc.exe", nullptr, InSystem32, AutostartMatch::None},
    {"BareIgnoresFullPathExpansion", "%X%", "c:\\x\\abc.exe", Infected, AutostartMatch::None},
    {"LeadingBackslashIsBare", "\\windows\\system32\\abc.exe", nullptr, "\\windows\\system32\\abc.exe",
     AutostartMatch::None},
    {"EmptyText", "", nullptr, InSystem32, AutostartMatch::None},
    {"EmptyTextInfectedFolderOnly", "", nullptr, "c:\\windows\\system32\\", AutostartMatch::None},
    {"EmptyInfectedPath", " c:\\x\\abc.exe", nullptr, "", AutostartMatch::None},
    {"EmptyInfectedPathBare", "", nullptr, "", AutostartMatch::None},
    {"InfectedWithoutBackslashBare", "abc.exe", nullptr, "abc.exe", AutostartMatch::None},
    {"InfectedWithoutBackslashFullPath", "abc.exe c:\\x", nullptr, "abc.exe", AutostartMatch::None},
    // On 64-bit Windows, System32 in the 32-bit view is SysWOW64.
    {"NativeSystem32IsNotSysWow64", "c:\\windows\\system32\\abc.exe", nullptr, InSysWow64, AutostartMatch::None},
    {"NativeSysWow64", "c:\\windows\\syswow64\\abc.exe /a", nullptr, InSysWow64, AutostartMatch::FullPath},
    {"ThirtyTwoBitSystem32IsSysWow64", "\"C:\\Windows\\System32\\abc.exe\" -a", nullptr, InSysWow64,
     AutostartMatch::FullPath, ThirtyTwoBit},
    {"ThirtyTwoBitSystem32IsNotSystem32", "c:\\windows\\system32\\abc.exe", nullptr, InSystem32,
     AutostartMatch::None, ThirtyTwoBit},
    {"ThirtyTwoBitSysWow64", "c:\\windows\\syswow64\\abc.exe", nullptr, InSysWow64, AutostartMatch::FullPath,
     ThirtyTwoBit},
    {"ThirtyTwoBitExpansion", "%SystemRoot%\\system32\\abc.exe", "C:\\WINDOWS\\system32\\abc.exe", InSysWow64,
     AutostartMatch::FullPath, ThirtyTwoBit},
    {"ThirtyTwoBitOnlyTheFolderName", "c:\\windows\\system32x\\abc.exe", nullptr,
     "c:\\windows\\syswow64x\\abc.exe", AutostartMatch::None, ThirtyTwoBit},
    {"ThirtyTwoBitLookAlike", "c:\\windows\\system32\\abc.exe.bak", nullptr, InSysWow64, AutostartMatch::None,
     ThirtyTwoBit},
    {"ThirtyTwoBitBareInSysWow64", "abc.exe", nullptr, InSysWow64, AutostartMatch::Bare, ThirtyTwoBit},
    {"ThirtyTwoBitBareNotInSystem32", "abc.exe", nullptr, InSystem32, AutostartMatch::None, ThirtyTwoBit},
    {"ThirtyTwoBitBareInSystem", "abc.exe", nullptr, "c:\\windows\\system\\abc.exe", AutostartMatch::Bare,
     ThirtyTwoBit},
    {"NativeBareNotInSysWow64", "abc.exe", nullptr, InSysWow64, AutostartMatch::None},
};

// The lambda names each instance after its row, so row names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Autostart, AutostartValue, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<AutostartCase>& info) { return info.param.name; });

// Only a whole folder component named System32, in any case and with a folder before it, is
// renamed, and only the first such component. For example,
// "c:\\windows\\system32x\\system32\\abc.exe" keeps system32x and renames the later one. A leading
// "system32\\" and an existing syswow64 stay unchanged, and a trailing "system32" with no
// backslash after it is still renamed.
TEST(ThirtyTwoBitViewPath, RenamesTheFirstFolderNamedSystem32Only)
{
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Windows\\System32\\abc.exe", "C:\\Windows\\SysWOW64\\abc.exe"},
        {"c:\\windows\\SYSTEM32\\drivers\\system32\\x.sys", "c:\\windows\\SysWOW64\\drivers\\system32\\x.sys"},
        {"c:\\windows\\system32", "c:\\windows\\SysWOW64"},
        {"\"c:\\windows\\system32\\abc.exe\" /x", "\"c:\\windows\\SysWOW64\\abc.exe\" /x"},
        {"c:\\windows\\mysystem32\\abc.exe", "c:\\windows\\mysystem32\\abc.exe"},
        {"c:\\windows\\system32x\\system32\\abc.exe", "c:\\windows\\system32x\\SysWOW64\\abc.exe"},
        {"system32\\abc.exe", "system32\\abc.exe"},
        {"c:\\windows\\syswow64\\abc.exe", "c:\\windows\\syswow64\\abc.exe"},
        {"", ""},
    };
    // Streaming the path into the failure message names the failing row, because the loop runs as
    // a single test.
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ThirtyTwoBitViewPath(path), expected) << path;
}

} // namespace
