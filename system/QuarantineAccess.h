#pragma once
// Who may touch the quarantine. On NT its folder, and everything in it,
// admits Administrators and SYSTEM with full control and nobody else:
// otherwise a user without rights could read a trojan back out of it, or
// plant an index that an administrator's restore would carry out and so
// write anywhere. The 9x family has no access lists.

#include <windows.h>

#include <string>
#include <vector>

class QuarantineAccess {
public:
    // Builds the access list on NT; nothing on the 9x family.
    QuarantineAccess();
    QuarantineAccess(const QuarantineAccess&) = delete;
    QuarantineAccess& operator=(const QuarantineAccess&) = delete;

    // What a folder or file of the quarantine is made with, so that it never
    // exists with a wider list: null on the 9x family, or when the list
    // could not be built.
    SECURITY_ATTRIBUTES* Attributes();

    // Gives `folder`, its run folders and their files the list, replacing
    // what they had, so that what was made with a wider list is narrowed
    // before use. True when done, and on the 9x family, where there is
    // nothing to do.
    bool Narrow(const std::string& folder);

private:
    bool nt_ = false;
    bool built_ = false;
    std::vector<DWORD> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};
