#pragma once
// The library-wide state: one lock, the count of open references, the engine environment with its
// version and Datalet manager, and the environment selector. Changed only under the lock.
#include <cstdint>

#include "qrsex.h"
#include "windows.h"

namespace gvstorage
{

struct LibraryState
{
    CRITICAL_SECTION lock;
    int32_t openReferences = 0;
    int32_t selector = zt::qrs::kEnvironmentDefault;
    zt::qrs::IQrsEnvironment* environment = nullptr;
    int32_t engineVersion = 0;
    zt::qrs::IQrsDataletManager* datalets = nullptr;
    int32_t openStorageCalls = 0;
};

LibraryState& Library();

// Created on process attach, deleted on detach.
void CreateLibraryLock();
void DeleteLibraryLock();

class LibraryLock
{
public:
    LibraryLock() { EnterCriticalSection(&Library().lock); }
    ~LibraryLock() { LeaveCriticalSection(&Library().lock); }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
};

// Creates the environment when there is none, and reads the engine's version from it.
void EnsureEnvironment();
// Releases the Datalet manager and the environment and gives back the engine's load.
void ReleaseEnvironment();
// After the last open reference is closed: the engine goes when an environment exists.
void ReleaseEngineWhenUnused();

}  // namespace gvstorage
