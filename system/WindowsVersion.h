#pragma once
// Which family of Windows runs the program, asked afresh on every call: the
// 9x and NT families offer different ways to list processes, delete files
// at restart and reboot.

// Results of GetOsFamily.
enum : int {
    OsFamilyUnknown = 0, // the version could not be read
    OsFamilyOther = 1,
    OsFamily9x = 4,
    OsFamilyNT = 5,
};

// Results of GetNtGeneration.
enum : int {
    NtGenerationOther = 0, // not NT, the version unreadable, or NT 6 and later
    NtGeneration4 = 5,     // NT 4 and older
    NtGeneration5 = 6,     // 2000, XP, Server 2003
};

int GetOsFamily();
int GetNtGeneration();
