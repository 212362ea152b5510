/*
 * Implements installer records: numbered fields that hold nothing, an integer, a text or a stream,
 * and the Msi functions that read, write and format them. Each of those functions turns its handle
 * into a shared record first, and the ones that read or change fields here do so under the
 * record's mutex. Field 0 is the format template and lies outside the count, so valid indexes run
 * from 0 to Count() inclusive. The Field setters keep the rule that an empty text or the null
 * integer is not stored as a value. The helpers above the API take no lock themselves.
 */
#include "msi/MsiRecord.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "msi/HostPath.h"
#include "msi/session/SessionFormat.h"
#include "msiquery.h"

namespace winplatform::msi
{

// Resetting first drops any text or stream the field held. MSI_NULL_INTEGER then stays out of the
// field, since it stands for no value.
void Field::SetInteger(int value)
{
    *this = Field{};
    if (value != MSI_NULL_INTEGER)
    {
        kind = Kind::Integer;
        integer = value;
    }
}

// The text is taken by value, so the reset cannot destroy it even when it came from this same
// field. An empty text leaves the field reset.
void Field::SetString(std::u16string value)
{
    *this = Field{};
    if (!value.empty())
    {
        kind = Kind::String;
        text = std::move(value);
    }
}

// The bytes must not be null: SameValue, MsiRecordDataSize and MsiRecordReadStream dereference
// them unchecked. An empty vector is still a stream, unlike an empty text. Copies of the field
// share the bytes but keep their own read positions.
void Field::SetStream(std::shared_ptr<const std::vector<char>> bytes)
{
    *this = Field{};
    kind = Kind::Stream;
    stream = std::move(bytes);
}

// Null and stream fields both give an empty text, so a caller that must tell them apart has to
// look at kind.
std::u16string Field::Text() const
{
    switch (kind)
    {
        case Kind::Integer:
        {
            const std::string digits = std::to_string(integer);
            return std::u16string(digits.begin(), digits.end());
        }
        case Kind::String:
            return text;
        default:
            return {};
    }
}

// Kinds are compared before values, so the integer 5 and the text "5" differ while two null fields
// are equal. Streams compare by contents, whatever their read positions.
bool SameValue(const Field& a, const Field& b)
{
    if (a.kind != b.kind)
    {
        return false;
    }
    switch (a.kind)
    {
        case Field::Kind::Integer:
            return a.integer == b.integer;
        case Field::Kind::String:
            return a.text == b.text;
        case Field::Kind::Stream:
            return *a.stream == *b.stream;
        default:
            return true;
    }
}

// Field 0 is left unset, so FormatRecordText lists the fields instead of filling a template: error
// 1234 with the argument "a.msi" reads "1: 1234 2: a.msi ", trailing space included.
std::shared_ptr<Record> MakeErrorRecord(int error, std::initializer_list<std::u16string> arguments)
{
    auto record = std::make_shared<Record>(static_cast<UINT>(1 + arguments.size()));
    record->fields[1].SetInteger(error);
    UINT index = 2;
    for (const std::u16string& argument : arguments)
    {
        record->fields[index++].SetString(argument);
    }
    return record;
}

namespace
{

// Without a session Windows substitutes the record's fields and nothing else: "[n]" becomes field
// n's text, taken as it is; other brackets, escapes and "[~]" stay as written. A "{...}" group
// naming a null field disappears, one whose fields are all set loses its braces, and one naming no
// field stays as written.
std::u16string SubstituteFields(const Record& record, std::u16string_view text, bool& referenced,
                                bool& missing)
{
    std::u16string out;
    size_t pos = 0;
    while (pos < text.size())
    {
        const char16_t c = text[pos];
        if (c == u'[')
        {
            size_t end = pos + 1;
            while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
            {
                ++end;
            }
            // At least one digit and at most nine are accepted; nine digits reach 999999999, which
            // cannot overflow index. A longer number stays as written.
            if (end > pos + 1 && end < text.size() && text[end] == u']' && end - pos - 1 <= 9)
            {
                unsigned index = 0;
                for (size_t i = pos + 1; i < end; ++i)
                {
                    index = index * 10 + static_cast<unsigned>(text[i] - u'0');
                }
                // The flags are only ever raised here, so the caller must clear them before each
                // piece of text it wants judged.
                referenced = true;
                // Field 0, an index past the count and a null field all count as missing. A stream
                // field does not: it adds no text but still keeps its group.
                if (index == 0 || index > record.Count() || record.fields[index].kind == Field::Kind::Null)
                {
                    missing = true;
                }
                else
                {
                    out += record.fields[index].Text();
                }
                // Scanning resumes after the bracket in the template, so a field whose text is
                // "[2]" is not expanded again.
                pos = end + 1;
                continue;
            }
        }
        // A bracket that starts no valid reference is copied alone and the scan moves one
        // character on, so "[[1]" gives "[" followed by field 1.
        out += c;
        ++pos;
    }
    return out;
}

}  // namespace

// An empty text does not pass, nor does one with a sign, a space or digits outside ASCII.
bool AllDigits(std::u16string_view text)
{
    if (text.empty())
    {
        return false;
    }
    for (const char16_t c : text)
    {
        if (c < u'0' || c > u'9')
        {
            return false;
        }
    }
    return true;
}

// The caller must keep the record from changing meanwhile; MsiFormatRecordW holds its mutex around
// this call. With field 1 "A" and field 2 null, the template "{[1]}-{[2]}-{x}" gives "A--{x}".
std::u16string FormatRecordText(const Record& record)
{
    if (record.fields[0].kind == Field::Kind::Null)
    {
        std::u16string out;
        for (UINT i = 1; i <= record.Count(); ++i)
        {
            const std::string number = std::to_string(i);
            out.append(number.begin(), number.end());
            out += u": ";
            out += record.fields[i].Text();
            out += u' ';
        }
        return out;
    }
    const std::u16string templ = record.fields[0].Text();
    std::u16string out;
    size_t pos = 0;
    while (pos < templ.size())
    {
        const size_t open = templ.find(u'{', pos);
        // A group ends at the first closing brace, so groups do not nest: in "{a{[1]}b}" the group
        // is "a{[1]" and "b}" is ordinary text.
        const size_t close = open == std::u16string::npos ? open : templ.find(u'}', open + 1);
        bool referenced = false, missing = false;
        // With no complete group left, the rest is substituted in one go, and an opening brace
        // without a partner is kept.
        if (close == std::u16string::npos)
        {
            out += SubstituteFields(record, std::u16string_view(templ).substr(pos), referenced, missing);
            break;
        }
        out +=
            SubstituteFields(record, std::u16string_view(templ).substr(pos, open - pos), referenced, missing);
        // Clears what the text before the group set; otherwise a null field out there would make
        // this group vanish.
        referenced = missing = false;
        const std::u16string inner = SubstituteFields(
            record, std::u16string_view(templ).substr(open + 1, close - open - 1), referenced, missing);
        if (!referenced)
        {
            out += u'{' + inner + u'}';
        }
        else if (!missing)
        {
            out += inner;
        }
        pos = close + 1;
    }
    return out;
}

}  // namespace winplatform::msi

using namespace winplatform::msi;

namespace
{

// The shared pointer keeps the record alive for the rest of a call even if another thread closes
// the handle meanwhile. Callers treat null as a bad handle.
std::shared_ptr<Record> RecordOf(MSIHANDLE handle)
{
    return LookupMsiHandleAs<Record>(handle);
}

}  // namespace

MSIHANDLE WINAPI MsiCreateRecord(UINT cParams)
{
    // Larger counts are refused before anything is allocated, and 0 is returned as no handle.
    if (cParams > 65535)
    {
        return 0;
    }
    return InsertMsiHandle(std::make_shared<Record>(cParams));
}

UINT WINAPI MsiRecordGetFieldCount(MSIHANDLE hRecord)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        // Zero is a real count, for a record with only field 0, so a bad handle gives 0xFFFFFFFF
        // instead.
        return static_cast<UINT>(-1);
    }
    const std::lock_guard lock(record->mutex);
    return record->Count();
}

BOOL WINAPI MsiRecordIsNull(MSIHANDLE hRecord, UINT iField)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return FALSE;
    }
    const std::lock_guard lock(record->mutex);
    // A field past the count reads as null; testing that first also keeps the index in range.
    return iField > record->Count() || record->fields[iField].kind == Field::Kind::Null;
}

// Texts are measured in UTF-16 units without a terminator, streams in bytes from their start,
// whatever has been read. Zero can mean an empty field, a bad index or a bad handle.
UINT WINAPI MsiRecordDataSize(MSIHANDLE hRecord, UINT iField)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return 0;
    }
    const std::lock_guard lock(record->mutex);
    if (iField > record->Count())
    {
        return 0;
    }
    const Field& field = record->fields[iField];
    switch (field.kind)
    {
        case Field::Kind::Integer:
            return sizeof(int);
        case Field::Kind::String:
            return static_cast<UINT>(field.text.size());
        case Field::Kind::Stream:
            return static_cast<UINT>(field.stream->size());
        default:
            return 0;
    }
}

int WINAPI MsiRecordGetInteger(MSIHANDLE hRecord, UINT iField)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return MSI_NULL_INTEGER;
    }
    const std::lock_guard lock(record->mutex);
    if (iField > record->Count())
    {
        return MSI_NULL_INTEGER;
    }
    const Field& field = record->fields[iField];
    if (field.kind == Field::Kind::Integer)
    {
        return field.integer;
    }
    if (field.kind == Field::Kind::String)
    {
        // A text that is a whole decimal number reads as that number, wrapping past 32 bits as
        // Windows does ("4294967297" reads as 1).
        const std::u16string_view text(field.text);
        const bool negative = !text.empty() && text[0] == u'-';
        const std::u16string_view digits = text.substr(negative ? 1 : 0);
        if (digits.empty())
        {
            return MSI_NULL_INTEGER;
        }
        // Unsigned arithmetic makes the wrap well defined, for the sign too: "-5" gathers 5, and 0
        // - 5 gives 4294967291, which is -5 as an int. A lone "-" or any other character yields
        // the null integer.
        uint32_t value = 0;
        for (const char16_t c : digits)
        {
            if (c < u'0' || c > u'9')
            {
                return MSI_NULL_INTEGER;
            }
            value = value * 10u + static_cast<uint32_t>(c - u'0');
        }
        return static_cast<int>(negative ? 0u - value : value);
    }
    return MSI_NULL_INTEGER;
}

UINT WINAPI MsiRecordSetInteger(MSIHANDLE hRecord, UINT iField, int iValue)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return ERROR_INVALID_HANDLE;
    }
    const std::lock_guard lock(record->mutex);
    if (iField > record->Count())
    {
        return ERROR_INVALID_PARAMETER;
    }
    record->fields[iField].SetInteger(iValue);
    return ERROR_SUCCESS;
}

// An index past the count gives an empty text, not an error. The text is copied under the lock and
// handed out after its release.
UINT WINAPI MsiRecordGetStringW(MSIHANDLE hRecord, UINT iField, LPWSTR szValueBuf, DWORD* pcchValueBuf)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::u16string value;
    {
        const std::lock_guard lock(record->mutex);
        if (iField <= record->Count())
        {
            const Field& field = record->fields[iField];
            if (field.kind == Field::Kind::Stream)
            {
                return ERROR_INVALID_DATATYPE;
            }
            value = field.Text();
        }
    }
    return CopyTextOut(value, szValueBuf, pcchValueBuf);
}

UINT WINAPI MsiRecordSetStringW(MSIHANDLE hRecord, UINT iField, LPCWSTR szValue)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return ERROR_INVALID_HANDLE;
    }
    const std::lock_guard lock(record->mutex);
    if (iField > record->Count())
    {
        return ERROR_INVALID_PARAMETER;
    }
    // A null pointer and an empty string both clear the field.
    record->fields[iField].SetString(szValue ? std::u16string(szValue) : std::u16string());
    return ERROR_SUCCESS;
}

UINT WINAPI MsiRecordReadStream(MSIHANDLE hRecord, UINT iField, char* szDataBuf, DWORD* pcbDataBuf)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!pcbDataBuf)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const std::lock_guard lock(record->mutex);
    if (iField > record->Count())
    {
        return ERROR_INVALID_PARAMETER;
    }
    Field& field = record->fields[iField];
    if (field.kind == Field::Kind::Null)
    {
        *pcbDataBuf = 0;
        return ERROR_SUCCESS;
    }
    if (field.kind != Field::Kind::Stream)
    {
        return ERROR_INVALID_DATATYPE;
    }
    const std::vector<char>& bytes = *field.stream;
    // Without a buffer the call reports the whole size, not what remains, and leaves the read
    // position alone.
    if (!szDataBuf)
    {
        *pcbDataBuf = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    }
    // Never reading past the end keeps streamPosition within the size, so the subtraction cannot
    // wrap. A 10-byte stream read through a 4-byte buffer gives 4, 4, 2 and then 0 bytes, and that
    // 0 marks the end.
    const size_t count = std::min<size_t>(*pcbDataBuf, bytes.size() - field.streamPosition);
    std::copy_n(bytes.data() + field.streamPosition, count, szDataBuf);
    field.streamPosition += count;
    *pcbDataBuf = static_cast<DWORD>(count);
    return ERROR_SUCCESS;
}

UINT WINAPI MsiRecordSetStreamW(MSIHANDLE hRecord, UINT iField, LPCWSTR szFilePath)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::shared_ptr<std::vector<char>> bytes;
    if (szFilePath)
    {
        const auto host = HostPathOf(szFilePath);
        std::ifstream in;
        if (host)
        {
            in.open(*host, std::ios::binary);
        }
        if (!in)
        {
            return ERROR_BAD_PATHNAME;
        }
        // The file is read whole into memory before the lock is taken, so slow reading does not
        // hold up other users of the record.
        bytes = std::make_shared<std::vector<char>>(std::istreambuf_iterator<char>(in),
                                                    std::istreambuf_iterator<char>());
    }
    const std::lock_guard lock(record->mutex);
    // Field 0 holds the template, so it is refused here although the integer and string setters
    // accept it.
    if (iField == 0 || iField > record->Count())
    {
        return ERROR_INVALID_PARAMETER;
    }
    Field& field = record->fields[iField];
    if (!szFilePath)
    {
        // No file: rewind the stream the field already holds.
        if (field.kind != Field::Kind::Stream)
        {
            return ERROR_INVALID_PARAMETER;
        }
        field.streamPosition = 0;
        return ERROR_SUCCESS;
    }
    field.SetStream(std::move(bytes));
    return ERROR_SUCCESS;
}

UINT WINAPI MsiRecordClearData(MSIHANDLE hRecord)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return ERROR_INVALID_HANDLE;
    }
    const std::lock_guard lock(record->mutex);
    // The template in field 0 goes too, while the number of fields stays the same.
    for (Field& field : record->fields)
    {
        field = Field{};
    }
    return ERROR_SUCCESS;
}

// A zero hInstall selects plain field substitution, done under the record's lock; any other value
// is resolved as a session handle.
UINT WINAPI MsiFormatRecordW(MSIHANDLE hInstall, MSIHANDLE hRecord, LPWSTR szResultBuf, DWORD* pcchResultBuf)
{
    const auto record = RecordOf(hRecord);
    if (!record)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::u16string text;
    if (hInstall != 0)
    {
        // Properties, files and components resolve against the session (msi/session/).
        if (!FormatRecordWithSessionHandle(hInstall, *record, text))
        {
            return ERROR_INVALID_HANDLE;
        }
    }
    else
    {
        const std::lock_guard lock(record->mutex);
        text = FormatRecordText(*record);
    }
    return CopyTextOut(text, szResultBuf, pcchResultBuf);
}
