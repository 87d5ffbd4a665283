/*
 * Checks how AddWininitRenameText adds one target=source line to the text of wininit.ini, or to no
 * file at all. The line goes at the end of the first [rename] section, just before the next
 * header, or into a new section appended at the end. A header counts only at column zero, in any
 * case, with exactly that name and anything after its bracket. Existing breaks are kept, a missing
 * last break is added, and new lines end in CRLF.
 */
#include <gtest/gtest.h>

#include "scan/WininitText.h"

namespace {

// Entry is the line every case expects added: target, '=', source and a CRLF, whatever breaks the
// existing text uses.
const std::string Target = "NUL";
const std::string Source = "C:\\PROGRA~1\\X\\Y.EXE";
const std::string Entry = "NUL=C:\\PROGRA~1\\X\\Y.EXE\r\n";

struct WininitCase {
    const char* name;
    const char* existing; // null: no file
    std::string expected;
};

class WininitText : public testing::TestWithParam<WininitCase> {};

TEST_P(WininitText, AddsTheRenameEntryOnce)
{
    const WininitCase& c = GetParam();
    // A null existing becomes nullopt, so NoFile and EmptyFile test the missing file and the empty
    // one apart, though both expect the same text.
    const std::optional<std::string> existing =
        c.existing ? std::optional<std::string>(c.existing) : std::nullopt;
    EXPECT_EQ(AddWininitRenameText(existing, Target, Source), c.expected);
}

const WininitCase Cases[] = {
    {"NoFile", nullptr, "[rename]\r\n" + Entry},
    {"EmptyFile", "", "[rename]\r\n" + Entry},
    {"BeforeNextSection", "; kept\r\n\r\n[Rename]\r\n[Boot]  \r\nkey=value\r\n",
     "; kept\r\n\r\n[Rename]\r\n" + Entry + "[Boot]  \r\nkey=value\r\n"},
    {"AfterExistingEntries", "[rename]\r\nNUL=C:\\A.EXE\r\nC:\\B.EXE=C:\\C.EXE\r\n\r\n[boot]\r\n",
     "[rename]\r\nNUL=C:\\A.EXE\r\nC:\\B.EXE=C:\\C.EXE\r\n\r\n" + Entry + "[boot]\r\n"},
    {"RenameLastWithBreak", "[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\A.EXE\r\n",
     "[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\A.EXE\r\n" + Entry},
    {"RenameLastWithoutBreak", "[rename]\r\nNUL=C:\\A.EXE", "[rename]\r\nNUL=C:\\A.EXE\r\n" + Entry},
    {"RenameHeaderWithoutBreak", "[rename]", "[rename]\r\n" + Entry},
    {"NoRenameSection", "[boot]\r\nx=1\r\n", "[boot]\r\nx=1\r\n[rename]\r\n" + Entry},
    {"NoRenameSectionWithoutBreak", "[boot]\r\nx=1", "[boot]\r\nx=1\r\n[rename]\r\n" + Entry},
    {"LineFeedsKept", "[rename]\nNUL=C:\\A.EXE\n[boot]\nx=1\n", "[rename]\nNUL=C:\\A.EXE\n" + Entry + "[boot]\nx=1\n"},
    {"LineFeedsKeptAtEnd", "[boot]\nx=1\n", "[boot]\nx=1\n[rename]\r\n" + Entry},
    {"OnlyFirstRenameSection", "[rename]\r\nNUL=C:\\A.EXE\r\n[boot]\r\n[rename]\r\nNUL=C:\\B.EXE\r\n",
     "[rename]\r\nNUL=C:\\A.EXE\r\n" + Entry + "[boot]\r\n[rename]\r\nNUL=C:\\B.EXE\r\n"},
    {"UpperCase", "[RENAME]\r\n[boot]\r\n", "[RENAME]\r\n" + Entry + "[boot]\r\n"},
    {"CommentAfterHeader", "[Rename] ; comment\r\n[boot]\r\n", "[Rename] ; comment\r\n" + Entry + "[boot]\r\n"},
    {"ShortLineNotHeader", "[renam\r\n[boot]\r\n", "[renam\r\n[boot]\r\n[rename]\r\n" + Entry},
    {"ShortLastLineNotHeader", "[renam", "[renam\r\n[rename]\r\n" + Entry},
    {"LongerNameNotHeader", "[renamed]\r\n[boot]\r\n", "[renamed]\r\n[boot]\r\n[rename]\r\n" + Entry},
    {"IndentedRenameNotHeader", " [rename]\r\n", " [rename]\r\n[rename]\r\n" + Entry},
    {"IndentedHeaderInsideSection", "[rename]\r\n [boot]\r\nx=1\r\n", "[rename]\r\n [boot]\r\nx=1\r\n" + Entry},
};

// Each case's name becomes the test's name, so names must stay unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Wininit, WininitText, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<WininitCase>& info) { return info.param.name; });

} // namespace
