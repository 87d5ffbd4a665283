/*
 * Backs up and replaces a registry hive file so that an interruption leaves either the old file or
 * the new one whole. BackupHive copies the hive's bytes into a temporary file beside it, flushes
 * that file, and then links or renames it to the first free backup name. CommitHive has hivex
 * write the changed hive to a temporary file, flushes it, reopens it and compares it with the
 * in-memory hive, and only then renames it over the original. Both call the caller's seam on the
 * finished temporary path before it gets its final name. Once the temporary file exists, every
 * failure path unlinks it.
 */
#include "rescue/HiveCommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rescue/PosixFiles.h"

namespace {

// More backups than this of one hive are taken for a fault, not a history.
constexpr int MaxBackups = 1000;

// Reopens the file by path to fsync it, as it was written by path. The errno from fsync is kept
// across close, so the caller's message reports the flush failure and not the close.
bool FlushFile(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool flushed = fsync(file) == 0;
    const int saved = errno;
    close(file);
    errno = saved;
    return flushed;
}

// Copies from the descriptors' current offsets until read returns 0 at end of file. A read
// interrupted by a signal is retried; any other read error, or a failed WriteWhole, returns false.
bool CopyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteWhole(to, buffer, static_cast<size_t>(got)))
            return false;
    }
}

// Number 0 gives NAME.tidor-backup and 1 gives NAME.tidor-backup.1, so the first backup has no
// numeric suffix.
std::string BackupName(const std::string& hivePath, int number)
{
    const std::string name = hivePath + ".tidor-backup";
    return number == 0 ? name : name + "." + std::to_string(number);
}

} // namespace

std::optional<std::string> BackupHive(const std::string& hivePath, const HiveWriteSeam& beforePlaced,
                                      std::string& error)
{
    const int from = open(hivePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    // The open descriptor's status supplies the permission bits the copy is given below.
    if (from < 0 || fstat(from, &status) != 0) {
        error = std::string("cannot read it: ") + std::strerror(errno);
        if (from >= 0)
            close(from);
        return std::nullopt;
    }
    // The copy is made under a name of its own and only then given a
    // backup's name: a copy broken off never passes for a backup.
    std::string copy = hivePath + ".tidor-XXXXXX";
    const int to = mkstemp(copy.data());
    if (to < 0) {
        error = std::string("cannot write a backup beside it: ") + std::strerror(errno);
        close(from);
        return std::nullopt;
    }
    // Only the read and write bits are carried over, never execute, setuid or sticky. A failed
    // fchmod leaves mkstemp's own mode and is not treated as an error.
    fchmod(to, status.st_mode & 0666);
    // The copy is flushed before it is given any backup name, so a backup name never points at
    // unflushed data.
    const bool copied = CopyBytes(from, to) && fsync(to) == 0;
    // errno is saved before close can overwrite it, so a failed copy reports its own cause.
    const int saved = errno;
    const bool closed = close(to) == 0;
    close(from);
    if (!copied || !closed) {
        error = std::string("cannot write a backup beside it: ") + std::strerror(copied ? errno : saved);
        unlink(copy.c_str());
        return std::nullopt;
    }
    if (beforePlaced)
        beforePlaced(copy);
    // Numbers 0 through 999 are tried in order. When all are taken, the loop ends and the
    // temporary copy is removed.
    for (int number = 0; number < MaxBackups; ++number) {
        const std::string backup = BackupName(hivePath, number);
        // A link is made only where no name is: an earlier backup is never
        // written over.
        bool placed = link(copy.c_str(), backup.c_str()) == 0;
        if (!placed && errno == EEXIST)
            continue;
        // A file system without hard links: the name is free, as nothing
        // else writes beside the hive meanwhile.
        if (!placed && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)) {
            struct stat existing;
            // lstat finding anything at the name, even a dangling link, counts that name as taken.
            if (lstat(backup.c_str(), &existing) == 0)
                continue;
            // rename consumes the temporary name, so the unlink below then finds nothing to
            // remove.
            placed = rename(copy.c_str(), backup.c_str()) == 0;
        }
        if (!placed) {
            error = std::string("cannot write a backup beside it: ") + std::strerror(errno);
            unlink(copy.c_str());
            return std::nullopt;
        }
        // After a link the copy has two names; dropping the temporary one leaves only the backup.
        unlink(copy.c_str());
        FlushFolder(backup);
        return backup;
    }
    unlink(copy.c_str());
    error = "too many backups beside it already";
    return std::nullopt;
}

bool CommitHive(hive_h* hive, const std::string& hivePath, const HiveWriteSeam& beforeRename, std::string& error)
{
    struct stat original;
    // The original's mode is read first so that the replacement gets the same permission bits,
    // setuid, setgid and sticky included (07777).
    if (stat(hivePath.c_str(), &original) != 0) {
        error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    std::string temporary = hivePath + ".tidor-XXXXXX";
    // mkstemp only reserves a unique name in the hive's folder. The descriptor is closed at once,
    // as hivex_commit writes the file by path.
    const int reserved = mkstemp(temporary.data());
    if (reserved < 0) {
        error = std::string("cannot write the new hive beside it: ") + std::strerror(errno);
        return false;
    }
    close(reserved);
    // Every failure from here on goes through fail, which removes the temporary file, so the
    // original and its folder stay as they were.
    const auto fail = [&](const std::string& reason) {
        error = reason;
        unlink(temporary.c_str());
        return false;
    };
    if (hivex_commit(hive, temporary.c_str(), 0) != 0 || !FlushFile(temporary))
        return fail(std::string("cannot write the new hive beside it: ") + std::strerror(errno));
    chmod(temporary.c_str(), original.st_mode & 07777);

    // The new hive must open and hold exactly what was meant for it.
    const HiveHandle check = OpenHive(temporary, false);
    if (!check)
        return fail(std::string("the new hive does not open: ") + std::strerror(errno));
    if (!SameContents(check.get(), hive))
        return fail("the new hive does not read back as it was meant");

    if (beforeRename)
        beforeRename(temporary);
    // rename replaces the original in one step only within one file system. That is why the
    // temporary file is made beside the hive and not elsewhere.
    if (rename(temporary.c_str(), hivePath.c_str()) != 0)
        return fail(std::string("cannot put the new hive in its place: ") + std::strerror(errno));
    FlushFolder(hivePath);
    return true;
}
