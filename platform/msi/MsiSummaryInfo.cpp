/*
 * Implements the summary information functions on top of libmsi. A summary asked for by path is
 * first read straight from the file's summary stream, and only when that does not work is the
 * whole database opened; one asked for by database handle is bound to that database. Either way
 * the handle leads to a SummaryInfo, whose libmsi object holds texts as bytes in the summary's
 * code page, so getting decodes and setting encodes. Changes stay in memory until
 * MsiSummaryInfoPersist, which writes to the file's own stream or through the database, depending
 * on where the summary came from. An update count of 0 makes a summary read-only.
 */
#include "kernel/MachineFacts.h"
#include "kernel/Utf.h"
#include "msi/CompoundFile.h"
#include "msi/HostPath.h"
#include "msi/MsiDatabase.h"
#include "msi/PropertySet.h"
#include "msi/SafeOpen.h"
#include "msidefs.h"
#include "msiquery.h"
#include "stringapiset.h"

namespace winplatform::msi
{
namespace
{

// The object behind a summary handle, in one of two forms. With a database, info is bound to it
// and both paths stay empty; without one, info stands alone and the paths tell PersistToFile where
// to write.
class SummaryInfo : public MsiObject
{
public:
    SummaryInfo(std::shared_ptr<Database> db, GObjectPtr<LibmsiSummaryInfo> si, UINT updates, bool opened)
        : database(std::move(db)), info(std::move(si)), updateCount(updates), openedByPath(opened)
    {
    }
    // Read from the file's summary stream alone, without a database.
    SummaryInfo(std::filesystem::path host, std::u16string windows, GObjectPtr<LibmsiSummaryInfo> si,
                UINT updates)
        : info(std::move(si)),
          updateCount(updates),
          openedByPath(true),
          hostPath(std::move(host)),
          windowsPath(std::move(windows))
    {
    }

    // Summaries of one database share its mutex, because calls on info can reach the database and
    // other handles may be using it. Take this lock before touching info or changed.
    std::recursive_mutex& Mutex() const { return database ? database->mutex : m_mutex; }

    const std::shared_ptr<Database> database;  // null for a summary read from its file alone
    // Declared after database, so it is released before the summary lets go of the database.
    GObjectPtr<LibmsiSummaryInfo> info;
    // With 0, setting a property and persisting both answer ERROR_FUNCTION_FAILED.
    const UINT updateCount;
    const bool openedByPath;  // persisting also commits the database we opened for it
    const std::filesystem::path hostPath;
    const std::u16string windowsPath;
    // Set by a successful MsiSummaryInfoSetPropertyW and cleared once PersistToFile has written.
    // Only the form without a database consults it.
    bool changed = false;

private:
    mutable std::recursive_mutex m_mutex;
};

// The data type Windows Installer keeps for each property id; VT_EMPTY for ids it does not know.
UINT TypeOfProperty(UINT pid)
{
    if (pid == PID_CODEPAGE)
    {
        return VT_I2;
    }
    // The range tests rely on the ids being consecutive in msidefs.h. Ids outside them, such as
    // the thumbnail's 17, fall through to VT_EMPTY, which callers treat as unknown.
    if ((pid >= PID_TITLE && pid <= PID_REVNUMBER) || pid == PID_APPNAME)
    {
        return VT_LPSTR;
    }
    if (pid >= PID_EDITTIME && pid <= PID_LASTSAVE_DTM)
    {
        return VT_FILETIME;
    }
    if ((pid >= PID_PAGECOUNT && pid <= PID_CHARCOUNT) || pid == PID_SECURITY)
    {
        return VT_I4;
    }
    return VT_EMPTY;
}

// Texts of the summary are bytes in its code page (PID 1), the machine's ANSI page when it has none.
UINT SummaryCodePage(LibmsiSummaryInfo* info)
{
    GErrorHolder error;
    if (libmsi_summary_info_get_property_type(info, LIBMSI_PROPERTY_CODEPAGE, error.out()) ==
        LIBMSI_PROPERTY_TYPE_INT)
    {
        // A VT_I2: 65001 and the other pages above 32767 are stored as negative numbers.
        const auto page = static_cast<UINT>(
            static_cast<uint16_t>(libmsi_summary_info_get_int(info, LIBMSI_PROPERTY_CODEPAGE, error.out())));
        // 65001 is stored as -535; going through uint16_t gives 65001 again, where a direct cast
        // to UINT would give 4294966761. A stored 0 counts as no code page.
        if (page != 0)
        {
            return page;
        }
    }
    return MachineAnsiCodePage();
}

// Converts in two calls, the first only to learn the length. The size is passed explicitly, so no
// terminator is counted or added.
std::u16string DecodeText(const std::string& bytes, UINT codePage)
{
    // The conversion fails for a size of 0, so an empty text must not reach it and be taken for an
    // unknown code page.
    if (bytes.empty())
    {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
    {
        return FromUtf8(bytes);  // a code page the machine cannot convert
    }
    std::u16string text(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
    return text;
}

// The reverse of DecodeText. Characters the code page lacks become its default character, and the
// caller is not told.
std::string EncodeText(std::u16string_view text, UINT codePage)
{
    if (text.empty())
    {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
    {
        // The same fallback as in DecodeText, so a text set under a code page the machine cannot
        // convert still reads back unchanged.
        return ToUtf8(text);
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::shared_ptr<Database> OpenForSummary(const std::filesystem::path& host, std::u16string_view windowsPath,
                                         UINT updateCount)
{
    const bool readOnly = updateCount == 0;
    // Tried first as an ordinary database, then as a patch; null comes back only when both
    // attempts fail. An update count of 0 adds the read-only flag to both.
    for (const guint extra : {0u, static_cast<guint>(LIBMSI_DB_FLAGS_PATCH)})
    {
        const guint flags = extra | (readOnly ? static_cast<guint>(LIBMSI_DB_FLAGS_READONLY) : 0u);
        auto database = Database::Open(host, std::u16string(windowsPath), flags,
                                       readOnly ? std::filesystem::path() : host);
        if (database)
        {
            return database;
        }
    }
    return nullptr;
}

constexpr std::u16string_view kSummaryStream = u"\005SummaryInformation";

// A summary asked for by path needs none of the database: its stream is read where it lies, which
// for a package of megabytes costs a thousandth of libmsi's open. Null when the stream holds
// anything libmsi would read otherwise than the plain way (the caller then opens the database).
std::shared_ptr<SummaryInfo> SummaryFromFile(const std::filesystem::path& host,
                                             std::u16string_view windowsPath, UINT updateCount)
{
    // Every refusal in this function is a null, never an error code: the caller then tries
    // OpenForSummary, whose outcome decides.
    if (!SafeToOpen(host, false))
    {
        return nullptr;
    }
    const auto stream = ReadCompoundFileStream(host, kSummaryStream);
    const auto values = stream ? ReadPropertySetStream(*stream) : std::nullopt;
    if (!values)
    {
        return nullptr;
    }
    // Each value taken counts against the updates libmsi allows: the caller keeps its own.
    GErrorHolder error;
    // With 12 stored values and an update count of 5 the object is made for 17 updates; the loop
    // uses up 12 and the caller keeps 5. No database is passed, so PersistToFile has to save it
    // into one explicitly when it needs that way.
    GObjectPtr<LibmsiSummaryInfo> info(
        libmsi_summary_info_new(nullptr, static_cast<unsigned>(values->size()) + updateCount, error.out()));
    // One bit for each id already taken: a second value with id 2 finds bit 2 set and ends the
    // quick way.
    uint32_t seen = 0;
    for (const SummaryValue& value : *values)
    {
        // The test for 32 must come before the shift, since shifting a 32-bit value that far is
        // undefined.
        if (!info || value.id >= 32 || (seen & (1u << value.id)) != 0 ||
            value.type != TypeOfProperty(value.id))
        {
            return nullptr;
        }
        seen |= 1u << value.id;
        const auto property = static_cast<LibmsiProperty>(value.id);
        // Texts go in as the bytes the stream holds. They are decoded only when read, so the code
        // page may come after them in the stream.
        const bool taken =
            value.type == VT_LPSTR
                ? libmsi_summary_info_set_string(info.get(), property, value.text.c_str(), error.out())
            : value.type == VT_FILETIME
                ? libmsi_summary_info_set_filetime(info.get(), property, value.time, error.out())
                : libmsi_summary_info_set_int(info.get(), property, value.value, error.out());
        if (!taken)
        {
            return nullptr;
        }
    }
    // changed stays false, because the values set above are the file's own; persisting now would
    // write nothing.
    return std::make_shared<SummaryInfo>(host, std::u16string(windowsPath), std::move(info), updateCount);
}

// The summary's values as the stream holds them, in the order of their ids.
std::vector<uint8_t> StreamOf(LibmsiSummaryInfo* info)
{
    std::vector<SummaryValue> values;
    GErrorHolder error;
    // Covers the same ids below 32 that SummaryFromFile accepts, and ascending order comes from
    // the loop itself.
    for (uint32_t id = 0; id < 32; ++id)
    {
        const auto property = static_cast<LibmsiProperty>(id);
        const UINT type = TypeOfProperty(id);
        // Properties that are not set are left out of the stream rather than written as empty
        // values.
        if (type == VT_EMPTY ||
            libmsi_summary_info_get_property_type(info, property, error.out()) == LIBMSI_PROPERTY_TYPE_EMPTY)
        {
            continue;
        }
        SummaryValue value{id, type, {}};
        if (type == VT_LPSTR)
        {
            // The bytes are already in the summary's code page and go out as they are. The null
            // check matters because a std::string cannot be built from a null pointer.
            const gchar* text = libmsi_summary_info_get_string(info, property, error.out());
            value.text = text ? text : "";
        }
        else if (type == VT_FILETIME)
        {
            value.time = libmsi_summary_info_get_filetime(info, property, error.out());
        }
        else
        {
            value.value = libmsi_summary_info_get_int(info, property, error.out());
        }
        values.push_back(std::move(value));
    }
    return PropertySetStream(values);
}

// A summary read from its file goes back into its own sectors; a stream that no longer fits them
// takes libmsi's save and commit of the whole database.
UINT PersistToFile(SummaryInfo& summary)
{
    // Expects the caller to hold summary.Mutex(). Without changes the file is not touched at all.
    if (!summary.changed)
    {
        return ERROR_SUCCESS;
    }
    if (RewriteCompoundFileStream(summary.hostPath, kSummaryStream, StreamOf(summary.info.get())))
    {
        summary.changed = false;
        return ERROR_SUCCESS;
    }
    // The update count is not 0 here, since MsiSummaryInfoPersist has turned that away, so the
    // database opens for writing.
    const auto database = OpenForSummary(summary.hostPath, summary.windowsPath, summary.updateCount);
    if (!database)
    {
        return ERROR_FUNCTION_FAILED;
    }
    const std::lock_guard lock(database->mutex);
    GErrorHolder error;
    // The commit runs only after the save has worked. On failure changed stays true, so a later
    // persist tries again.
    if (!libmsi_summary_info_save(summary.info.get(), database->Get(), error.out()) ||
        !database->Commit(error))
    {
        return error.Result(ERROR_FUNCTION_FAILED);
    }
    summary.changed = false;
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace winplatform::msi

using namespace winplatform;
using namespace winplatform::msi;

UINT WINAPI MsiGetSummaryInformationW(MSIHANDLE hDatabase, LPCWSTR szDatabasePath, UINT uiUpdateCount,
                                      MSIHANDLE* phSummaryInfo)
{
    // Either a handle or a path is enough; when both are given, the handle decides and the path is
    // ignored. The output handle is written only on success.
    if (!phSummaryInfo || (!hDatabase && !szDatabasePath))
    {
        return ERROR_INVALID_PARAMETER;
    }
    QuietLibmsiLog();
    std::shared_ptr<Database> database;
    const bool byPath = hDatabase == 0;
    if (!byPath)
    {
        database = LookupMsiHandleAs<Database>(hDatabase);
        if (!database)
        {
            return ERROR_INVALID_HANDLE;
        }
    }
    else
    {
        const auto host = HostPathOf(szDatabasePath);
        // The error_code overload answers false instead of throwing, so a missing file, a
        // directory and an unreadable path all end in ERROR_OPEN_FAILED.
        std::error_code ignored;
        if (!host || !std::filesystem::is_regular_file(*host, ignored))
        {
            return ERROR_OPEN_FAILED;
        }
        // The quick way needs no database at all; a null just moves on to opening one.
        if (auto summary = SummaryFromFile(*host, szDatabasePath, uiUpdateCount))
        {
            *phSummaryInfo = InsertMsiHandle(std::move(summary));
            return ERROR_SUCCESS;
        }
        database = OpenForSummary(*host, szDatabasePath, uiUpdateCount);
        if (!database)
        {
            return ERROR_OPEN_FAILED;
        }
    }
    // The database may belong to a handle other threads use, so it stays locked while libmsi reads
    // the summary from it. The SummaryInfo made below shares ownership, which keeps the database
    // alive even after the caller closes its own handle.
    const std::lock_guard lock(database->mutex);
    GErrorHolder error;
    GObjectPtr<LibmsiSummaryInfo> info(libmsi_summary_info_new(database->Get(), uiUpdateCount, error.out()));
    if (!info)
    {
        return error.Result(ERROR_FUNCTION_FAILED);
    }
    *phSummaryInfo =
        InsertMsiHandle(std::make_shared<SummaryInfo>(database, std::move(info), uiUpdateCount, byPath));
    return ERROR_SUCCESS;
}

UINT WINAPI MsiSummaryInfoGetPropertyCount(MSIHANDLE hSummaryInfo, UINT* puiPropertyCount)
{
    const auto summary = LookupMsiHandleAs<SummaryInfo>(hSummaryInfo);
    if (!summary)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!puiPropertyCount)
    {
        return ERROR_SUCCESS;  // Windows asks nothing of a caller that wants no count
    }
    const std::lock_guard lock(summary->Mutex());
    GArray* properties = libmsi_summary_info_get_properties(summary->info.get());
    *puiPropertyCount = properties ? properties->len : 0;
    // The array belongs to this function and has to be released; a null one was counted as 0
    // properties.
    if (properties)
    {
        g_array_unref(properties);
    }
    return ERROR_SUCCESS;
}

UINT WINAPI MsiSummaryInfoGetPropertyW(MSIHANDLE hSummaryInfo, UINT uiProperty, UINT* puiDataType,
                                       INT* piValue, FILETIME* pftValue, LPWSTR szValueBuf,
                                       DWORD* pcchValueBuf)
{
    const auto summary = LookupMsiHandleAs<SummaryInfo>(hSummaryInfo);
    if (!summary)
    {
        return ERROR_INVALID_HANDLE;
    }
    // Must come before the lookup of the type: TypeOfProperty gives VT_EMPTY for the dictionary,
    // which would end in ERROR_UNKNOWN_PROPERTY.
    if (uiProperty == PID_DICTIONARY)
    {
        // The dictionary is never set in an installer's summary: empty, and not an error.
        if (puiDataType)
        {
            *puiDataType = VT_EMPTY;
        }
        return ERROR_SUCCESS;
    }
    const UINT expected = TypeOfProperty(uiProperty);
    if (expected == VT_EMPTY)
    {
        return ERROR_UNKNOWN_PROPERTY;
    }
    const std::lock_guard lock(summary->Mutex());
    const auto property = static_cast<LibmsiProperty>(uiProperty);
    GErrorHolder error;
    const LibmsiPropertyType stored =
        libmsi_summary_info_get_property_type(summary->info.get(), property, error.out());
    // The type reported is taken from TypeOfProperty, because libmsi's single integer type does
    // not tell VT_I2 from VT_I4.
    const UINT type = stored == LIBMSI_PROPERTY_TYPE_EMPTY ? VT_EMPTY : expected;
    if (puiDataType)
    {
        *puiDataType = type;
    }
    // Only the output that fits the type is written, and the pointers for number and time may be
    // null, so a caller can ask for the type alone.
    switch (type)
    {
        case VT_I2:
        case VT_I4:
            if (piValue)
            {
                *piValue = libmsi_summary_info_get_int(summary->info.get(), property, error.out());
            }
            return ERROR_SUCCESS;
        case VT_FILETIME:
            if (pftValue)
            {
                const guint64 time =
                    libmsi_summary_info_get_filetime(summary->info.get(), property, error.out());
                // A FILETIME is the 64-bit value in two halves: 0x01D0000012345678 gives low
                // 0x12345678 and high 0x01D00000.
                pftValue->dwLowDateTime = static_cast<DWORD>(time);
                pftValue->dwHighDateTime = static_cast<DWORD>(time >> 32);
            }
            return ERROR_SUCCESS;
        case VT_LPSTR:
        {
            // Decoded with the code page the summary has now, not the one in force when the text
            // was set.
            const gchar* text = libmsi_summary_info_get_string(summary->info.get(), property, error.out());
            return CopyTextOut(DecodeText(text ? text : "", SummaryCodePage(summary->info.get())), szValueBuf,
                               pcchValueBuf);
        }
        default:
            // Not set: VT_EMPTY, and the caller's buffer and count stay as they were, as on Windows.
            return ERROR_SUCCESS;
    }
}

UINT WINAPI MsiSummaryInfoSetPropertyW(MSIHANDLE hSummaryInfo, UINT uiProperty, UINT uiDataType, INT iValue,
                                       FILETIME* pftValue, LPCWSTR szValue)
{
    const auto summary = LookupMsiHandleAs<SummaryInfo>(hSummaryInfo);
    if (!summary)
    {
        return ERROR_INVALID_HANDLE;
    }
    // The order of the checks decides the answer: a wrong type on a read-only summary gives
    // ERROR_DATATYPE_MISMATCH, not ERROR_FUNCTION_FAILED.
    if (uiProperty == PID_DICTIONARY)
    {
        return ERROR_DATATYPE_MISMATCH;  // no type fits the dictionary
    }
    const UINT expected = TypeOfProperty(uiProperty);
    if (expected == VT_EMPTY)
    {
        return ERROR_UNKNOWN_PROPERTY;
    }
    if (uiDataType != expected)
    {
        return ERROR_DATATYPE_MISMATCH;
    }
    if ((expected == VT_LPSTR && !szValue) || (expected == VT_FILETIME && !pftValue))
    {
        return ERROR_INVALID_PARAMETER;
    }
    // updateCount is const, so it can be read before the lock is taken.
    if (summary->updateCount == 0)
    {
        return ERROR_FUNCTION_FAILED;
    }
    const std::lock_guard lock(summary->Mutex());
    const auto property = static_cast<LibmsiProperty>(uiProperty);
    GErrorHolder error;
    bool ok = false;
    switch (expected)
    {
        case VT_LPSTR:
            // Encoded with the code page in force at this moment. A caller should set PID_CODEPAGE
            // before the texts, since changing it later does not convert those already stored.
            ok = libmsi_summary_info_set_string(
                summary->info.get(), property,
                EncodeText(szValue, SummaryCodePage(summary->info.get())).c_str(), error.out());
            break;
        case VT_FILETIME:
            // The high half is widened before the shift, because shifting a 32-bit DWORD by 32 is
            // undefined.
            ok = libmsi_summary_info_set_filetime(
                summary->info.get(), property,
                (static_cast<guint64>(pftValue->dwHighDateTime) << 32) | pftValue->dwLowDateTime,
                error.out());
            break;
        default:
            ok = libmsi_summary_info_set_int(summary->info.get(), property, iValue, error.out());
            break;
    }
    // A failed set must not clear the mark left by an earlier successful one, hence the |=.
    summary->changed |= ok;
    return ok ? ERROR_SUCCESS : error.Result(ERROR_FUNCTION_FAILED);
}

UINT WINAPI MsiSummaryInfoPersist(MSIHANDLE hSummaryInfo)
{
    const auto summary = LookupMsiHandleAs<SummaryInfo>(hSummaryInfo);
    if (!summary)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (summary->updateCount == 0)
    {
        return ERROR_FUNCTION_FAILED;
    }
    const std::lock_guard lock(summary->Mutex());
    // No database means the summary was read from its file alone, and PersistToFile runs under the
    // lock taken above.
    if (!summary->database)
    {
        return PersistToFile(*summary);
    }
    GErrorHolder error;
    if (!libmsi_summary_info_persist(summary->info.get(), error.out()))
    {
        return error.Result(ERROR_FUNCTION_FAILED);
    }
    // The persist above reaches only the open database. One opened here by path has no other
    // handle to commit it, so it is committed now; for a database handle the commit is left to its
    // owner.
    if (summary->openedByPath && !summary->database->Commit(error))
    {
        return error.Result(ERROR_FUNCTION_FAILED);
    }
    return ERROR_SUCCESS;
}
