#pragma once
// Disk images and unmounted disks read through The Sleuth Kit, never
// written: raw and split images, E01, VMDK and VHD; every NTFS or FAT
// volume in an MBR or GPT partition table, or a volume image without one.
//
// NTFS is read in the order of its MFT: each allocated file's unnamed data
// stream length goes to the visitor, and only the files it opens are read;
// a path is put together from the parent references only when asked.
// Deleted entries and alternate data streams are not scanned. FAT volumes
// are walked folder by folder, their entries holding the lengths.
//
// A file's path names the image, the partition and the path inside it:
//   IMAGE//pN/PATH      partition N (as Linux numbers them: 1-4 in an MBR,
//                       5 on for its logical drives, 1 on in a GPT)
//   IMAGE//volume/PATH  a volume image without a partition table
// No file can have that name, as IMAGE is a file or a device, and the
// double slash never appears in the names of a folder's walk.

#include <functional>
#include <optional>
#include <string>

#include "rescue/VolumeReader.h"

// Where the block device at `path` is mounted (its mount point), if it is.
using MountLookup = std::function<std::optional<std::string>(const std::string& path)>;

struct DiskImageOptions {
    // Only this partition; the others are not read.
    std::optional<unsigned> Partition;
    // A mounted device changes underneath a raw read and is refused. The
    // tests put another lookup here on machines without loop devices.
    MountLookup MountPointOf;
};

// A block device, or a regular file whose name ends as disk images do
// (.img, .ima, .raw, .dd, .001, .E01, .vmdk, .vhd, .vhdx; case ignored).
bool LooksLikeDiskImage(const std::string& path);

// The mount point that /proc/self/mountinfo's text gives for the device
// numbers, if any; octal escapes (\040 for a blank) are decoded.
std::optional<std::string> MountPointInTable(const std::string& mountinfo, unsigned major, unsigned minor);

// Where the block device at `path` is mounted, from /proc/self/mountinfo;
// nothing for a regular file.
std::optional<std::string> MountPointOfDevice(const std::string& path);

// Scans every NTFS and FAT volume of the image. False when anything of it
// could not be read: the image itself, a partition, an MFT entry or a folder
// (each told to the visitor), or when it is refused.
bool WalkDiskImage(const std::string& image, const DiskImageOptions& options, VolumeVisitor& visitor);
