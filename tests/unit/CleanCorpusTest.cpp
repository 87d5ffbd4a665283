// Real PE files that nobody here wrote must not carry any record's probes.
// The size test is left out on purpose: almost no real file has a record's
// exact size, and the probes are what could go wrong.

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "engine/Matcher.h"
#include "engine/SignatureTable.h"
#include "scan/PosixFileSource.h"

namespace {

constexpr const char* WineWindowsLibraries = "/usr/lib/i386-linux-gnu/wine/i386-windows";

TEST(CleanCorpus, WinesOwnLibrariesCarryNoProbes)
{
    DIR* folder = opendir(WineWindowsLibraries);
    if (!folder)
        GTEST_SKIP() << WineWindowsLibraries << " is missing (Wine is not installed)";
    int portableExecutables = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string path = std::string(WineWindowsLibraries) + "/" + entry->d_name;
        PosixFileSource file;
        if (!file.Open(path))
            continue; // not a regular file
        ByteReader reader(file);
        PeHeaders headers;
        if (!ReadPeHeaders(reader, headers))
            continue;
        ++portableExecutables;
        for (const SignatureRecord* record = SignatureTable; record->name[0] != '\0'; ++record)
            EXPECT_FALSE(ProbesMatch(reader, headers, *record)) << path << " " << record->name;
        EXPECT_EQ(FindMatchingRecord(reader), nullptr) << path;
    }
    closedir(folder);
    EXPECT_GT(portableExecutables, 500);
}

} // namespace
