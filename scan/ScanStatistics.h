#pragma once

#include <string>
#include <vector>

struct ScanStatistics {
    int FilesScanned = 0;
    int FilesInfected = 0;
    int FilesRenamed = 0;
    int FilesRemoved = 0;
    // Infected files left for the system to delete at its next start; not
    // part of the statistics block.
    int FilesScheduled = 0;
    // Folders the walk could not list, or could not name within the path
    // limit: their files were not scanned. Not part of the statistics block.
    int FoldersUnread = 0;
};

// The lines that close every scan's result list, each shown as its own line.
// A blank line sets them apart from the detections when there were any.
std::vector<std::string> StatisticsBlockLines(const ScanStatistics& statistics);
