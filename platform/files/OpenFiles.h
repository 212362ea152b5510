#pragma once
// The files the layer has open in this process, for share-mode checks between its handles.
// Checks and registration happen under one lock, so two racing opens cannot both win.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/KernelObject.h"
#include "minwindef.h"

namespace winplatform
{

// Generic rights mapped onto the file rights they stand for.
DWORD MapFileAccess(DWORD access);

class FileObject : public KernelObject
{
public:
    ~FileObject() override;

    // The host descriptor; a handle whose open was deferred (openFlags set) opens it now, and
    // answers -1 with errno when the file cannot be opened any more.
    int Descriptor();

    int fd = -1;
    std::atomic<int> openFlags{-1};  // the open(2) flags of a deferred open
    // Of a deferred open: a descriptor still open on the file since its last close, through which
    // SetFileTime hands its times to the closer (files/Closer.h); closed there too. Under openLock.
    int parked = -1;
    std::mutex openLock;
    std::u16string name;  // the caller's name for it, kept while files are noted (JustClosed.h)
    mode_t mode = 0;
    std::string host;
    DWORD access = 0;  // mapped
    DWORD share = 0;
    bool directory = false;
    bool deleteOnClose = false;
    bool created = false;  // by this open: the process owns the file and may set its times
    // 0 and 0 for a file an extraction created without looking at it (a system call fewer per
    // file): learned, through `parked` or `fd`, when another open or a check needs them, and by
    // the attributes store where the file's descriptor is closed.
    std::atomic<dev_t> device{0};
    std::atomic<ino_t> inode{0};
    bool inodeUnknown = false;  // under the share-mode table's lock
    // Another open of the same file (the share-mode table's), or the next open whose inode is
    // unknown; the one before in that list.
    FileObject* nextOpen = nullptr;
    FileObject* previousUnknown = nullptr;
};

// Registers a new open of (device, inode) unless it conflicts with the opens already there
// (ERROR_SHARING_VIOLATION). On success the object is registered until it is destroyed.
DWORD RegisterOpen(FileObject& file);

// 0 when the entry may be deleted or renamed now, else ERROR_SHARING_VIOLATION (an open
// without FILE_SHARE_DELETE). Only this process's handles are seen.
DWORD CheckDeleteAllowed(dev_t device, ino_t inode);
// Likewise for writing over the file's data (an open without FILE_SHARE_WRITE).
DWORD CheckWriteAllowed(dev_t device, ino_t inode);
DWORD CheckReadAllowed(dev_t device, ino_t inode);

std::shared_ptr<FileObject> LookupFile(HANDLE handle);

}  // namespace winplatform
