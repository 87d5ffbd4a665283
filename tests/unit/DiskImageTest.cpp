// tidor-scan on disk images: volumes made here with the tools of the field
// (mkntfs and an ntfs-3g mount, sfdisk, qemu-img, ewfacquire, mkfs.vfat and
// mtools), scanned as images in every form and compared with a scan of the
// same files through the system.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "engine/SignatureTable.h"
#include "rescue/DiskImage.h"
#include "scan/ResultLines.h"
#include "tests/unit/TidorScanRun.h"
#include "tools/forge/HiveBuilder.h"
#include "tools/forge/SampleForge.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t ToolRecord = 1;
constexpr size_t SystemRecord = 7;
constexpr size_t DeepRecord = 3;
constexpr const char* RunKey = "Microsoft\\Windows\\CurrentVersion\\Run";
// Partitions start 1 MiB in, as partitioning tools place them.
constexpr uint64_t PartitionStart = 1 << 20;
constexpr uint64_t NtfsSize = 24 << 20;
constexpr uint64_t FatSize = 40 << 20;

bool Succeeds(const std::string& program, const std::vector<std::string>& arguments, const std::string& scratch)
{
    const ProgramRun run = RunProgram(program, arguments, scratch);
    if (run.Status != 0)
        ADD_FAILURE() << program << " failed: " << run.Err << run.Out;
    return run.Status == 0;
}

bool Sh(const std::string& command, const std::string& scratch)
{
    return Succeeds("sh", {"-c", command}, scratch);
}

std::string Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Writes `volume` into `disk` at `offset`, the disk's length kept.
bool PlaceVolume(const std::string& volume, const std::string& disk, uint64_t offset, const std::string& scratch)
{
    return Sh("dd if='" + volume + "' of='" + disk + "' bs=512 seek=" + std::to_string(offset / 512) +
                  " conv=notrunc status=none",
              scratch);
}

// An NT installation with the trojan's Run values, two infected files, the
// near misses of one of them, clean files and a deep folder.
void WriteNtTree(const std::string& root)
{
    const std::optional<ForgedSample> system = ForgeSample(SignatureTable[SystemRecord]);
    ASSERT_TRUE(system);
    fs::create_directories(root + "/Program Files/Tool");
    fs::create_directories(root + "/WINDOWS/system32/config");
    fs::create_directories(root + "/WINDOWS/near");
    fs::create_directories(root + "/Users/bob");
    fs::create_directories(root + "/a/b/c/d e");
    ASSERT_TRUE(WriteFileBytes(root + "/Program Files/Tool/def.exe", Sample(ToolRecord)));
    ASSERT_TRUE(WriteFileBytes(root + "/WINDOWS/system32/abc.exe", system->Bytes));
    ASSERT_TRUE(WriteFileBytes(root + "/a/b/c/d e/Deep Sample.exe", Sample(DeepRecord)));
    for (NearMiss kind : AllNearMisses)
        ASSERT_TRUE(WriteFileBytes(root + "/WINDOWS/near/" + NearMissName(kind) + ".exe", ForgeNearMiss(*system, kind)));
    ASSERT_TRUE(WriteText(root + "/readme.txt", "nothing to see\n"));
    ASSERT_TRUE(WriteText(root + "/WINDOWS/empty.ini", ""));
    ASSERT_TRUE(BuildHive(root + "/WINDOWS/system32/config/SOFTWARE",
                          {{RunKey,
                            {Sz("Tool", "\"C:\\Program Files\\Tool\\def.exe\" /background"),
                             ExpandSz("Abc", "%SystemRoot%\\system32\\abc.exe"), Sz("Keep", "C:\\keep.exe")}}}));
    ASSERT_TRUE(BuildHive(root + "/WINDOWS/system32/config/SYSTEM",
                          {{"Select", {Dword("Current", 1)}},
                           {"ControlSet001\\Services\\quolsvc", {Sz("ImagePath", "system32\\abc.exe")}}}));
    ASSERT_TRUE(BuildHive(root + "/Users/bob/NTUSER.DAT",
                          {{"Software\\" + std::string(RunKey), {Sz("Abc", "C:\\WINDOWS\\SYSTEM32\\ABC.EXE")}}}));
}

// A Windows 98 layout: its registry files and an infected file in SYSTEM.
void Write9xTree(const std::string& root)
{
    fs::create_directories(root + "/WINDOWS/SYSTEM");
    fs::create_directories(root + "/My Documents");
    ASSERT_TRUE(WriteFileBytes(root + "/WINDOWS/SYSTEM/QUOL.EXE", Sample(SystemRecord)));
    ASSERT_TRUE(WriteFileBytes(root + "/My Documents/Long File Name.exe", Sample(ToolRecord)));
    ASSERT_TRUE(WriteText(root + "/WINDOWS/SYSTEM.DAT", "CREG"));
    ASSERT_TRUE(WriteText(root + "/WINDOWS/USER.DAT", "CREG"));
    ASSERT_TRUE(WriteText(root + "/AUTOEXEC.BAT", "@echo off\r\n"));
}

// The output's lines before the statistics block, with `from` at their
// start put as `to`, in sorted order: an MFT's order is not a walk's.
std::vector<std::string> Detections(const std::string& out, const std::string& from, const std::string& to)
{
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line) && line != " ";) {
        for (size_t at = from.empty() ? std::string::npos : line.find(from); at != std::string::npos;
             at = line.find(from, at + to.size()))
            line.replace(at, from.size(), to);
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The statistics block.
std::string StatisticsOf(const std::string& out)
{
    const size_t end = out.find("\n \n");
    return end == std::string::npos ? out : out.substr(end + 1);
}

TEST(DiskImageCommand, HelpSaysHowImagesAreRead)
{
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const ProgramRun run = RunTidorScan({"--help"}, temp.Path());
    EXPECT_EQ(run.Status, 0);
    for (const char* text : {"--image", "--partition N", "IMAGE//pN/PATH", "IMAGE//volume/PATH", ".vmdk", ".E01",
                             "tidor-scan /dev/sdb", "mount the volume read-write and run\nwith --remove",
                             "alternate\ndata streams are not scanned", "MFT entries read"}) {
        EXPECT_NE(run.Out.find(text), std::string::npos) << text;
    }
    // A partition's number is 1 to 999.
    for (const char* number : {"0", "x", "1000", ""}) {
        const ProgramRun bad = RunTidorScan({"--partition", number, temp.Path()}, temp.Path());
        EXPECT_EQ(bad.Status, 2) << number;
        EXPECT_EQ(bad.Err.rfind("usage: tidor-scan", 0), 0u) << number;
    }
}

// The volumes and images, made once for every test here.
struct Images {
    std::string Skipped; // why, when the machine cannot make them
    TempFolder Temp;
    std::string Scratch = Temp.Path() + "/scratch";
    std::string NtTree = Temp.Path() + "/nt";
    std::string Win9xTree = Temp.Path() + "/9x";
    std::string Mount = Temp.Path() + "/mnt";
    std::string Ntfs = Temp.Path() + "/ntfs.img";
    std::string Fat = Temp.Path() + "/fat32.img";
    std::string Mbr = Temp.Path() + "/mbr.img";
    std::string Gpt = Temp.Path() + "/gpt.img";
    // The scans through the system: the ntfs-3g mount and the 9x tree.
    ProgramRun NtfsMounted;
    ProgramRun Win9xFolder;

    void Make()
    {
        fs::create_directories(Scratch);
        fs::create_directories(Mount);
        WriteNtTree(NtTree);
        Write9xTree(Win9xTree);
        ASSERT_TRUE(Sh("truncate -s " + std::to_string(NtfsSize) + " '" + Ntfs + "' && mkntfs -F -q -f '" + Ntfs + "'",
                       Scratch));
        // Folders can only be made through the driver.
        if (RunProgram("ntfs-3g", {Ntfs, Mount}, Scratch).Status != 0) {
            Skipped = "this machine cannot mount through FUSE";
            return;
        }
        std::error_code error;
        fs::copy(NtTree, Mount, fs::copy_options::recursive, error);
        NtfsMounted = RunTidorScan({Mount}, Scratch);
        ASSERT_TRUE(Succeeds("umount", {Mount}, Scratch));
        ASSERT_FALSE(error) << error.message();

        ASSERT_TRUE(Sh("truncate -s " + std::to_string(FatSize) + " '" + Fat + "' && mkfs.vfat -F 32 -n WIN98 '" +
                           Fat + "' >/dev/null && mcopy -s -i '" + Fat + "' '" + Win9xTree + "'/* ::/",
                       Scratch));
        Win9xFolder = RunTidorScan({Win9xTree}, Scratch);

        // The NTFS volume as partition 1 and the FAT one as partition 2 of
        // an MBR disk; the NTFS one alone in a GPT disk.
        const uint64_t mbrSize = PartitionStart + NtfsSize + FatSize + PartitionStart;
        ASSERT_TRUE(Sh("truncate -s " + std::to_string(mbrSize) + " '" + Mbr +
                           "' && printf 'label: dos\\nstart=2048, size=" + std::to_string(NtfsSize / 512) +
                           ", type=7\\nsize=" + std::to_string(FatSize / 512) + ", type=c\\n' | sfdisk -q '" + Mbr +
                           "'",
                       Scratch));
        ASSERT_TRUE(PlaceVolume(Ntfs, Mbr, PartitionStart, Scratch));
        ASSERT_TRUE(PlaceVolume(Fat, Mbr, PartitionStart + NtfsSize, Scratch));
        ASSERT_TRUE(Sh("truncate -s " + std::to_string(PartitionStart + NtfsSize + PartitionStart) + " '" + Gpt +
                           "' && printf 'label: gpt\\nstart=2048, size=" + std::to_string(NtfsSize / 512) +
                           ", type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk -q '" + Gpt + "'",
                       Scratch));
        ASSERT_TRUE(PlaceVolume(Ntfs, Gpt, PartitionStart, Scratch));
        for (const char* format : {"vpc", "vmdk"}) {
            const std::string target = Temp.Path() + "/mbr." + (format == std::string("vpc") ? "vhd" : "vmdk");
            ASSERT_TRUE(Succeeds("qemu-img", {"convert", "-O", format, Mbr, target}, Scratch));
        }
        ASSERT_TRUE(Succeeds("ewfacquire", {"-u", "-q", "-c", "none", "-t", Temp.Path() + "/mbr", Mbr}, Scratch));
    }

};

class DiskImages : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        images_ = new Images;
        images_->Make();
    }

    static void TearDownTestSuite()
    {
        delete images_;
        images_ = nullptr;
    }

    void SetUp() override
    {
        if (HasFatalFailure())
            return;
        if (!images_->Skipped.empty())
            GTEST_SKIP() << images_->Skipped;
    }

    ProgramRun Scan(const std::vector<std::string>& arguments) { return RunTidorScan(arguments, images_->Scratch); }

    static Images* images_;
};

Images* DiskImages::images_ = nullptr;

// The mount's detections, the same on the volume image, in MBR and GPT
// tables, and converted to VHD, VMDK and E01; the same count of files.
TEST_F(DiskImages, EveryFormFindsWhatTheMountFinds)
{
    const Images& images = *images_;
    const std::vector<std::string> mounted = Detections(images.NtfsMounted.Out, images.Mount, "VOLUME");
    ASSERT_EQ(images.NtfsMounted.Status, 1) << images.NtfsMounted.Err;
    // Three infected files and the installation's four registry lines.
    ASSERT_EQ(mounted.size(), 7u) << images.NtfsMounted.Out;
    const std::pair<std::string, std::string> forms[] = {
        {images.Ntfs, "//volume"},
        {images.Mbr, "//p1"},
        {images.Gpt, "//p1"},
        {images.Temp.Path() + "/mbr.vhd", "//p1"},
        {images.Temp.Path() + "/mbr.vmdk", "//p1"},
        {images.Temp.Path() + "/mbr.E01", "//p1"},
    };
    for (const auto& [image, partition] : forms) {
        const ProgramRun run = partition == "//p1" ? Scan({"--partition", "1", image}) : Scan({image});
        EXPECT_EQ(run.Status, 1) << image << "\n" << run.Err;
        EXPECT_EQ(run.Err, "") << image;
        EXPECT_EQ(Detections(run.Out, image + partition, "VOLUME"), mounted) << image;
        EXPECT_EQ(StatisticsOf(run.Out), StatisticsOf(images.NtfsMounted.Out)) << image;
    }
}

// A Windows 98 FAT32 volume, alone and as the second partition of the MBR
// disk: the files of its folders, long names and all, and the note that its
// registry is not cleaned offline, as for the same files in a folder.
TEST_F(DiskImages, AFat32VolumeIsScannedAsItsFolder)
{
    const Images& images = *images_;
    ASSERT_EQ(images.Win9xFolder.Status, 2) << images.Win9xFolder.Err;
    const std::vector<std::string> folder = Detections(images.Win9xFolder.Out, images.Win9xTree, "VOLUME");
    ASSERT_EQ(folder.size(), 2u) << images.Win9xFolder.Out;
    const std::string registryNote = "tidor-scan: cannot clean VOLUME/WINDOWS/SYSTEM.DAT: a Windows 9x registry, "
                                     "which is not cleaned offline\n";
    ASSERT_EQ(Detections(images.Win9xFolder.Err, images.Win9xTree, "VOLUME"), Detections(registryNote, "", ""));
    const std::pair<std::string, std::vector<std::string>> forms[] = {
        {images.Fat + "//volume", {images.Fat}},
        {images.Mbr + "//p2", {"--partition", "2", images.Mbr}},
    };
    for (const auto& [prefix, arguments] : forms) {
        const ProgramRun run = Scan(arguments);
        EXPECT_EQ(run.Status, 2) << prefix;
        EXPECT_EQ(Detections(run.Out, prefix, "VOLUME"), folder) << prefix;
        EXPECT_EQ(Detections(run.Err, prefix, "VOLUME"), Detections(registryNote, "", "")) << prefix;
        EXPECT_EQ(StatisticsOf(run.Out), StatisticsOf(images.Win9xFolder.Out)) << prefix;
    }
}

// Every partition is scanned when none is named: the MBR disk's NTFS and
// FAT volumes both, each file under its own partition's name.
TEST_F(DiskImages, EveryPartitionIsScanned)
{
    const ProgramRun run = Scan({images_->Mbr});
    EXPECT_EQ(run.Status, 2) << run.Err;
    const std::vector<std::string> lines = Detections(run.Out, images_->Mbr, "DISK");
    const auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(prefix) != std::string::npos; });
    };
    EXPECT_EQ(count("DISK//p1/"), 7);
    EXPECT_EQ(count("DISK//p2/"), 2);
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_NE(run.Out.find("Total files infected\t\t:  5\n"), std::string::npos) << run.Out;
    EXPECT_EQ(Scan({"--partition", "3", images_->Mbr}).Err,
              "tidor-scan: cannot read " + images_->Mbr + ": no partition 3\n");
}

// A copy of an image, to be damaged.
std::string CopyOf(const std::string& image, const std::string& name)
{
    const std::string copy = fs::path(image).parent_path().string() + "/" + name;
    fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
    return copy;
}

uint64_t Little(const std::string& bytes, size_t offset, size_t size)
{
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

void Overwrite(const std::string& path, uint64_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines of stderr that start with `start`.
int NotesStartingWith(const std::string& err, const std::string& start)
{
    int count = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

// An MFT entry whose update sequence does not check: it is noted by its
// number, and every other file is still scanned.
TEST_F(DiskImages, ADamagedMftEntryIsNotedAndTheRestScanned)
{
    const std::string image = CopyOf(images_->Ntfs, "damaged-entry.img");
    const ProgramRun found = RunProgram("ifind", {"-n", "/readme.txt", image}, images_->Scratch);
    ASSERT_EQ(found.Status, 0) << found.Err;
    const uint64_t entry = std::stoull(found.Out);
    const std::string boot = Bytes(image).substr(0, 512);
    const uint64_t clusterSize = Little(boot, 0x0B, 2) * Little(boot, 0x0D, 1);
    const int8_t recordSize = static_cast<int8_t>(boot[0x40]);
    ASSERT_LT(recordSize, 0); // as mkntfs writes it: 2^-n bytes
    const uint64_t entrySize = uint64_t{1} << -recordSize;
    // The last two bytes of the entry's first sector repeat its sequence
    // number; anything else marks a torn write.
    Overwrite(image, Little(boot, 0x30, 8) * clusterSize + entry * entrySize + 510, "\xde\xad");

    const ProgramRun run = Scan({image});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, "tidor-scan: cannot read " + image + "//volume: MFT entry " + std::to_string(entry) +
                           ": damaged\n");
    EXPECT_EQ(Detections(run.Out, image + "//volume", "VOLUME"),
              Detections(images_->NtfsMounted.Out, images_->Mount, "VOLUME"));
    EXPECT_NE(run.Out.find("Total files scanned\t\t:  11\n"), std::string::npos) << run.Out;
}

// A partition of nothing but zeros beside two good ones, and the disk cut
// short inside its second partition: each is noted, the rest is scanned.
TEST_F(DiskImages, PartitionsThatCannotBeReadAreNotedAndTheRestScanned)
{
    const std::string extra = CopyOf(images_->Mbr, "three-partitions.img");
    ASSERT_TRUE(Sh("printf 'size=1024, type=7\\n' | sfdisk -q --append '" + extra + "'", images_->Scratch));
    const ProgramRun run = Scan({extra});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(NotesStartingWith(run.Err, "tidor-scan: cannot read " + extra + "//p3: cannot open the partition"), 1)
        << run.Err;
    EXPECT_NE(run.Out.find("Total files infected\t\t:  5\n"), std::string::npos) << run.Out;

    const std::string cut = CopyOf(images_->Mbr, "cut.img");
    fs::resize_file(cut, PartitionStart + NtfsSize + FatSize / 2);
    const ProgramRun cutRun = Scan({cut});
    EXPECT_EQ(cutRun.Status, 2);
    EXPECT_EQ(NotesStartingWith(cutRun.Err, "tidor-scan: cannot read " + cut + "//p2: the image ends " +
                                                 std::to_string(FatSize / 2) +
                                                 " bytes before the volume does: truncated"),
              1)
        << cutRun.Err;
    // The NTFS volume before the cut is whole.
    EXPECT_EQ(NotesStartingWith(cutRun.Err, "tidor-scan: cannot read " + cut + "//p1"), 0) << cutRun.Err;
}

// A partition of a file system that holds no Windows files is passed by
// with a note that is no fault: the exit status says what was found.
TEST_F(DiskImages, AVolumeOfAnotherFileSystemIsPassedBy)
{
    const std::string disk = CopyOf(images_->Gpt, "with-ext4.img");
    const std::string volume = images_->Temp.Path() + "/ext4.img";
    // Right after the NTFS partition, in the space the GPT disk has left.
    const uint64_t start = PartitionStart + NtfsSize;
    ASSERT_TRUE(Sh("truncate -s 1000K '" + volume + "' && mkfs.ext4 -q -F '" + volume + "' 2>/dev/null && " +
                       "printf 'start=" + std::to_string(start / 512) + ", size=2000\\n' | sfdisk -q --append '" +
                       disk + "'",
                   images_->Scratch));
    ASSERT_TRUE(PlaceVolume(volume, disk, start, images_->Scratch));

    const ProgramRun run = Scan({disk});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "tidor-scan: " + disk + "//p2: a volume of type ext4, not scanned\n");
    EXPECT_EQ(Detections(run.Out, disk + "//p1", "VOLUME"),
              Detections(images_->NtfsMounted.Out, images_->Mount, "VOLUME"));
}

// A FAT volume cut short after its root folder: the root's files are
// scanned, and each folder whose entries are gone is noted by its name.
TEST_F(DiskImages, FoldersThatCannotBeReadAreNoted)
{
    const std::string image = CopyOf(images_->Fat, "cut-fat32.img");
    const std::string boot = Bytes(image).substr(0, 512);
    const uint64_t sectorSize = Little(boot, 0x0B, 2);
    const uint64_t firstData = (Little(boot, 0x0E, 2) + Little(boot, 0x10, 1) * Little(boot, 0x24, 4)) * sectorSize;
    const uint64_t clusterSize = sectorSize * Little(boot, 0x0D, 1);
    ASSERT_EQ(Little(boot, 0x2C, 4), 2u); // the root folder is the first cluster
    fs::resize_file(image, firstData + clusterSize);

    const ProgramRun run = Scan({"--image", image});
    EXPECT_EQ(run.Status, 2);
    const std::string note = "tidor-scan: cannot read " + image + "//volume";
    EXPECT_EQ(NotesStartingWith(run.Err, note + ": the image ends "), 1) << run.Err;
    EXPECT_EQ(NotesStartingWith(run.Err, note + "/My Documents/: "), 1) << run.Err;
    EXPECT_EQ(NotesStartingWith(run.Err, note + "/WINDOWS/: "), 1) << run.Err;
    EXPECT_NE(run.Out.find("Total files scanned\t\t:  1\n"), std::string::npos) << run.Out; // AUTOEXEC.BAT
}

// A damaged FAT volume whose two subfolders both start at the root's
// cluster: walked blindly that tree is 2^256 folders deep and wide. Each
// folder's clusters are listed once, and the folders that repeat them are
// named with the folder whose files they hold.
TEST_F(DiskImages, FoldersSharingClustersAreListedOnce)
{
    const std::string image = CopyOf(images_->Fat, "looped-fat32.img");
    const std::string bytes = Bytes(image);
    const uint64_t sectorSize = Little(bytes, 0x0B, 2);
    const uint64_t root = (Little(bytes, 0x0E, 2) + Little(bytes, 0x10, 1) * Little(bytes, 0x24, 4)) * sectorSize;
    constexpr size_t EntrySize = 32;
    int redirected = 0;
    for (uint64_t entry = root; bytes[entry] != 0; entry += EntrySize) {
        const bool folder = (bytes[entry + 11] & 0x1F) == 0x10; // not a long name's piece
        if (!folder || bytes[entry] == '.')
            continue;
        Overwrite(image, entry + 0x14, std::string("\0\0", 2));
        Overwrite(image, entry + 0x1A, std::string("\2\0", 2));
        ++redirected;
    }
    ASSERT_EQ(redirected, 2); // My Documents and WINDOWS

    const ProgramRun run = Scan({image});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::string volume = image + "//volume";
    EXPECT_EQ(run.Err, "tidor-scan: " + volume + "/My Documents/: the same folder as " + volume +
                           "/, scanned there\n" + "tidor-scan: " + volume + "/WINDOWS/: the same folder as " +
                           volume + "/, scanned there\n");
    EXPECT_NE(run.Out.find("Total files scanned\t\t:  1\n"), std::string::npos) << run.Out; // AUTOEXEC.BAT
}

// Images are never written: --remove is refused before anything is read,
// and the image stays as it was byte for byte.
TEST_F(DiskImages, RemoveIsRefusedForAnImage)
{
    const std::string before = Bytes(images_->Mbr);
    const ProgramRun run = Scan({"--remove", images_->Win9xTree, images_->Mbr});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "tidor-scan: " + images_->Mbr +
                           " is a disk image, which is never written; mount the volume read-write and run with "
                           "--remove\n");
    EXPECT_TRUE(Bytes(images_->Mbr) == before);
    // Nothing of the folder named first was removed either.
    EXPECT_TRUE(fs::exists(images_->Win9xTree + "/WINDOWS/SYSTEM/QUOL.EXE"));
}

// A mounted block device changes underneath a raw read: it is refused,
// naming the mount, and nothing of it is read. Through the lookup's seam,
// as the machine may have no loop devices.
class RecordingVisitor final : public VolumeVisitor {
public:
    void EnterFolder(const std::string& path) override { Events.push_back("enter " + path); }
    void File(const VolumeFile& file) override { Events.push_back("file " + file.Path()); }
    void CannotRead(const std::string& path, const std::string& reason) override
    {
        Events.push_back("cannot read " + path + ": " + reason);
    }
    void Skipped(const std::string& path, const std::string& reason) override
    {
        Events.push_back("skipped " + path + ": " + reason);
    }
    void VolumeStart(const std::string& prefix) override { Events.push_back("start " + prefix); }
    void VolumeInstallation(const std::string&) override {}
    void VolumeEnd() override { Events.push_back("end"); }
    void EntriesRead(uint64_t, uint64_t) override {}

    std::vector<std::string> Events;
};

TEST(DiskImageDevices, AMountedDeviceIsRefused)
{
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string device = temp.Path() + "/sdb";
    ASSERT_TRUE(WriteText(device, std::string(4096, '\0')));
    std::vector<std::string> asked;
    DiskImageOptions options;
    options.MountPointOf = [&](const std::string& path) -> std::optional<std::string> {
        asked.push_back(path);
        return "/media/evidence disk";
    };
    RecordingVisitor visitor;
    EXPECT_FALSE(WalkDiskImage(device, options, visitor));
    EXPECT_EQ(asked, std::vector<std::string>{device});
    EXPECT_EQ(visitor.Events,
              std::vector<std::string>{"cannot read " + device +
                                       ": mounted on /media/evidence disk, and its contents change underneath a raw "
                                       "read; scan the mount instead"});
    // A regular file is never a mounted device.
    EXPECT_FALSE(MountPointOfDevice(device));
}

TEST(DiskImageDevices, TheMountTableNamesADevicesMountPoint)
{
    const std::string table = "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                              "36 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "91 36 8:17 / /media/My\\040Disk rw shared:40 - fuseblk /dev/sdb1 rw\n"
                              "92 36 8:18 /sub /mnt/bind rw - ext4 /dev/sdb2 rw\n";
    struct Case {
        unsigned major, minor;
        std::optional<std::string> mountPoint;
    };
    const Case cases[] = {
        {8, 1, "/"}, {8, 17, "/media/My Disk"}, {8, 18, "/mnt/bind"}, {8, 16, std::nullopt}, {81, 7, std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(MountPointInTable(table, test.major, test.minor), test.mountPoint) << test.major << ":" << test.minor;
    EXPECT_FALSE(MountPointInTable("", 8, 1));
    EXPECT_FALSE(MountPointInTable("garbage\n1 2\n", 8, 1));
}

} // namespace
