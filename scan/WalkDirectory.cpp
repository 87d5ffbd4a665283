#include "scan/WalkDirectory.h"

#include <vector>

#include "scan/FileHandlerTable.h"
#include "scan/Questions.h"
#include "scan/SearchPattern.h"
#include "scan/ShortenPath.h"
#include "system/UniqueHandle.h"

namespace {

// Looking into an empty queue costs a round trip to the window system: tens
// of microseconds without windows, 0.15 to 0.7 ms for the main window's
// thread under Wine, where it also flushes the window's drawing. Once the
// queue was found empty it is looked at again only after this many
// milliseconds, still well below what a person notices after pressing Esc
// or a button. While messages keep coming, every call serves one.
constexpr DWORD IdleQueuePollInterval = 25;

constexpr WPARAM EscapeKey = 27;

bool IsEscapeKey(const MSG& message)
{
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
        return LOWORD(message.wParam) == EscapeKey;
    default:
        return false;
    }
}

bool IsDirectory(const FoundEntry& entry)
{
    return (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDotEntry(const FoundEntry& entry)
{
    return entry.Name == "." || entry.Name == "..";
}

bool FolderExists(const FileSystem& files, const std::string& path)
{
    const DWORD attributes = files.Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PumpAndTestCancel(ScanSession& session)
{
    PumpMessages(session);
    return session.CancelRequested;
}

// An empty drive root lists nothing at all; any other failure leaves the
// folder unread.
bool ListedToTheEnd(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
}

void OfferToHandlers(ScanSession& session, const std::string& path, uint64_t size)
{
    for (const FileHandlerEntry* entry = FileHandlerTable; entry->Handler; ++entry) {
        if (entry->Handler(session, entry->FamilyName, path, size) != 0)
            break;
    }
}

} // namespace

void PumpMessages(ScanSession& session)
{
    if (session.QueueSeenEmpty && GetTickCount() - session.QueueFoundEmptyAt < IdleQueuePollInterval)
        return;
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        session.QueueSeenEmpty = true;
        session.QueueFoundEmptyAt = GetTickCount();
        return;
    }
    session.QueueSeenEmpty = false;
    if (IsEscapeKey(message)) {
        if (session.ShowMessageDialog(TerminateScanQuestion, ProgramTitle, MB_YESNO | MB_ICONQUESTION) != IDNO)
            session.CancelRequested = true;
        return;
    }
    if (message.message == WM_QUIT || message.message == WM_DESTROY) {
        session.CancelRequested = true;
        return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

int WalkDirectory(ScanSession& session, const std::string& pattern)
{
    session.InfectedFlag = false;

    if (!session.MemoryScanMode && IsDriveRootPattern(pattern)) {
        const std::string programFiles = ProgramFilesFolder(pattern);
        if (FolderExists(session.Files, programFiles)) {
            session.ProgramFilesPending = true;
            session.ProgramFilesPattern = programFiles + "\\*.*";
        }
    }

    // One enumeration serves both passes: the subfolders it lists are kept
    // and walked after the last file, in the order the system gave them.
    // Listing the folder a second time for them would double the cost of
    // the walk.
    std::vector<std::string> subfolders;
    {
        FoundEntry entry;
        std::string path;
        FindHandle files(session.Files.FindFirst(pattern, entry));
        if (files) {
            do {
                if (PumpAndTestCancel(session))
                    return 0;
                if (session.MemoryScanMode) {
                    path = pattern; // the image's own path
                } else {
                    const PathForm form = FormEntryPath(pattern, entry.Name, path);
                    if (form == PathForm::NoDot)
                        return -1;
                    if (form == PathForm::TooLong) {
                        // Never formed, so never shown, counted or tested.
                        if (IsDirectory(entry) && !IsDotEntry(entry))
                            ++session.Statistics.FoldersUnread;
                        continue;
                    }
                }
                ShortenPath(session.Files.Display(path), session.StatusText);
                SendStatusText(session);
                if (!IsDirectory(entry)) {
                    if (!session.MemoryScanMode)
                        ++session.Statistics.FilesScanned;
                    OfferToHandlers(session, path, entry.Size);
                } else if (!IsDotEntry(entry)) {
                    subfolders.push_back(entry.Name);
                }
                if (PumpAndTestCancel(session))
                    return 0;
            } while (session.Files.FindNext(files.Get(), entry));
        }
        if (!session.MemoryScanMode && !ListedToTheEnd(GetLastError()))
            ++session.Statistics.FoldersUnread;
    }

    // A process image is one file: the folders beside it are not its business.
    if (session.MemoryScanMode)
        return session.Statistics.FilesScanned;

    for (const std::string& name : subfolders) {
        if (PumpAndTestCancel(session))
            return 0;
        std::string subfolderPattern;
        const PathForm form = FormSubfolderPattern(pattern, name, subfolderPattern);
        if (form == PathForm::NoDot)
            return -1;
        if (form == PathForm::TooLong) {
            ++session.Statistics.FoldersUnread;
            continue;
        }
        if (EntersProgramFiles(subfolderPattern))
            session.ProgramFilesVisited = true;
        if (WalkDirectory(session, subfolderPattern) == -1)
            return -1;
    }
    return session.Statistics.FilesScanned;
}
