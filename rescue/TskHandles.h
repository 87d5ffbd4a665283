/*
 * Gives each kind of The Sleuth Kit object a std::unique_ptr whose deleter calls that object's own
 * close function, so an image, volume system, file system, file or folder is closed exactly once
 * when its handle goes away, early returns included.
 */
#pragma once
// Owners for what The Sleuth Kit opens, each closed by its own call.

#include <tsk/libtsk.h>

#include <memory>

// A null handle never reaches the closer, since unique_ptr calls its deleter only for a non-null
// pointer.
struct TskImageCloser {
    void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct TskVolumeSystemCloser {
    void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
};
struct TskFileSystemCloser {
    void operator()(TSK_FS_INFO* fileSystem) const { tsk_fs_close(fileSystem); }
};
struct TskFileCloser {
    void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};
struct TskFolderCloser {
    void operator()(TSK_FS_DIR* folder) const { tsk_fs_dir_close(folder); }
};
using TskImageHandle = std::unique_ptr<TSK_IMG_INFO, TskImageCloser>;
using TskVolumeSystemHandle = std::unique_ptr<TSK_VS_INFO, TskVolumeSystemCloser>;
using TskFileSystemHandle = std::unique_ptr<TSK_FS_INFO, TskFileSystemCloser>;
using TskFileHandle = std::unique_ptr<TSK_FS_FILE, TskFileCloser>;
using TskFolderHandle = std::unique_ptr<TSK_FS_DIR, TskFolderCloser>;
