/*
 * Fills the folder tree below root with plain files, forged infected samples and near misses of
 * them, counting everything written in the summary. The first Infected plus NearMisses files come
 * from table records no larger than LargestSample: each record is forged, then written whole or
 * with one probe byte changed. The other files get random sizes and sparse random bytes from a
 * generator seeded by the shape. Files are dealt round-robin over the folders.
 */
#include "tools/forge/TreeGenerator.h"

#include <cmath>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

#include "engine/SignatureTable.h"
#include "tools/forge/SampleForge.h"

namespace {

// Samples are taken from the smaller records, so the tree stays small.
constexpr int32_t LargestSample = 1 << 20;

std::vector<size_t> SmallRecords()
{
    std::vector<size_t> records;
    for (size_t i = 0; i < SignatureRecordCount; ++i) {
        if (SignatureTable[i].fileSize <= LargestSample)
            records.push_back(i);
    }
    return records;
}

} // namespace

bool GenerateTree(const std::string& root, const TreeShape& shape, TreeSummary& summary)
{
    namespace fs = std::filesystem;
    std::mt19937 random(shape.Seed);
    summary = {};

    // Folders two levels deep: a tenth of them at the top, the rest below.
    std::vector<fs::path> folders;
    // Fewer than ten folders all go at the top; 200 give 20 top folders, and folder i from 20 on
    // goes below dir(i % 20).
    const size_t top = shape.Folders < 10 ? shape.Folders : shape.Folders / 10;
    for (size_t i = 0; i < shape.Folders; ++i) {
        fs::path folder = i < top ? fs::path(root) / ("dir" + std::to_string(i))
                                  : folders[i % top] / ("sub" + std::to_string(i));
        std::error_code error;
        // create_directory also reports false for a folder that already exists, so a non-empty
        // root fails here.
        if (!fs::create_directory(folder, error))
            return false;
        folders.push_back(folder);
        ++summary.Folders;
    }
    // With no folders, every file goes into root itself.
    if (folders.empty())
        folders.push_back(root);

    const std::vector<size_t> records = SmallRecords();
    static const char* const Extensions[] = {".txt", ".dll", ".exe", ".dat", ".ini", ".htm", ".jpg", ".log"};
    std::uniform_real_distribution<double> logSize(0.0, 17.0); // 1 byte to 128 KiB
    for (size_t i = 0; i < shape.Files; ++i) {
        const fs::path folder = folders[i % folders.size()];
        std::vector<uint8_t> bytes;
        std::string name = "file" + std::to_string(i);
        if (i < shape.Infected + shape.NearMisses && !records.empty()) {
            // With 10 records, files 0, 1, 2 take records 0, 7, 4.
            const size_t record = records[(i * 7) % records.size()];
            const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[record]);
            if (!sample)
                return false;
            if (i < shape.Infected) {
                bytes = sample->Bytes;
                name = "infected" + std::to_string(i) + ".exe";
                ++summary.Infected;
            } else {
                // Odd files change the first probe and even files the second.
                bytes = ForgeNearMiss(*sample, i % 2 ? NearMiss::Probe1Byte : NearMiss::Probe2Byte);
                name = "nearmiss" + std::to_string(i) + ".exe";
                ++summary.NearMisses;
            }
        } else {
            // 2 to a power in [0, 17) gives 1 to 131071 bytes after truncation.
            bytes.resize(static_cast<size_t>(std::exp2(logSize(random))));
            // Only every 64th byte is random; the rest stay zero.
            for (size_t j = 0; j < bytes.size(); j += 64)
                bytes[j] = static_cast<uint8_t>(random());
            name += Extensions[i % std::size(Extensions)];
        }
        if (!WriteFileBytes((folder / name).string(), bytes))
            return false;
        ++summary.Files;
        summary.Bytes += bytes.size();
    }
    return true;
}
