#pragma once
// A cabinet writer. Files are read whole through the cabinet-file callbacks when they are added
// and written as one stored folder when the cabinet is flushed. The system never creates one; a
// CMsiDecompressor re-packs a cabinet into it (AddCabinet).
#include <string>
#include <vector>

#include "msi/cab/CabDecompressor.h"

// Opens a file to add and reports its last-write time and Windows attributes.
typedef INT_PTR (*PFNCABOPENINFO)(const WCHAR* path, FILETIME* time, DWORD* attributes, int* error,
                                  INT_PTR context);

class CabCompressor
{
public:
    CabCompressor();
    virtual ~CabCompressor() = default;
    CabCompressor(const CabCompressor&) = delete;
    CabCompressor& operator=(const CabCompressor&) = delete;

    virtual bool Create();
    // Reads the file now; `execute` sets the cabinet's execute bit. Every compression type is
    // written as a stored folder.
    virtual bool AddFile(const WCHAR* source, const char* nameInCabinet, bool execute, int compressionType);
    virtual bool FlushCabinet();
    virtual bool FlushFolder();
    virtual bool Destroy();
    // The path of cabinet n: "%d" in the pattern becomes n (1 for the first). Default "m%d.cab".
    virtual void SetCabinetNamePattern(const WCHAR* pattern);
    // Progress while a cabinet is written (bytes of data so far, of all); a non-zero answer is
    // ignored, as nothing can be undone half-way.
    virtual LONG OnStatus(UINT type, ULONG done, ULONG total);
    // Called before a further cabinet starts; the writer keeps each cabinet whole, so never yet.
    virtual bool GetNextCabinet();
    virtual void OnFilePlaced(const WCHAR* cabinetPath, const char* name, UINT size);

    // Re-packs every file of a cabinet into this one, under the names of the name map held in
    // the context (std::map<std::u16string, std::u16string>*); the context is kept.
    bool AddCabinet(const WCHAR* cabinetPath);

    void SetContext(INT_PTR context) { m_context = context; }
    INT_PTR GetContext() const { return m_context; }
    void GetCabinetFileCallbacks(PFNCABOPENINFO* openInfo, PFNCABREAD* read, PFNCABSEEK* seek,
                                 PFNCABCLOSE* close) const;
    void SetCabinetFileCallbacks(PFNCABOPENINFO openInfo, PFNCABREAD read, PFNCABSEEK seek,
                                 PFNCABCLOSE close);

    static INT_PTR DefaultOpenInfo(const WCHAR* path, FILETIME* time, DWORD* attributes, int* error,
                                   INT_PTR context);

private:
    struct Entry
    {
        std::string name;
        std::string data;
        USHORT date = 0;
        USHORT time = 0;
        USHORT attributes = 0;
    };

    std::u16string CabinetPath() const;

    INT_PTR m_context = 0;
    PFNCABOPENINFO m_openInfo;
    PFNCABREAD m_read;
    PFNCABSEEK m_seek;
    PFNCABCLOSE m_close;
    bool m_created = false;
    std::u16string m_pattern = u"m%d.cab";
    int m_cabinetNumber = 1;
    std::vector<Entry> m_entries;
    size_t m_folderBytes = 0;
};
