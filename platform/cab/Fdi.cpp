// FDI over libmspack. libmspack decompresses; it reaches files only through an mspack_system whose
// functions forward to the caller's callbacks, and the destination of each file is the handle the
// caller returned from fdintCOPY_FILE.
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <mspack.h>

#include "cab/CabinetHeader.h"
#include "cab/FolderStream.h"
#include "fdi.h"
#include "files/SideStore.h"

namespace
{

using winplatform::cab::CabinetEntry;
using winplatform::cab::CabinetHeader;
using winplatform::cab::CallbackSource;

// FDICreate stores this mark, ContextOf compares it, and FDIDestroy wipes it.
constexpr std::uint32_t kContextMagic = 0x46444921;  // "FDI!"

// What an HFDI points to. It lives in memory from the caller's allocator, and erf stays the
// caller's own record, which must remain valid as long as the handle is used.
struct FdiContext
{
    std::uint32_t magic;
    PFNALLOC alloc;
    PFNFREE free;
    PFNOPEN open;
    PFNREAD read;
    PFNWRITE write;
    PFNCLOSE close;
    PFNSEEK seek;
    PERF erf;
};

// Answers null for a null handle or one without the mark. The public functions then return FALSE
// without touching an error record, since there is none they could reach.
FdiContext* ContextOf(HFDI hfdi)
{
    auto* context = static_cast<FdiContext*>(hfdi);
    return context && context->magic == kContextMagic ? context : nullptr;
}

// Returns FALSE so that a caller can record the error and leave in one statement.
BOOL Fail(FdiContext* context, FDIERROR error, int type = 0)
{
    context->erf->erfOper = error;
    context->erf->erfType = type;
    context->erf->fError = TRUE;
    return FALSE;
}

// libmspack's system: files are the caller's handles; memory comes from the caller's allocator.
struct CallbackSystem : mspack_system
{
    // Set by the CopyRun constructor; SystemAlloc and SystemOpen reach the caller's callbacks
    // through it.
    FdiContext* fdi = nullptr;
    const char* outputName = nullptr;  // the name handed to extract(), compared by address
    INT_PTR outputHandle = -1;
    bool writeFailed = false;
};

// libmspack hands its decompressors a copy of the system record, so the functions cannot find
// their run from `self`; the run in progress on this thread is kept here instead.
thread_local CallbackSystem* t_system = nullptr;

// Cabinets libmspack reads go through a read-ahead: it reads the file table one entry at a time
// (a fixed part, then a name with a seek back), which would be four callbacks per entry.
constexpr std::size_t kReadAhead = 64 * 1024;

// Created in raw memory from SystemAlloc without a constructor, so SystemOpen has to assign each
// field.
struct CallbackFile : mspack_file
{
    FdiContext* fdi;
    INT_PTR handle;
    bool output;
    LONG filePosition;  // of the handle, just past the buffered bytes
    // Unread bytes lie from pos up to end; equal values mean the next read must go to the
    // callback.
    std::size_t pos, end;
    unsigned char* buffer;  // kReadAhead bytes after the record, on input files
};

// Each block carries the free function before it, since libmspack's free has no context.
constexpr std::size_t kBlockHeader = 16;
// Sixteen bytes are more than the pointer needs, and they keep a 16-byte alignment of the caller's
// block intact for the address handed to libmspack.
static_assert(sizeof(PFNFREE) <= kBlockHeader);

// Takes the allocator from t_system, so it works only while a CopyRun is alive on this thread.
void* SystemAlloc(mspack_system*, size_t bytes)
{
    FdiContext* fdi = t_system->fdi;
    // The callback takes a 32-bit size. Without this limit a larger request would wrap to a small
    // one and the block would be too short.
    if (bytes > std::numeric_limits<ULONG>::max() - kBlockHeader)
    {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(fdi->alloc(static_cast<ULONG>(bytes + kBlockHeader)));
    if (!block)
    {
        return nullptr;
    }
    std::memcpy(block, &fdi->free, sizeof(PFNFREE));
    return block + kBlockHeader;
}

// Accepts only pointers from SystemAlloc, because it steps back 16 bytes to find both the free
// function and the true start of the block. It needs no run in progress.
void SystemFree(void* pointer)
{
    if (!pointer)
    {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    PFNFREE release;
    std::memcpy(&release, block, sizeof(PFNFREE));
    release(block);
}

// Reading opens a cabinet through the caller's open callback. Writing opens nothing: it wraps the
// handle the caller has already supplied, so an entry's name is never used as a path here.
mspack_file* SystemOpen(mspack_system* self, const char* name, int mode)
{
    CallbackSystem* system = t_system;
    INT_PTR handle = -1;
    bool output = false;
    // The addresses are compared, not the texts. ExtractEntry passes the same pointer to extract()
    // that it stored in outputName, and any other write request is refused.
    if (mode == MSPACK_SYS_OPEN_WRITE && name == system->outputName)
    {
        handle = system->outputHandle;
        output = true;
    }
    else if (mode == MSPACK_SYS_OPEN_READ)
    {
        // The open callback takes a non-const char*, hence a copy it may write to.
        std::string copy(name);
        handle = system->fdi->open(copy.data(), _O_BINARY | _O_RDONLY, _S_IREAD | _S_IWRITE);
        if (handle == -1)
        {
            return nullptr;
        }
    }
    else
    {
        return nullptr;
    }
    // Asks the callback where a newly opened handle stands. A result of -1 skips the allocation,
    // so the failure shares the clean-up below.
    const LONG start = output ? 0 : system->fdi->seek(handle, 0, SEEK_CUR);
    // The record and its read-ahead buffer share one block, so a single SystemFree releases both.
    // Output files get no buffer.
    auto* file = static_cast<CallbackFile*>(
        start == -1 ? nullptr : SystemAlloc(self, sizeof(CallbackFile) + (output ? 0 : kReadAhead)));
    if (!file)
    {
        // Only a handle opened here is closed; the output handle belongs to the caller and is
        // dealt with in ExtractEntry.
        if (!output)
        {
            system->fdi->close(handle);
        }
        return nullptr;
    }
    file->fdi = system->fdi;
    file->handle = handle;
    file->output = output;
    file->filePosition = start;
    file->pos = file->end = 0;
    // On an output file this points past the allocation and must not be used. SystemRead and
    // SystemSeek turn such files away before they look at it.
    file->buffer = reinterpret_cast<unsigned char*>(file + 1);
    return file;
}

// An output handle is left open on purpose, because the fdintCLOSE_FILE_INFO notification still
// hands it to the caller.
void SystemClose(mspack_file* mspackFile)
{
    auto* file = static_cast<CallbackFile*>(mspackFile);
    if (!file->output)
    {
        file->fdi->close(file->handle);
    }
    SystemFree(file);
}

// Returns the number of bytes delivered, which is less than asked only at end of file, and -1 on
// error even if some bytes were already copied.
int SystemRead(mspack_file* mspackFile, void* buffer, int bytes)
{
    auto* file = static_cast<CallbackFile*>(mspackFile);
    if (file->output || bytes < 0)
    {
        return -1;
    }
    auto* dest = static_cast<unsigned char*>(buffer);
    std::size_t wanted = static_cast<std::size_t>(bytes);
    std::size_t done = 0;
    while (done < wanted)
    {
        if (file->pos == file->end)
        {
            // Large reads go straight to the caller's buffer.
            const bool direct = wanted - done >= kReadAhead;
            // The choice is made anew whenever the buffer runs empty. A request for 70000 bytes
            // with 5000 buffered copies those first; the remaining 65000 are below 65536, so the
            // buffer is refilled, 65000 are copied from it and up to 536 stay for the next call.
            unsigned char* into = direct ? dest + done : file->buffer;
            const UINT room = static_cast<UINT>(direct ? wanted - done : kReadAhead);
            const UINT got = file->fdi->read(file->handle, into, room);
            // A callback claiming more than it was offered is treated as an error, since its count
            // would move end beyond the buffer.
            if (got == static_cast<UINT>(-1) || got > room)
            {
                return -1;
            }
            if (got == 0)
            {
                break;
            }
            file->filePosition += static_cast<LONG>(got);
            if (direct)
            {
                done += got;
                // These bytes are already in place, and the buffer is still empty, so the copy
                // below must be passed over.
                continue;
            }
            file->pos = 0;
            file->end = got;
        }
        const std::size_t take = std::min(wanted - done, file->end - file->pos);
        std::memcpy(dest + done, file->buffer + file->pos, take);
        file->pos += take;
        done += take;
    }
    return static_cast<int>(done);
}

int SystemWrite(mspack_file* mspackFile, void* buffer, int bytes)
{
    auto* file = static_cast<CallbackFile*>(mspackFile);
    if (!file->output || bytes < 0)
    {
        return -1;
    }
    const UINT put = file->fdi->write(file->handle, buffer, static_cast<UINT>(bytes));
    // A short write counts as a failure: libmspack expects the full count, and FromMspack turns
    // its write error into FDIERROR_TARGET_FILE.
    return put == static_cast<UINT>(bytes) ? bytes : -1;
}

// Returns 0 on success and non-zero on failure, as libmspack expects.
int SystemSeek(mspack_file* mspackFile, off_t offset, int mode)
{
    auto* file = static_cast<CallbackFile*>(mspackFile);
    if (file->output)
    {
        return 1;
    }
    // A seek within the buffered bytes moves in the buffer.
    const off_t bufferStart = static_cast<off_t>(file->filePosition) - static_cast<off_t>(file->end);
    // The position libmspack believes in. The handle itself stands further on, at the end of the
    // buffered bytes.
    const off_t current = bufferStart + static_cast<off_t>(file->pos);
    if (mode == MSPACK_SYS_SEEK_START || mode == MSPACK_SYS_SEEK_CUR)
    {
        const off_t target = mode == MSPACK_SYS_SEEK_START ? offset : current + offset;
        if (target >= bufferStart && target <= static_cast<off_t>(file->filePosition))
        {
            file->pos = static_cast<std::size_t>(target - bufferStart);
            return 0;
        }
        // A relative seek is made absolute because the handle is ahead of the logical position.
        // With filePosition 131072, end 65536 and pos 100, the current position is 65636; moving
        // by -200 must reach 65436, whereas passing -200 on to the handle would reach 130872.
        offset = target;
        mode = MSPACK_SYS_SEEK_START;
    }
    // The seek callback takes a 32-bit LONG, while off_t may be wider.
    if (offset < std::numeric_limits<LONG>::min() || offset > std::numeric_limits<LONG>::max())
    {
        return 1;
    }
    const LONG reached = file->fdi->seek(file->handle, static_cast<LONG>(offset), mode);
    if (reached == -1)
    {
        return 1;
    }
    file->filePosition = reached;
    // The buffered bytes belong to the old position, so they are dropped and the next read starts
    // at the new one.
    file->pos = file->end = 0;
    return 0;
}

// Subtracts what is buffered but unread: filePosition 65536 with end 65536 and pos 100 gives 100.
off_t SystemTell(mspack_file* mspackFile)
{
    auto* file = static_cast<CallbackFile*>(mspackFile);
    return file->output ? -1
                        : static_cast<off_t>(file->filePosition) - static_cast<off_t>(file->end - file->pos);
}

// Diagnostics are dropped; errors are taken from return values and last_error instead.
void SystemMessage(mspack_file*, const char*, ...) {}

// libmspack passes the source first, the reverse of memmove.
void SystemCopy(void* source, void* dest, size_t bytes)
{
    std::memmove(dest, source, bytes);
}

// Codes without a case of their own, such as read, seek and checksum errors, are reported as a
// corrupt cabinet.
FDIERROR FromMspack(int error)
{
    switch (error)
    {
        case MSPACK_ERR_OK:
            return FDIERROR_NONE;
        case MSPACK_ERR_OPEN:
            return FDIERROR_CABINET_NOT_FOUND;
        case MSPACK_ERR_WRITE:
            return FDIERROR_TARGET_FILE;
        case MSPACK_ERR_SIGNATURE:
            return FDIERROR_NOT_A_CABINET;
        case MSPACK_ERR_NOMEMORY:
            return FDIERROR_ALLOC_FAIL;
        case MSPACK_ERR_DECRUNCH:
            return FDIERROR_MDI_FAIL;
        default:
            return FDIERROR_CORRUPT_CABINET;
    }
}

// The state of one FDICopy: the libmspack decompressor and the cabinets it opened.
class CopyRun
{
public:
    // Makes this run the thread's current one and remembers the one before. A notification
    // callback may start another FDICopy on the same thread, so runs must end in reverse order of
    // their start, which local objects ensure.
    CopyRun(FdiContext* fdi, PFNFDINOTIFY notify, void* user) : m_fdi(fdi), m_notify(notify), m_user(user)
    {
        m_system.open = SystemOpen;
        m_system.close = SystemClose;
        m_system.read = SystemRead;
        m_system.write = SystemWrite;
        m_system.seek = SystemSeek;
        m_system.tell = SystemTell;
        m_system.message = SystemMessage;
        m_system.alloc = SystemAlloc;
        m_system.free = SystemFree;
        m_system.copy = SystemCopy;
        m_system.null_ptr = nullptr;
        m_system.fdi = fdi;
        m_outer = t_system;
        t_system = &m_system;
    }

    // The order matters: the stream goes before the handle it was given, and the cabinets are
    // closed while their decompressor still exists. The outer run is restored last, so libmspack
    // cleans up with this run's system still in place.
    ~CopyRun()
    {
        m_stream.reset();
        if (m_streamHandle != -1)
        {
            m_fdi->close(m_streamHandle);
        }
        if (m_decompressor)
        {
            // Closing a cabinet closes the cabinets appended to it.
            if (m_next && !m_appended)
            {
                // Reached when the next cabinet was opened but could not be appended, so closing
                // the first one would not cover it.
                m_decompressor->close(m_decompressor, m_next);
            }
            if (m_cabinet)
            {
                m_decompressor->close(m_decompressor, m_cabinet);
            }
            mspack_destroy_cab_decompressor(m_decompressor);
        }
        t_system = m_outer;
    }

    BOOL Run(const std::string& cabinet, const std::string& path);

private:
    BOOL Fail(FDIERROR error, int type = 0) { return ::Fail(m_fdi, error, type); }
    FDIERROR ReadHeader(const std::string& fullName, CabinetHeader& header);
    // Fills in the fields shared by all notifications. The set and index come from m_header, so
    // ReadHeader must have succeeded first. The callback receives the record itself, and what it
    // writes there is visible to the caller of this method.
    INT_PTR Notify(FDINOTIFICATIONTYPE type, FDINOTIFICATION& note)
    {
        note.pv = m_user;
        note.setID = m_header.setId;
        note.iCabinet = m_header.index;
        return m_notify(type, &note);
    }
    BOOL ExtractEntry(const CabinetEntry& entry, mscabd_file* file);
    FDIERROR OpenNextCabinet(const std::string& path);
    bool DecodesItself(const CabinetEntry& entry) const;
    FDIERROR ExtractItself(const CabinetEntry& entry, INT_PTR output);

    FdiContext* m_fdi;
    PFNFDINOTIFY m_notify;
    void* m_user;
    // t_system points at this member for the lifetime of the run.
    CallbackSystem m_system;
    CallbackSystem* m_outer = nullptr;
    mscab_decompressor* m_decompressor = nullptr;
    mscabd_cabinet* m_cabinet = nullptr;
    mscabd_cabinet* m_next = nullptr;
    bool m_appended = false;
    // libmspack keeps the names it opened and reopens the cabinets by them while extracting.
    std::string m_cabinetName, m_nextName;
    CabinetHeader m_header;
    std::string m_path;
    // Stored and MSZIP folders of a cabinet on its own are decoded by the engine, on a handle of
    // its own.
    std::unique_ptr<winplatform::cab::FolderStream> m_stream;
    // Opened by ExtractItself at the first entry that needs it; -1 until then.
    INT_PTR m_streamHandle = -1;
};

// A cabinet with a neighbour is left to libmspack, because its folders may continue across the
// boundary. The size comparison keeps the index in the last line within the folder table.
bool CopyRun::DecodesItself(const CabinetEntry& entry) const
{
    return !(m_header.flags & (winplatform::cab::kHeaderPrevious | winplatform::cab::kHeaderNext)) &&
           entry.folder < m_header.folders.size() &&
           winplatform::cab::FolderStream::Decodes(m_header.folders[entry.folder].compression);
}

// Call only after DecodesItself has agreed, as the folder index is used here without a check. The
// handle and stream are made for the first entry and reused for later ones.
FDIERROR CopyRun::ExtractItself(const CabinetEntry& entry, INT_PTR output)
{
    if (!m_stream)
    {
        std::string copy = m_cabinetName;
        m_streamHandle = m_fdi->open(copy.data(), _O_BINARY | _O_RDONLY, _S_IREAD | _S_IWRITE);
        if (m_streamHandle == -1)
        {
            return FDIERROR_CABINET_NOT_FOUND;
        }
        m_stream = std::make_unique<winplatform::cab::FolderStream>(
            winplatform::cab::CallbackIo{m_fdi->alloc, m_fdi->free, m_fdi->read, m_fdi->write, m_fdi->seek},
            m_streamHandle, m_header.dataReserve);
    }
    return m_stream->Extract(m_header.folders[entry.folder], entry.folder, entry.folderOffset, entry.size,
                             output);
}

// Uses a handle of its own and closes it whether or not parsing succeeded, so nothing else shares
// its position.
FDIERROR CopyRun::ReadHeader(const std::string& fullName, CabinetHeader& header)
{
    std::string copy = fullName;
    const INT_PTR handle = m_fdi->open(copy.data(), _O_BINARY | _O_RDONLY, _S_IREAD | _S_IWRITE);
    if (handle == -1)
    {
        return FDIERROR_CABINET_NOT_FOUND;
    }
    const FDIERROR result =
        winplatform::cab::ReadCabinet(CallbackSource{m_fdi->read, m_fdi->seek, handle}, header);
    m_fdi->close(handle);
    return result;
}

// The path and name are joined without a separator, so the path must end in one: "C:\in\" and
// "a.cab" give "C:\in\a.cab". Work stops at the first failure, and files finished before that stay
// where they are.
BOOL CopyRun::Run(const std::string& cabinet, const std::string& path)
{
    m_path = path;
    m_cabinetName = path + cabinet;
    const std::string& fullName = m_cabinetName;
    if (const FDIERROR error = ReadHeader(fullName, m_header); error != FDIERROR_NONE)
    {
        return Fail(error);
    }
    // A cabinet that names a file outside the destination is refused before anything is written.
    for (const CabinetEntry& entry : m_header.entries)
    {
        if (!winplatform::cab::IsSafeEntryName(entry.name))
        {
            return Fail(FDIERROR_CORRUPT_CABINET);
        }
    }

    m_decompressor = mspack_create_cab_decompressor(&m_system);
    if (!m_decompressor)
    {
        return Fail(FDIERROR_ALLOC_FAIL);
    }
    // Both tolerant modes are switched off, so damaged data ends in an error and not in a repaired
    // or partial file.
    m_decompressor->set_param(m_decompressor, MSCABD_PARAM_FIXMSZIP, 0);
    m_decompressor->set_param(m_decompressor, MSCABD_PARAM_SALVAGE, 0);
    // The input buffer stays small: libmspack fills it across data blocks, and a larger one would
    // read (and checksum) blocks beyond the file being extracted, so damage further on would fail
    // files that are whole.
    m_cabinet = m_decompressor->open(m_decompressor, fullName.c_str());
    if (!m_cabinet)
    {
        return Fail(FromMspack(m_decompressor->last_error(m_decompressor)));
    }

    // The notification fields are non-const char*, so the callback gets copies and cannot alter
    // m_header or m_path. They have to live until Notify returns.
    std::string next = m_header.nextCabinet, disk = m_header.nextDisk, where = path;
    FDINOTIFICATION info{};
    info.psz1 = next.data();
    info.psz2 = disk.data();
    info.psz3 = where.data();
    if (Notify(fdintCABINET_INFO, info) == -1)
    {
        return Fail(FDIERROR_USER_ABORT);
    }

    // libmspack lists the same entries in the same order; each is checked against ours.
    mscabd_file* file = m_cabinet->files;
    for (const CabinetEntry& entry : m_header.entries)
    {
        // The notification is built from our entry but the data comes from libmspack's record, so
        // a mismatch could write one file's contents under another's name. A list that ends early
        // is caught by the null test.
        if (!file || entry.name != file->filename || entry.size != file->length ||
            entry.folderOffset != file->offset)
        {
            return Fail(FDIERROR_CORRUPT_CABINET);
        }
        if (!ExtractEntry(entry, file))
        {
            // ExtractEntry has already recorded the error; calling Fail again would overwrite it.
            return FALSE;
        }
        file = file->next;
    }
    return TRUE;
}

// Takes one entry from its first notification to its last. TRUE also covers entries that were
// skipped or only announced; FALSE means the error has been recorded.
BOOL CopyRun::ExtractEntry(const CabinetEntry& entry, mscabd_file* file)
{
    std::string name = entry.name;
    FDINOTIFICATION note{};
    note.psz1 = name.data();
    note.cb = static_cast<LONG>(entry.size);
    note.date = entry.date;
    note.time = entry.time;
    note.attribs = entry.attributes;
    note.iFolder = entry.folder;

    if (entry.folder == winplatform::cab::kContinuedFromPrevious ||
        entry.folder == winplatform::cab::kContinuedBoth)
    {
        // The entry begins in an earlier cabinet and cannot be produced from this one, so the
        // caller is just told the name and disk of the previous cabinet.
        std::string first = m_header.previousCabinet, firstDisk = m_header.previousDisk;
        note.psz2 = first.data();
        note.psz3 = firstDisk.data();
        return Notify(fdintPARTIAL_FILE, note) == -1 ? Fail(FDIERROR_USER_ABORT) : TRUE;
    }

    // The answer steers what follows: -1 aborts, 0 skips the entry, and anything else is the
    // handle to write to.
    const INT_PTR handle = Notify(fdintCOPY_FILE, note);
    if (handle == -1)
    {
        return Fail(FDIERROR_USER_ABORT);
    }
    if (handle == 0)
    {
        return TRUE;
    }

    FDIERROR error = FDIERROR_NONE;
    if (DecodesItself(entry))
    {
        error = ExtractItself(entry, handle);
    }
    else
    {
        // The last folder of a cabinet that has a successor may end in a block split between the two.
        const bool lastFolder =
            (m_header.flags & winplatform::cab::kHeaderNext) && entry.folder == m_header.folderCount - 1;
        // The next cabinet must be joined before extract() runs, because the folder's data
        // continues there. With three folders and a successor, entries in folder 2 take this path
        // even if they carry no continuation mark themselves.
        if (entry.folder == winplatform::cab::kContinuedToNext || lastFolder)
        {
            error = OpenNextCabinet(m_path);
        }
        if (error == FDIERROR_NONE)
        {
            // SystemOpen reads both fields during extract(), so they are set first. The name is
            // cleared afterwards so that no later open for writing can match it.
            m_system.outputHandle = handle;
            m_system.outputName = entry.name.c_str();
            error = FromMspack(m_decompressor->extract(m_decompressor, file, m_system.outputName));
            m_system.outputName = nullptr;
        }
    }
    if (error != FDIERROR_NONE)
    {
        // The destination is the caller's; it is closed so the caller can remove the partial file.
        m_fdi->close(handle);
        return Fail(error);
    }

    FDINOTIFICATION close{};
    close.psz1 = name.data();
    close.hf = handle;
    // What the callback wrote back into the copy-file record is what the file gets.
    close.date = note.date;
    close.time = note.time;
    close.attribs = note.attribs;
    close.iFolder = entry.folder;
    // In this notification cb is not a size but the request to run the file after extraction. It
    // follows the attributes stored in the cabinet, not those the callback may have changed.
    close.cb = (entry.attributes & _A_EXEC) ? 1 : 0;
    // From here on the handle is the callback's to close; nothing below closes it.
    const INT_PTR answer = Notify(fdintCLOSE_FILE_INFO, close);
    return answer == 0 || answer == -1 ? Fail(FDIERROR_USER_ABORT) : TRUE;
}

// Does its work once per run: later entries find m_next set and return at once. The caller is
// asked for the cabinet, its header is checked against the current one, and only then is it opened
// by libmspack and appended.
FDIERROR CopyRun::OpenNextCabinet(const std::string& path)
{
    if (m_next)
    {
        return FDIERROR_NONE;
    }
    std::string next = m_header.nextCabinet, disk = m_header.nextDisk;
    // The callback may replace the path in place, so it gets a full 256-byte buffer and not a
    // string of exact length. The array starts zeroed and at most 255 bytes are copied, which
    // leaves a terminator.
    char where[256] = {};
    std::strncpy(where, path.c_str(), sizeof(where) - 1);
    FDINOTIFICATION note{};
    note.psz1 = next.data();
    note.psz2 = disk.data();
    note.psz3 = where;
    note.fdie = FDIERROR_NONE;
    if (Notify(fdintNEXT_CABINET, note) == -1)
    {
        return FDIERROR_USER_ABORT;
    }
    where[sizeof(where) - 1] = '\0';
    // Built after the notification so that a path changed by the callback takes effect. It is a
    // member because libmspack reopens the cabinet by this name.
    m_nextName = std::string(where) + next;
    const std::string& fullName = m_nextName;
    CabinetHeader header;
    if (const FDIERROR error = ReadHeader(fullName, header); error != FDIERROR_NONE)
    {
        // A missing file keeps its own code, while a file that exists but cannot be parsed counts
        // as the wrong cabinet.
        return error == FDIERROR_CABINET_NOT_FOUND ? error : FDIERROR_WRONG_CABINET;
    }
    // The successor must belong to the same set and be next in line: after index 3 only index 4
    // will do.
    if (header.setId != m_header.setId || header.index != m_header.index + 1)
    {
        return FDIERROR_WRONG_CABINET;
    }
    m_next = m_decompressor->open(m_decompressor, fullName.c_str());
    if (!m_next)
    {
        return FromMspack(m_decompressor->last_error(m_decompressor));
    }
    if (m_decompressor->append(m_decompressor, m_cabinet, m_next) != MSPACK_ERR_OK)
    {
        return FDIERROR_WRONG_CABINET;
    }
    // Set only after a successful append; from then on closing m_cabinet closes m_next as well,
    // and the destructor must not do it twice.
    m_appended = true;
    return FDIERROR_NONE;
}

}  // namespace

// Builds the handle the other functions take. Without perf there is nowhere to report to, so it
// just returns null; a missing callback or a failed allocation returns null with fError set.
HFDI DIAMONDAPI FDICreate(PFNALLOC pfnalloc, PFNFREE pfnfree, PFNOPEN pfnopen, PFNREAD pfnread,
                          PFNWRITE pfnwrite, PFNCLOSE pfnclose, PFNSEEK pfnseek, int /*cpuType*/, PERF perf)
{
    if (!perf)
    {
        return nullptr;
    }
    if (!pfnalloc || !pfnfree || !pfnopen || !pfnread || !pfnwrite || !pfnclose || !pfnseek)
    {
        *perf = ERF{FDIERROR_NONE, 0, TRUE};
        return nullptr;
    }
    auto* context = static_cast<FdiContext*>(pfnalloc(sizeof(FdiContext)));
    if (!context)
    {
        *perf = ERF{FDIERROR_ALLOC_FAIL, 0, TRUE};
        return nullptr;
    }
    *context =
        FdiContext{kContextMagic, pfnalloc, pfnfree, pfnopen, pfnread, pfnwrite, pfnclose, pfnseek, perf};
    return context;
}

// Reads at the handle's current position and does not restore it, so after a full read the handle
// stands 36 bytes further on. The result record is written only on success.
BOOL DIAMONDAPI FDIIsCabinet(HFDI hfdi, INT_PTR hf, PFDICABINETINFO pfdici)
{
    FdiContext* context = ContextOf(hfdi);
    if (!context || !pfdici)
    {
        return FALSE;
    }
    CabinetHeader header;
    const FDIERROR error =
        winplatform::cab::ReadFixedHeader(CallbackSource{context->read, context->seek, hf}, header);
    if (error == FDIERROR_NOT_A_CABINET)
    {
        // Not being a cabinet is an answer, not a failure.
        return FALSE;
    }
    if (error != FDIERROR_NONE)
    {
        // An unknown version is recorded as an error, unlike a plain "not a cabinet", which leaves
        // the error record alone.
        return Fail(context, error);
    }
    pfdici->cbCabinet = static_cast<LONG>(header.cabinetSize);
    pfdici->cFolders = header.folderCount;
    pfdici->cFiles = header.fileCount;
    pfdici->setID = header.setId;
    pfdici->iCabinet = header.index;
    pfdici->fReserve = (header.flags & winplatform::cab::kHeaderReserve) ? TRUE : FALSE;
    pfdici->hasprev = (header.flags & winplatform::cab::kHeaderPrevious) ? TRUE : FALSE;
    pfdici->hasnext = (header.flags & winplatform::cab::kHeaderNext) ? TRUE : FALSE;
    return TRUE;
}

// Checks the arguments, then leaves the work to a CopyRun. A null path is taken as empty, so the
// cabinet name is used by itself.
BOOL DIAMONDAPI FDICopy(HFDI hfdi, char* pszCabinet, char* pszCabPath, int /*flags*/, PFNFDINOTIFY pfnfdin,
                        PFNFDIDECRYPT /*pfnfdid*/, void* pvUser)
{
    FdiContext* context = ContextOf(hfdi);
    if (!context)
    {
        return FALSE;
    }
    if (!pszCabinet || !pfnfdin)
    {
        return Fail(context, FDIERROR_CABINET_NOT_FOUND);
    }
    // Clears what an earlier call left behind, so after a successful copy the record shows no
    // error.
    context->erf->erfOper = FDIERROR_NONE;
    context->erf->erfType = 0;
    context->erf->fError = FALSE;
    // The callbacks set times and attributes on every file they make: written in batches.
    const winplatform::sidestore::BatchScope batch;
    // Declared after the batch and therefore destroyed before it: the run's handles and cabinets
    // are closed while the batch is still open.
    CopyRun run(context, pfnfdin, pvUser);
    return run.Run(pszCabinet, pszCabPath ? pszCabPath : "");
}

BOOL DIAMONDAPI FDIDestroy(HFDI hfdi)
{
    FdiContext* context = ContextOf(hfdi);
    if (!context)
    {
        return FALSE;
    }
    // The mark is wiped first, since the memory must not be touched once the caller's free
    // function has it.
    context->magic = 0;
    context->free(context);
    return TRUE;
}
