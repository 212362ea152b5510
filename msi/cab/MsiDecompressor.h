#pragma once
// The decompressor the installer uses. Without a compressor it extracts to disk like its base;
// with one it extracts each file into memory and adds it at once to the compressor's cabinet
// under the name the name map gives it.
#include <map>
#include <string>

#include "msi/cab/CabDecompressor.h"

class CabCompressor;

class CMsiDecompressor : public CabDecompressor
{
public:
    using NameMap = std::map<std::u16string, std::u16string>;

    explicit CMsiDecompressor(CabCompressor* compressor);

    void SetNameMap(NameMap* names) { m_names = names; }
    INT_PTR HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION notification,
                               INT_PTR context) override;

    // A file held in memory: exactly the file's size, freed with its last reference.
    struct MemoryFile
    {
        BYTE* data;
        BYTE* cursor;
        UINT size;
        FILETIME time;
        DWORD attributes;
        LONG references;
    };

    // The memory callbacks. Open with _O_CREAT makes a file of `context` bytes; without it
    // `context` is an existing memory file, which gains a reference.
    static INT_PTR MemoryOpen(const WCHAR* path, int oflag, int pmode, int* error, INT_PTR context);
    static UINT MemoryRead(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR context);
    static UINT MemoryWrite(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR context);
    static LONG MemorySeek(INT_PTR hf, LONG distance, int origin, int* error, INT_PTR context);
    static int MemoryClose(INT_PTR hf, int* error, INT_PTR context);
    static int MemoryCloseInfo(INT_PTR hf, const WCHAR* name, const FILETIME* time, DWORD attributes,
                               int* error, INT_PTR context);
    // For the compressor: the memory file in `context`, rewound, with its time and attributes.
    static INT_PTR MemoryOpenInfo(const WCHAR* path, FILETIME* time, DWORD* attributes, int* error,
                                  INT_PTR context);

private:
    CabCompressor* m_compressor;  // not owned
    NameMap* m_names = nullptr;   // not owned
};
