/*
 * Lists and extracts cabinets with the Windows FDI engine, sending its file access through
 * replaceable callbacks for cabinet, temporary and destination files. The engine's file functions
 * get no context, so the object is kept in a per-thread cell, and the engine sees short pseudo
 * names that m_pseudoNames maps to real paths. Create comes first; each operation then runs
 * Prepare, sets its mode and calls RunCopy, and Destroy ends the engine. During the copy
 * HandleNotification decides for each entry whether to skip, extract or abort, and the Engine
 * functions pass reads and writes to the callback set of the file's kind.
 */
#include "msi/cab/CabDecompressor.h"

#include <algorithm>
#include <cstdlib>

#include "msi/cab/TlsMap.h"
#include "toolbox/TextConversions.h"
#include "toolbox/Utilities.h"

namespace
{

// Built before the program's entry, destroyed at exit.
TlsMapClass<CabDecompressor*> g_threadObjects;

constexpr size_t kMaxFolder = 262;
constexpr int kNameCapacity = 260;

std::u16string ToWide(const char* text)
{
    std::u16string wide;
    TavoToolbox::NarrowToWide(text, wide, CP_ACP);
    return wide;
}

// Cabinet times are DOS dates with two-second steps; they are converted as they stand, with no
// time zone shift.
FILETIME FileTimeOf(const FDINOTIFICATION& note)
{
    FILETIME time{};
    DosDateTimeToFileTime(note.date, note.time, &time);
    return time;
}

// The cell holds one object per thread, so whichever object set it last receives the engine's
// calls. That is why Create, Prepare and Destroy each set it again.
void SetThreadObject(CabDecompressor* object)
{
    g_threadObjects.GetSlot() = object;
}
CabDecompressor* ThreadObject()
{
    return g_threadObjects.GetSlot();
}

}  // namespace

// The entry's UTF flag chooses between UTF-8 and the system's ANSI code page, so the name must be
// decoded with the attributes of the same notification.
std::u16string CabDecompressor::EntryName(const FDINOTIFICATION& note)
{
    std::u16string wide;
    TavoToolbox::NarrowToWide(note.psz1, wide, (note.attribs & _A_NAME_IS_UTF) ? CP_UTF8 : CP_ACP);
    return wide;
}

// The mask drops the execute and UTF-name bits, which are not Windows attributes: 0xA0 becomes
// 0x20.
DWORD CabToFileAttributes(USHORT cabinetAttributes)
{
    return cabinetAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : (cabinetAttributes & 0x37u);
}

// FILE_ATTRIBUTE_NORMAL (0x80) is masked to 0, which CabToFileAttributes turns back into normal.
// Unmasked it would be read as the cabinet's UTF-name flag.
USHORT FileToCabAttributes(DWORD fileAttributes)
{
    return static_cast<USHORT>(fileAttributes & 0x37u);
}

CabDecompressor::CabDecompressor()
    : m_allocate(DefaultAllocate),
      m_free(DefaultFree),
      m_cabinetOpen(DefaultOpen),
      m_temporaryOpen(DefaultOpen),
      m_destinationOpen(DefaultOpen),
      m_cabinetRead(DefaultRead),
      m_temporaryRead(DefaultRead),
      m_destinationRead(DefaultRead),
      m_temporaryWrite(DefaultWrite),
      m_destinationWrite(DefaultWrite),
      m_cabinetSeek(DefaultSeek),
      m_temporarySeek(DefaultSeek),
      m_destinationSeek(DefaultSeek),
      m_cabinetClose(DefaultClose),
      m_temporaryClose(DefaultClose),
      m_temporaryDelete(DefaultDelete),
      m_destinationCloseInfo(DefaultCloseInfo)
{
}

CabDecompressor::~CabDecompressor()
{
    if (m_engine)
    {
        Destroy();
    }
}

bool CabDecompressor::Create()
{
    m_pseudoNames.clear();
    SetThreadObject(this);
    m_firstError = 0;
    m_engine = FDICreate(m_allocate, m_free, EngineOpen, EngineRead, EngineWrite, EngineClose, EngineSeek,
                         cpu80386, &m_error);
    m_error.erfType = m_firstError;
    m_destinationCounter = 0;
    return m_engine != nullptr;
}

bool CabDecompressor::Destroy()
{
    if (!m_engine)
    {
        return false;
    }
    // The engine may call back while it shuts down, and its file functions find the object through
    // the thread's cell.
    SetThreadObject(this);
    FDIDestroy(m_engine);
    m_engine = nullptr;
    return true;
}

// Shared first step of all operations: checks for an engine and a path, claims the thread's cell,
// and settles the destination folder. On false nothing has been changed.
bool CabDecompressor::Prepare(const WCHAR* cabinetPath, const WCHAR* destinationFolder, bool useCabinetFolder)
{
    if (!m_engine || cabinetPath == nullptr)
    {
        return false;
    }
    SetThreadObject(this);
    const std::u16string cabinet(cabinetPath);
    if (useCabinetFolder)
    {
        // "C:\a\b.cab" gives the folder "C:\a\", slash included; a bare file name gives an empty
        // folder.
        const size_t slash = cabinet.find_last_of(u"\\/");
        m_destinationFolder = slash == std::u16string::npos ? std::u16string() : cabinet.substr(0, slash + 1);
    }
    else
    {
        // The two extra characters leave room for the added slash and the terminator. A longer
        // folder is cut at 262 characters.
        WCHAR folder[kMaxFolder + 2] = {};
        const std::u16string given = destinationFolder ? std::u16string(destinationFolder) : std::u16string();
        std::copy_n(given.begin(), std::min(given.size(), kMaxFolder), folder);
        TavoToolbox::AppendLastSlash(folder);
        m_destinationFolder = folder;
    }
    // The key must match the name RunCopy hands to the engine, and its first letter makes
    // EngineOpen choose the cabinet callbacks.
    m_pseudoNames["cab"] = cabinet;
    return true;
}

bool CabDecompressor::RunCopy()
{
    m_firstError = 0;
    // The engine joins path and name into the string it opens, here just "cab". The real path is
    // UTF-16 and would not fit the engine's narrow strings. Both are arrays because FDICopy takes
    // non-const text.
    char cabinet[] = "cab";
    char path[] = "";
    const BOOL result = FDICopy(m_engine, cabinet, path, 0, EngineNotify, nullptr, this);
    // A destination left open means the engine gave up inside a file; EngineClose removed it.
    m_openDestination = nullptr;
    // Replaces the engine's own value with the error code gathered during this run, 0 when there
    // was none.
    m_error.erfType = m_firstError;
    return result != FALSE;
}

bool CabDecompressor::List(const WCHAR* cabinetPath, PFNCABLIST callback, INT_PTR value)
{
    if (!Prepare(cabinetPath, nullptr, true))
    {
        return false;
    }
    // These members are read by HandleNotification while RunCopy is under way, so they must be set
    // before it.
    m_listCallback = callback;
    m_callbackValue = value;
    m_mode = ModeList;
    return RunCopy();
}

// True means the engine reached the end of the cabinet, not that the name was found: entries that
// do not match are skipped without an error.
bool CabDecompressor::ExtractFile(const WCHAR* cabinetPath, const WCHAR* destinationFolder,
                                  const char* fileName, const WCHAR* targetName)
{
    if (!Prepare(cabinetPath, destinationFolder, false))
    {
        return false;
    }
    m_wantedName = ToWide(fileName);
    // The raw bytes are kept beside the wide form so that an entry matches by either one, for
    // instance when its stored name is UTF-8 and the caller passed those same bytes.
    m_wantedBytes = fileName ? fileName : "";
    m_targetName = targetName ? std::u16string(targetName) : std::u16string();
    m_mode = ModeExtractFile;
    return RunCopy();
}

bool CabDecompressor::ExtractWithCallbacks(const WCHAR* cabinetPath, const WCHAR* destinationFolder,
                                           PFNCABCOPY copy, INT_PTR copyValue, PFNCABCLOSEFILE close,
                                           INT_PTR closeValue)
{
    if (!Prepare(cabinetPath, destinationFolder, false))
    {
        return false;
    }
    m_copyCallback = copy;
    // This slot also serves List; the close callback has a value of its own.
    m_callbackValue = copyValue;
    m_closeCallback = close;
    m_closeValue = closeValue;
    m_mode = ModeExtractWithCallbacks;
    return RunCopy();
}

bool CabDecompressor::ExtractAll(const WCHAR* cabinetPath, const WCHAR* destinationFolder)
{
    if (!Prepare(cabinetPath, destinationFolder, false))
    {
        return false;
    }
    m_mode = ModeExtractAll;
    return RunCopy();
}

// For a new entry the answer is 0 to skip it, -1 to abort the copy, or a handle to write to. For a
// finished entry it is 1 on success and -1 to abort. Other notifications get 0, which lets the
// engine go on.
INT_PTR CabDecompressor::HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION note, INT_PTR context)
{
    if (type == fdintCOPY_FILE)
    {
        const std::u16string name = EntryName(*note);
        // A reference into the map, so later changes to the destination are also what the closing
        // code looks up under the same pseudo name.
        std::u16string& destination = m_pseudoNames[DestinationName()];
        destination = m_destinationFolder + name;
        const FILETIME time = FileTimeOf(*note);
        const DWORD attributes = CabToFileAttributes(note->attribs);
        switch (m_mode)
        {
            case ModeList:
                // Answering 0 skips the entry, so listing opens no destination. A callback that
                // returns false, or a null one, aborts, and List then returns false.
                return m_listCallback && m_listCallback(name.c_str(), &time, attributes, m_callbackValue)
                           ? 0
                           : -1;
            case ModeExtractFile:
                // The entry is skipped only if the decoded name and the raw bytes both differ.
                if (name != m_wantedName && m_wantedBytes != note->psz1)
                {
                    return 0;
                }
                if (!m_targetName.empty())
                {
                    destination = m_destinationFolder + m_targetName;
                }
                break;
            case ModeExtractWithCallbacks:
                if (m_copyCallback)
                {
                    // The extra zeroed element keeps the text terminated; a longer entry name
                    // reaches the callback cut at 260 characters.
                    WCHAR buffer[kNameCapacity + 1] = {};
                    std::copy_n(name.begin(), std::min<size_t>(name.size(), kNameCapacity), buffer);
                    FILETIME newTime = time;
                    DWORD newAttributes = attributes;
                    // The callback may rewrite name, time and attributes in place. A negative
                    // answer aborts, 0 skips the entry, and a positive one extracts it.
                    const int answer =
                        m_copyCallback(buffer, kNameCapacity, &newTime, &newAttributes, m_callbackValue);
                    if (answer < 0)
                    {
                        return -1;
                    }
                    if (answer == 0)
                    {
                        return 0;
                    }
                    // A name with a backslash is taken as a complete path; "x.txt" goes below the
                    // destination folder.
                    const std::u16string chosen(buffer);
                    destination =
                        chosen.find(u'\\') != std::u16string::npos ? chosen : m_destinationFolder + chosen;
                    // The choices go back into the note, whose fields the close step reads for
                    // time and attributes. The execute and UTF flags are carried over because the
                    // conversion masks them, and EntryName needs the latter to decode the name.
                    FileTimeToDosDateTime(&newTime, &note->date, &note->time);
                    note->attribs = static_cast<USHORT>(FileToCabAttributes(newAttributes) |
                                                        (note->attribs & (_A_EXEC | _A_NAME_IS_UTF)));
                }
                break;
            default:
                break;
        }
        int error = 0;
        const INT_PTR handle = m_destinationOpen(destination.c_str(), _O_CREAT | _O_RDWR, 0, &error, context);
        if (handle == -1)
        {
            RecordError(error);
            return -1;
        }
        // The engine treats this pointer as its file handle and passes it to the read, write and
        // close functions. The kind stored beside the real handle selects the callbacks there.
        m_openDestination = new FileRecord{KindDestination, handle};
        return reinterpret_cast<INT_PTR>(m_openDestination);
    }
    if (type == fdintCLOSE_FILE_INFO)
    {
        const std::u16string name = EntryName(*note);
        auto* record = reinterpret_cast<FileRecord*>(note->hf);
        const FILETIME time = FileTimeOf(*note);
        const DWORD attributes = CabToFileAttributes(note->attribs);
        int error = 0;
        const int closed = m_destinationCloseInfo(record->handle, m_pseudoNames[DestinationName()].c_str(),
                                                  &time, attributes, &error, context);
        // Freed before the result is looked at, so the record is released on failure too; the
        // engine's handle is invalid from here on.
        delete record;
        m_openDestination = nullptr;
        if (closed != 0)
        {
            RecordError(error);
            return -1;
        }
        // The destination is already closed at this point. A non-zero answer becomes the error
        // code and aborts the copy, but the file is not deleted here.
        if (m_mode == ModeExtractWithCallbacks && m_closeCallback)
        {
            const int answer = m_closeCallback(name.c_str(), &time, attributes, note->cb != 0, m_closeValue);
            if (answer != 0)
            {
                RecordError(answer);
                return -1;
            }
        }
        return 1;
    }
    return 0;
}

bool CabDecompressor::SetAllocator(PFNALLOC allocate, PFNFREE release)
{
    // The engine received these pointers in FDICreate, and its memory must be released by the
    // partner of the function that allocated it.
    if (m_engine)
    {
        return false;
    }
    m_allocate = allocate;
    m_free = release;
    return true;
}

bool CabDecompressor::SetCabinetFileCallbacks(PFNCABOPEN open, PFNCABREAD read, PFNCABSEEK seek,
                                              PFNCABCLOSE close)
{
    // Refused while an engine exists, so a handle opened by one set of callbacks cannot end up in
    // another set. The other two setters keep the same rule.
    if (m_engine)
    {
        return false;
    }
    m_cabinetOpen = open;
    m_cabinetRead = read;
    m_cabinetSeek = seek;
    m_cabinetClose = close;
    return true;
}

bool CabDecompressor::SetTemporaryFileCallbacks(PFNCABOPEN open, PFNCABREAD read, PFNCABWRITE write,
                                                PFNCABSEEK seek, PFNCABCLOSE close, PFNCABDELETE remove)
{
    if (m_engine)
    {
        return false;
    }
    m_temporaryOpen = open;
    m_temporaryRead = read;
    m_temporaryWrite = write;
    m_temporarySeek = seek;
    m_temporaryClose = close;
    m_temporaryDelete = remove;
    return true;
}

bool CabDecompressor::SetDestinationFileCallbacks(PFNCABOPEN open, PFNCABREAD read, PFNCABWRITE write,
                                                  PFNCABSEEK seek, PFNCABCLOSEINFO closeInfo)
{
    if (m_engine)
    {
        return false;
    }
    m_destinationOpen = open;
    m_destinationRead = read;
    m_destinationWrite = write;
    m_destinationSeek = seek;
    m_destinationCloseInfo = closeInfo;
    return true;
}

// A null pointer is skipped, so callers of the getters can ask for just the callbacks they need.
template <typename T>
static void CopyOut(T* out, T value)
{
    if (out)
    {
        *out = value;
    }
}

void CabDecompressor::GetCabinetFileCallbacks(PFNCABOPEN* open, PFNCABREAD* read, PFNCABSEEK* seek,
                                              PFNCABCLOSE* close) const
{
    CopyOut(open, m_cabinetOpen);
    CopyOut(read, m_cabinetRead);
    CopyOut(seek, m_cabinetSeek);
    CopyOut(close, m_cabinetClose);
}

void CabDecompressor::GetTemporaryFileCallbacks(PFNCABOPEN* open, PFNCABREAD* read, PFNCABWRITE* write,
                                                PFNCABSEEK* seek, PFNCABCLOSE* close,
                                                PFNCABDELETE* remove) const
{
    CopyOut(open, m_temporaryOpen);
    CopyOut(read, m_temporaryRead);
    CopyOut(write, m_temporaryWrite);
    CopyOut(seek, m_temporarySeek);
    CopyOut(close, m_temporaryClose);
    CopyOut(remove, m_temporaryDelete);
}

void CabDecompressor::GetDestinationFileCallbacks(PFNCABOPEN* open, PFNCABREAD* read, PFNCABWRITE* write,
                                                  PFNCABSEEK* seek, PFNCABCLOSEINFO* closeInfo) const
{
    CopyOut(open, m_destinationOpen);
    CopyOut(read, m_destinationRead);
    CopyOut(write, m_destinationWrite);
    CopyOut(seek, m_destinationSeek);
    CopyOut(closeInfo, m_destinationCloseInfo);
}

// ---- The engine's side: no context, the object comes from the thread's cell.

INT_PTR DIAMONDAPI CabDecompressor::EngineOpen(char* pszFile, int oflag, int pmode)
{
    CabDecompressor* self = ThreadObject();
    if (!self || !pszFile)
    {
        return -1;
    }
    // A name opens only if it was registered beforehand and has a path, so the engine cannot reach
    // a file by a name of its own.
    const auto entry = self->m_pseudoNames.find(pszFile);
    if (entry == self->m_pseudoNames.end() || entry->second.empty())
    {
        return -1;
    }
    PFNCABOPEN open = nullptr;
    int kind = 0;
    // The first letter of the pseudo name tells the kind: "cab" starts with 'c' and uses the
    // cabinet callbacks. New pseudo names must keep to these letters.
    switch (pszFile[0])
    {
        case 'c':
            open = self->m_cabinetOpen;
            kind = KindCabinet;
            break;
        case 't':
            open = self->m_temporaryOpen;
            kind = KindTemporary;
            break;
        case 'f':
            open = self->m_destinationOpen;
            kind = KindDestination;
            break;
        default:
            return -1;
    }
    int error = 0;
    const INT_PTR handle = open(entry->second.c_str(), oflag, pmode, &error, self->m_context);
    if (handle == -1)
    {
        self->RecordError(error);
        return -1;
    }
    // The record belongs to the engine's handle until EngineClose deletes it.
    return reinterpret_cast<INT_PTR>(new FileRecord{kind, handle});
}

UINT DIAMONDAPI CabDecompressor::EngineRead(INT_PTR hf, void* pv, UINT cb)
{
    CabDecompressor* self = ThreadObject();
    // The handle must be a FileRecord pointer from EngineOpen or HandleNotification; a raw file
    // handle would be misread here.
    const auto* record = reinterpret_cast<FileRecord*>(hf);
    int error = 0;
    PFNCABREAD read = record->kind == KindCabinet     ? self->m_cabinetRead
                      : record->kind == KindTemporary ? self->m_temporaryRead
                                                      : self->m_destinationRead;
    const UINT count = read(record->handle, pv, cb, &error, self->m_context);
    // Only the all-ones count means failure. A smaller count than asked for is passed on
    // unchanged.
    if (count == static_cast<UINT>(-1))
    {
        self->RecordError(error);
    }
    return count;
}

UINT DIAMONDAPI CabDecompressor::EngineWrite(INT_PTR hf, void* pv, UINT cb)
{
    CabDecompressor* self = ThreadObject();
    const auto* record = reinterpret_cast<FileRecord*>(hf);
    // Cabinets are read-only here and have no write callback, so this fails without recording an
    // error code.
    if (record->kind == KindCabinet)
    {
        return static_cast<UINT>(-1);
    }
    int error = 0;
    PFNCABWRITE write = record->kind == KindTemporary ? self->m_temporaryWrite : self->m_destinationWrite;
    const UINT count = write(record->handle, pv, cb, &error, self->m_context);
    // Any count other than the requested one is an error, so a full disk that takes 100 of 200
    // bytes is recorded as well.
    if (count != cb)
    {
        self->RecordError(error);
    }
    return count;
}

LONG DIAMONDAPI CabDecompressor::EngineSeek(INT_PTR hf, LONG dist, int seektype)
{
    CabDecompressor* self = ThreadObject();
    const auto* record = reinterpret_cast<FileRecord*>(hf);
    int error = 0;
    PFNCABSEEK seek = record->kind == KindCabinet     ? self->m_cabinetSeek
                      : record->kind == KindTemporary ? self->m_temporarySeek
                                                      : self->m_destinationSeek;
    const LONG position = seek(record->handle, dist, seektype, &error, self->m_context);
    if (position == -1)
    {
        self->RecordError(error);
    }
    return position;
}

int DIAMONDAPI CabDecompressor::EngineClose(INT_PTR hf)
{
    CabDecompressor* self = ThreadObject();
    auto* record = reinterpret_cast<FileRecord*>(hf);
    int error = 0;
    int result = 0;
    if (record->kind == KindDestination)
    {
        // The engine closes a destination itself only when it gave up inside the file: close it and
        // remove what was written, so an aborted extraction leaves no partial file on disk.
        const std::u16string& path = self->m_pseudoNames[self->DestinationName()];
        FILETIME time{};
        // The time is a zero placeholder and the result is ignored, because the file is being
        // given up.
        self->m_destinationCloseInfo(record->handle, path.c_str(), &time, FILE_ATTRIBUTE_NORMAL, &error,
                                     self->m_context);
        // With a custom open callback the path need not name a file on disk, so removal is left to
        // that callback set.
        if (self->m_destinationOpen == DefaultOpen)
        {
            DeleteFileW(path.c_str());
        }
        self->m_openDestination = nullptr;
        result = -1;
    }
    else
    {
        result = (record->kind == KindCabinet ? self->m_cabinetClose : self->m_temporaryClose)(
            record->handle, &error, self->m_context);
        if (result != 0)
        {
            self->RecordError(error);
        }
    }
    // Freed whatever the close callback answered, so the engine's handle must not be used again.
    delete record;
    return result;
}

INT_PTR DIAMONDAPI CabDecompressor::EngineNotify(FDINOTIFICATIONTYPE fdint, PFDINOTIFICATION pfdin)
{
    // Unlike the file functions, a notification carries the user pointer that RunCopy gave to
    // FDICopy, so the thread's cell is not needed.
    auto* self = static_cast<CabDecompressor*>(pfdin->pv);
    return self->HandleNotification(fdint, pfdin, self->m_context);
}

void* DIAMONDAPI CabDecompressor::DefaultAllocate(ULONG size)
{
    // The block is zero-filled, and a size of 0 is raised to 1 so that null means nothing but lack
    // of memory.
    return std::calloc(1, size ? size : 1);
}

void DIAMONDAPI CabDecompressor::DefaultFree(void* block)
{
    // Pairs with the calloc in DefaultAllocate; replace both through SetAllocator, not one alone.
    std::free(block);
}
