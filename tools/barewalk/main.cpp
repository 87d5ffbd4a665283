// barewalk: the floor a scan is measured against. Walks a folder tree with
// FindFirstFileA/FindNextFileA, files and folders in one pass, and prints how
// many files it saw and how long the walk took; nothing is opened.
//
//   barewalk.exe FOLDER

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

long long Walk(const std::string& folder)
{
    long long files = 0;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::string name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++files;
        else if (name != "." && name != "..")
            files += Walk(folder + "\\" + name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: barewalk FOLDER\n", stderr);
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const long long files = Walk(argv[1]);
    QueryPerformanceCounter(&end);
    std::printf("%lld files in %.1f ms\n", files,
                static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart));
    return 0;
}
