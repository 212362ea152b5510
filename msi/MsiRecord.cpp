/*
 * Wraps one Windows Installer record handle, which the object owns and closes when it is
 * destroyed. Records are made empty, taken from the last error or built around a handle from
 * elsewhere, and one that came from a view also holds a reference to that view. Text is read
 * through a shared helper that is given the API call as a lambda, while setters and stream reads
 * pass their result code to CheckMsiResult. Both stream readers loop over ReadStreamChunk, which
 * moves through the stream and reports its end.
 */
#include "msi/MsiRecord.h"

#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "msi/MsiSession.h"
#include "msi/MsiView.h"
#include "msi/OmegaText.h"
#include "msi/ReadText.h"
#include "toolbox/FileHandle.h"

using msiaccess::AppendFormat;
using msiaccess::AppendText;

namespace
{

// The first sizes a buffer on the stack, the second is the step by which the in-memory copy grows.
constexpr DWORD kStreamChunk = 1024;
constexpr DWORD kMemoryChunk = 4096;

}  // namespace

MsiRecord::MsiRecord(MSIHANDLE handle, Kind kind, const MsiSmartPtr<MsiView>& view)
    : m_handle(handle), m_view(view), m_kind(kind)
{
}

MsiRecord::~MsiRecord()
{
    if (m_handle != 0)
    {
        msidll::MsiCloseHandle(m_handle);
    }
}

MsiSmartPtr<MsiRecord> MsiRecord::Create(UINT fieldCount)
{
    return MsiSmartPtr<MsiRecord>(new MsiRecord(msidll::MsiCreateRecord(fieldCount), Plain, {}));
}

// Windows Installer returns 0 when it has no error to report, so the object can hold a null
// handle, which Describe spells out.
MsiSmartPtr<MsiRecord> MsiRecord::GetLastErrorRecord()
{
    return MsiSmartPtr<MsiRecord>(new MsiRecord(msidll::MsiGetLastErrorRecord(), ErrorRecord, {}));
}

// Takes over the handle from the moment of the call: if the object cannot be created, the handle
// is closed before the exception goes on, so the caller must not close it.
MsiSmartPtr<MsiRecord> MsiRecord::FromHandle(MSIHANDLE handle, Kind kind, const MsiSmartPtr<MsiView>& view)
{
    try
    {
        return MsiSmartPtr<MsiRecord>(new MsiRecord(handle, kind, view));
    }
    catch (...)
    {
        msidll::MsiCloseHandle(handle);
        throw;
    }
}

IOmegaStringW& MsiRecord::Describe(IOmegaStringW& out) const
{
    if (m_handle == 0)
    {
        AppendText(out, u"<Null Msi Record Handle>");
        return out;
    }
    // These records carry no template of their own, so one is written to field 0; two fields give
    // `'[1]' '[2]' `. This changes the underlying record although the method is const. Other kinds
    // keep their field 0, which for an error record holds the message.
    if (m_kind == ViewRow || m_kind == ColumnInfo)
    {
        MsiOmegaString layout;
        const UINT count = msidll::MsiRecordGetFieldCount(m_handle);
        for (UINT field = 1; field <= count; ++field)
        {
            AppendFormat(layout, u"'[%d]' ", static_cast<int>(field));
        }
        msidll::MsiRecordSetStringW(m_handle, 0, layout.c_str());
    }
    std::u16string text;
    WCHAR empty[1] = {};
    DWORD length = 0;
    // A zero-length buffer makes this call report only the length, without the terminator. A text
    // of 12 characters needs a buffer of 13, and the second call sets `size` back to 12.
    UINT result = msidll::MsiFormatRecordW(0, m_handle, empty, &length);
    if (result == ERROR_MORE_DATA)
    {
        text.assign(length + 1, u'\0');
        DWORD size = length + 1;
        result = msidll::MsiFormatRecordW(0, m_handle, text.data(), &size);
        text.resize(result == ERROR_SUCCESS ? size : 0);
    }
    if (result != ERROR_SUCCESS)
    {
        text = u"<Unable to read record>";
    }
    // Indexed by m_kind, so the entries must stay in the order of the Kind values.
    static const WCHAR* const kPrefixes[] = {u"MSI Record Handle: ", u"MSI View Record Handle: ",
                                             u"MSI ViewInfo Record Handle: ", u"MSI Error Record Handle: "};
    AppendText(out, kPrefixes[m_kind]);
    AppendFormat(out, u"%d (%s)", static_cast<int>(m_handle), text.c_str());
    if (m_view)
    {
        AppendText(out, u" from ");
        m_view->Describe(out);
    }
    return out;
}

UINT MsiRecord::GetFieldCount() const
{
    return msidll::MsiRecordGetFieldCount(m_handle);
}

IOmegaStringW& MsiRecord::GetString(IOmegaStringW& out, UINT field) const
{
    return msiaccess::ReadText(out, [&](WCHAR* buffer, DWORD* length)
                               { return msidll::MsiRecordGetStringW(m_handle, field, buffer, length); });
}

void MsiRecord::SetString(UINT field, const WCHAR* text)
{
    CheckMsiResult(msidll::MsiRecordSetStringW(m_handle, field, text != nullptr ? text : u""));
}

// The API returns MSI_NULL_INTEGER both for an empty field and for text that is not a number, so
// both raise here; the overload with a default returns that default instead.
int MsiRecord::GetInteger(UINT field) const
{
    const int value = msidll::MsiRecordGetInteger(m_handle, field);
    if (value == MSI_NULL_INTEGER)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    return value;
}

int MsiRecord::GetInteger(UINT field, int defaultValue) const
{
    const int value = msidll::MsiRecordGetInteger(m_handle, field);
    return value == MSI_NULL_INTEGER ? defaultValue : value;
}

void MsiRecord::SetInteger(UINT field, int value)
{
    CheckMsiResult(msidll::MsiRecordSetInteger(m_handle, field, value));
}

DWORD MsiRecord::GetStreamSize(UINT field) const
{
    DWORD size = 0;
    // A null buffer asks for the size only and consumes nothing of the stream.
    CheckMsiResult(msidll::MsiRecordReadStream(m_handle, field, nullptr, &size));
    return size;
}

// `count` goes in as the space available and comes out as the bytes read; a short read means the
// end. A stream of 2048 bytes read by 1024 takes three calls, the last giving 0 bytes.
bool MsiRecord::ReadStreamChunk(UINT field, char* buffer, DWORD& count)
{
    const DWORD asked = count;
    CheckMsiResult(msidll::MsiRecordReadStream(m_handle, field, buffer, &count));
    return count < asked;
}

void MsiRecord::ReadStreamToFile(UINT field, const WCHAR* path)
{
    TavoToolbox::FileHandle file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
    {
        throw WindowsError(GetLastError(), nullptr);
    }
    try
    {
        char chunk[kStreamChunk];
        for (;;)
        {
            DWORD count = kStreamChunk;
            const bool atEnd = ReadStreamChunk(field, chunk, count);
            DWORD written = 0;
            // The last chunk may be empty and is then not written. A short write may leave no
            // error code, hence the fallback to ERROR_WRITE_FAULT.
            if (count > 0 && (!WriteFile(file.Get(), chunk, count, &written, nullptr) || written != count))
            {
                const DWORD error = GetLastError();
                throw WindowsError(error != 0 ? error : ERROR_WRITE_FAULT, nullptr);
            }
            if (atEnd)
            {
                break;
            }
        }
        file.Close();
    }
    catch (...)
    {
        // The file was opened without sharing, so it has to be closed before it can be deleted. No
        // partly written file is meant to stay behind.
        file.Close();
        DeleteFileW(path);
        throw;
    }
}

std::vector<BYTE> MsiRecord::ReadStream(UINT field)
{
    std::vector<BYTE> data;
    for (;;)
    {
        const size_t old = data.size();
        data.resize(old + kMemoryChunk);
        DWORD count = kMemoryChunk;
        const bool atEnd = ReadStreamChunk(field, reinterpret_cast<char*>(data.data() + old), count);
        // Cuts the unused tail: 5000 bytes arrive as 4096 and 904, and the vector shrinks from
        // 8192 to 5000.
        data.resize(old + count);
        if (atEnd)
        {
            return data;
        }
    }
}

void MsiRecord::SetStream(UINT field, const WCHAR* path)
{
    CheckMsiResult(msidll::MsiRecordSetStreamW(m_handle, field, path));
}

IOmegaStringW& MsiRecord::FormatRecord(IOmegaStringW& out, const MsiSmartPtr<MsiSession>& session) const
{
    // With no session the handle is 0, and Windows Installer then fills in the record's own fields
    // but no properties.
    const MSIHANDLE install = session ? session->GetHandle() : 0;
    return msiaccess::ReadText(out, [&](WCHAR* buffer, DWORD* length)
                               { return msidll::MsiFormatRecordW(install, m_handle, buffer, length); });
}

IOmegaStringW& MsiRecord::FormatRecord(IOmegaStringW& out) const
{
    return FormatRecord(out, MsiSmartPtr<MsiSession>());
}
