// Hostile disk images through the image side of the volume reader: the
// input is written as a volume image (or a disk with a partition table) in
// a memory file, then walked as tidor-scan walks it: every file's length and path
// asked for, and the bytes of every file read whole, as a match may read
// any of them. Nothing may crash or hang; every file handed over must read
// back to its stated length or say why not.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "rescue/DiskImage.h"

namespace {

// Beyond what a match reads of a file: larger files are read in part.
constexpr uint64_t MaxRead = 1 << 20;

class ReadingVisitor final : public VolumeVisitor {
public:
    void EnterFolder(const std::string&) override {}
    void CannotRead(const std::string&, const std::string&) override {}
    void Skipped(const std::string&, const std::string&) override {}
    void VolumeStart(const std::string&) override {}
    void VolumeInstallation(const std::string&) override {}
    void VolumeEnd() override {}
    void EntriesRead(uint64_t read, uint64_t total) override { Require(read <= total); }

    void File(const VolumeFile& file) override
    {
        Require(!file.Path().empty());
        std::string reason;
        const std::unique_ptr<ByteSource> bytes = file.Open(reason);
        Require(bytes != nullptr || !reason.empty());
        if (!bytes)
            return;
        Require(bytes->Size() == file.Length());
        std::vector<uint8_t> buffer(4096);
        for (uint64_t offset = 0; offset < std::min(bytes->Size(), MaxRead); offset += buffer.size()) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes->Size() - offset));
            if (!bytes->ReadAt(offset, buffer.data(), count))
                break;
        }
    }
};

// The input lives in a memory file, named through /proc as the library
// opens images by name: nothing is left behind however the run ends.
int ImageFile()
{
    static const int descriptor = memfd_create("fuzz-disk-image", MFD_CLOEXEC);
    Require(descriptor >= 0);
    return descriptor;
}

} // namespace

// The library leaks what it allocated when a container it was asked to
// open (a VMDK, a VHD, an E01) turns out not to be one, in its own code and
// in the format libraries it calls; they are built without frame pointers,
// so only their names tell these apart. The unit tests run the program on
// good images with no suppression in force.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libtsk.so\nleak:libvmdk.so\nleak:libvhdi.so\nleak:libewf.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int descriptor = ImageFile();
    Require(ftruncate(descriptor, 0) == 0);
    Require(pwrite(descriptor, data, size, 0) == static_cast<ssize_t>(size));
    DiskImageOptions options;
    options.MountPointOf = [](const std::string&) { return std::nullopt; };
    ReadingVisitor visitor;
    WalkDiskImage("/proc/self/fd/" + std::to_string(descriptor), options, visitor);
    return 0;
}
