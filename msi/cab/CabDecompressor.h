#pragma once
// Cabinet extraction over the platform's FDI engine: wide paths, per-object file callbacks and four
// modes (list, one file, with callbacks, all). The engine only sees short pseudo-names ("cab",
// "f0"), which the engine-facing callbacks map back to wide paths; those callbacks carry no
// context and find their object through the calling thread's cell.
#include <map>
#include <string>

#include "toolbox/WinApi.h"

#include <fdi.h>

// File callbacks: the file arguments, then an out-parameter for a system error code, then the
// object's context. Flags, modes and origins are the engine's (the run time's _O_ flags, SEEK_*).
typedef INT_PTR (*PFNCABOPEN)(const WCHAR* path, int oflag, int pmode, int* error, INT_PTR context);
typedef UINT (*PFNCABREAD)(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR context);
typedef UINT (*PFNCABWRITE)(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR context);
typedef LONG (*PFNCABSEEK)(INT_PTR hf, LONG distance, int origin, int* error, INT_PTR context);
typedef int (*PFNCABCLOSE)(INT_PTR hf, int* error, INT_PTR context);
typedef int (*PFNCABDELETE)(const WCHAR* path, int* error, INT_PTR context);
typedef int (*PFNCABCLOSEINFO)(INT_PTR hf, const WCHAR* name, const FILETIME* time, DWORD attributes,
                               int* error, INT_PTR context);

// Mode callbacks. List: true goes on, false stops. Copy: may change the name (a buffer of
// `capacity` + 1 characters), time and attributes; negative stops, 0 skips, positive extracts.
// Close: 0 goes on; anything else stops and becomes the first error code.
typedef bool (*PFNCABLIST)(const WCHAR* name, const FILETIME* time, DWORD attributes, INT_PTR value);
typedef int (*PFNCABCOPY)(WCHAR* name, int capacity, FILETIME* time, DWORD* attributes, INT_PTR value);
typedef int (*PFNCABCLOSEFILE)(const WCHAR* name, const FILETIME* time, DWORD attributes, BOOL execute,
                               INT_PTR value);

// Cabinet attributes to Windows attributes: 0 is normal; else read-only, hidden, system, directory
// and archive stay (the execute and name-encoding bits go). Towards the cabinet the same five.
DWORD CabToFileAttributes(USHORT cabinetAttributes);
USHORT FileToCabAttributes(DWORD fileAttributes);

class CabDecompressor
{
public:
    enum Mode
    {
        ModeList = 0,
        ModeExtractFile = 1,
        ModeExtractWithCallbacks = 2,
        ModeExtractAll = 3,
    };
    enum Kind
    {
        KindCabinet = 0,
        KindTemporary = 1,
        KindDestination = 2,
    };

    CabDecompressor();
    // Owners call Destroy first; an engine context left over is released here as well, so a
    // forgotten Destroy does not leak the engine.
    virtual ~CabDecompressor();
    CabDecompressor(const CabDecompressor&) = delete;
    CabDecompressor& operator=(const CabDecompressor&) = delete;

    virtual bool Create();
    virtual bool List(const WCHAR* cabinetPath, PFNCABLIST callback, INT_PTR value);
    virtual bool ExtractFile(const WCHAR* cabinetPath, const WCHAR* destinationFolder, const char* fileName,
                             const WCHAR* targetName);
    virtual bool ExtractWithCallbacks(const WCHAR* cabinetPath, const WCHAR* destinationFolder,
                                      PFNCABCOPY copy, INT_PTR copyValue, PFNCABCLOSEFILE close,
                                      INT_PTR closeValue);
    virtual bool ExtractAll(const WCHAR* cabinetPath, const WCHAR* destinationFolder);
    virtual bool Destroy();
    virtual INT_PTR HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION notification,
                                       INT_PTR context);

    void SetContext(INT_PTR context) { m_context = context; }
    INT_PTR GetContext() const { return m_context; }
    bool SetAllocator(PFNALLOC allocate, PFNFREE release);
    bool SetCabinetFileCallbacks(PFNCABOPEN open, PFNCABREAD read, PFNCABSEEK seek, PFNCABCLOSE close);
    bool SetTemporaryFileCallbacks(PFNCABOPEN open, PFNCABREAD read, PFNCABWRITE write, PFNCABSEEK seek,
                                   PFNCABCLOSE close, PFNCABDELETE remove);
    bool SetDestinationFileCallbacks(PFNCABOPEN open, PFNCABREAD read, PFNCABWRITE write, PFNCABSEEK seek,
                                     PFNCABCLOSEINFO closeInfo);
    void GetCabinetFileCallbacks(PFNCABOPEN* open, PFNCABREAD* read, PFNCABSEEK* seek,
                                 PFNCABCLOSE* close) const;
    void GetTemporaryFileCallbacks(PFNCABOPEN* open, PFNCABREAD* read, PFNCABWRITE* write, PFNCABSEEK* seek,
                                   PFNCABCLOSE* close, PFNCABDELETE* remove) const;
    void GetDestinationFileCallbacks(PFNCABOPEN* open, PFNCABREAD* read, PFNCABWRITE* write, PFNCABSEEK* seek,
                                     PFNCABCLOSEINFO* closeInfo) const;

    // The engine's record of the last operation; its error type is the first system error code a
    // file callback reported (0 when none).
    const ERF& GetError() const { return m_error; }

    // The default callbacks, over the Windows file functions.
    static INT_PTR DefaultOpen(const WCHAR* path, int oflag, int pmode, int* error, INT_PTR context);
    static UINT DefaultRead(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR context);
    static UINT DefaultWrite(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR context);
    static LONG DefaultSeek(INT_PTR hf, LONG distance, int origin, int* error, INT_PTR context);
    static int DefaultClose(INT_PTR hf, int* error, INT_PTR context);
    static int DefaultDelete(const WCHAR* path, int* error, INT_PTR context);
    static int DefaultCloseInfo(INT_PTR hf, const WCHAR* name, const FILETIME* time, DWORD attributes,
                                int* error, INT_PTR context);

protected:
    // The handle the engine holds for an open file: its kind and the kind's own handle.
    struct FileRecord
    {
        int kind;
        INT_PTR handle;
    };

    // A cabinet name in wide text: UTF-8 when the entry says so (as gcab and newer writers mark
    // non-ASCII names), else the ANSI code page.
    static std::u16string EntryName(const FDINOTIFICATION& note);

    void RecordError(int error)
    {
        if (m_firstError == 0)
        {
            m_firstError = error;
        }
    }

private:
    bool Prepare(const WCHAR* cabinetPath, const WCHAR* destinationFolder, bool useCabinetFolder);
    bool RunCopy();
    std::string DestinationName() const { return "f" + std::to_string(m_destinationCounter); }

    static FNOPEN(EngineOpen);
    static FNREAD(EngineRead);
    static FNWRITE(EngineWrite);
    static FNCLOSE(EngineClose);
    static FNSEEK(EngineSeek);
    static FNFDINOTIFY(EngineNotify);
    static void* DIAMONDAPI DefaultAllocate(ULONG size);
    static void DIAMONDAPI DefaultFree(void* block);

    INT_PTR m_context = 0;
    PFNALLOC m_allocate;
    PFNFREE m_free;
    PFNCABOPEN m_cabinetOpen, m_temporaryOpen, m_destinationOpen;
    PFNCABREAD m_cabinetRead, m_temporaryRead, m_destinationRead;
    PFNCABWRITE m_temporaryWrite, m_destinationWrite;
    PFNCABSEEK m_cabinetSeek, m_temporarySeek, m_destinationSeek;
    PFNCABCLOSE m_cabinetClose, m_temporaryClose;
    PFNCABDELETE m_temporaryDelete;
    PFNCABCLOSEINFO m_destinationCloseInfo;
    PFNCABLIST m_listCallback = nullptr;
    PFNCABCOPY m_copyCallback = nullptr;
    INT_PTR m_callbackValue = 0;
    PFNCABCLOSEFILE m_closeCallback = nullptr;
    INT_PTR m_closeValue = 0;
    HFDI m_engine = nullptr;
    ERF m_error{};
    int m_firstError = 0;
    std::map<std::string, std::u16string> m_pseudoNames;
    int m_destinationCounter = 0;
    std::u16string m_destinationFolder;
    int m_mode = ModeExtractAll;
    std::u16string m_wantedName;
    std::string m_wantedBytes;  // as stored, for names in UTF-8
    std::u16string m_targetName;
    FileRecord* m_openDestination = nullptr;  // between the copy-file and close-file notifications
};
