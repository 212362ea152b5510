/*
 * Translates errors, column types and records between libmsi's GLib world and the Windows
 * Installer layer. Column descriptions come first: ColumnsOf gets the type texts through
 * StringsOf, KindOfColumnType turns such a text into a field kind, and FromLibmsiRecord needs
 * those kinds, in column order, to choose how to read each field of a row. ToLibmsiRecord goes the
 * other way and takes the kind from the field itself. The conversions keep no state between calls;
 * the log handler is installed once for the whole process.
 */
#include "msi/Libmsi.h"

#include <gio/gio.h>

#include <mutex>

#include "kernel/Utf.h"
#include "msi/check/LibmsiAnswers.h"
#include "msiquery.h"

namespace winplatform::msi
{

// Maps only errors of libmsi's own result domain, since the same number in another GLib domain,
// such as GIO's, means something else. With no error held, the caller's fallback comes back.
UINT GErrorHolder::Result(UINT fallback) const
{
    if (!m_error || m_error->domain != libmsi_result_error_quark())
    {
        return fallback;
    }
    switch (static_cast<LibmsiResultError>(m_error->code))
    {
        // An error object that carries a success or continue code still yields the fallback, so a
        // failed call is not turned into ERROR_SUCCESS by the mapping.
        case LIBMSI_RESULT_SUCCESS:
            return fallback;
        case LIBMSI_RESULT_ACCESS_DENIED:
            return ERROR_ACCESS_DENIED;
        case LIBMSI_RESULT_INVALID_HANDLE:
            return ERROR_INVALID_HANDLE;
        case LIBMSI_RESULT_NOT_ENOUGH_MEMORY:
            return ERROR_NOT_ENOUGH_MEMORY;
        case LIBMSI_RESULT_INVALID_DATA:
            return ERROR_INVALID_DATA;
        case LIBMSI_RESULT_OUTOFMEMORY:
            return ERROR_OUTOFMEMORY;
        case LIBMSI_RESULT_INVALID_PARAMETER:
            return ERROR_INVALID_PARAMETER;
        case LIBMSI_RESULT_OPEN_FAILED:
            return ERROR_OPEN_FAILED;
        case LIBMSI_RESULT_CALL_NOT_IMPLEMENTED:
            return ERROR_CALL_NOT_IMPLEMENTED;
        case LIBMSI_RESULT_MORE_DATA:
            return ERROR_MORE_DATA;
        case LIBMSI_RESULT_NOT_FOUND:
            return ERROR_NOT_FOUND;
        case LIBMSI_RESULT_CONTINUE:
            return fallback;
        case LIBMSI_RESULT_UNKNOWN_PROPERTY:
            return ERROR_UNKNOWN_PROPERTY;
        case LIBMSI_RESULT_BAD_QUERY_SYNTAX:
            return ERROR_BAD_QUERY_SYNTAX;
        case LIBMSI_RESULT_INVALID_FIELD:
            return ERROR_INVALID_FIELD;
        case LIBMSI_RESULT_FUNCTION_FAILED:
            return ERROR_FUNCTION_FAILED;
        case LIBMSI_RESULT_INVALID_TABLE:
            return ERROR_INVALID_TABLE;
        case LIBMSI_RESULT_DATATYPE_MISMATCH:
            return ERROR_DATATYPE_MISMATCH;
        case LIBMSI_RESULT_INVALID_DATATYPE:
            return ERROR_INVALID_DATATYPE;
    }
    // Reached by codes the switch does not list.
    return fallback;
}

namespace
{

void DropLibmsiMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void QuietLibmsiLog()
{
    // Each g_log_set_handler call adds another handler, so repeated or concurrent calls here must
    // install just one.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // libmsi logs without a domain of its own.
                       g_log_set_handler(nullptr,
                                         static_cast<GLogLevelFlags>(
                                             G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL |
                                             G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                                         DropLibmsiMessage, nullptr);
                   });
}

// Only the first letter decides: "I2" gives Integer, "V0" Stream and "s72" String. The width is
// ignored, and an unlisted letter counts as String.
Field::Kind KindOfColumnType(std::string_view type)
{
    // Reading type[0] of an empty view would be undefined.
    if (type.empty())
    {
        return Field::Kind::String;
    }
    switch (type[0])
    {
        case 'i':
        case 'I':
        case 'j':
        case 'J':
            return Field::Kind::Integer;
        case 'v':
        case 'V':
            return Field::Kind::Stream;
        default:
            return Field::Kind::String;
    }
}

GObjectPtr<LibmsiRecord> ToLibmsiRecord(const std::vector<const Field*>& fields)
{
    GObjectPtr<LibmsiRecord> out(libmsi_record_new(static_cast<guint>(fields.size())));
    guint index = 1;
    for (const Field* field : fields)
    {
        switch (field->kind)
        {
            case Field::Kind::Integer:
                libmsi_record_set_int(out.get(), index, field->integer);
                break;
            case Field::Kind::String:
                libmsi_record_set_string(out.get(), index, ToUtf8(field->text).c_str());
                break;
            case Field::Kind::Stream:
            {
                // g_bytes_new copies the data and the memory stream takes its own reference to the
                // bytes, so ours can be dropped at once. A Stream field must have a non-null
                // buffer here.
                GBytes* bytes = g_bytes_new(field->stream->data(), field->stream->size());
                GObjectPtr<GInputStream> input(g_memory_input_stream_new_from_bytes(bytes));
                g_bytes_unref(bytes);
                libmsi_record_set_stream(out.get(), index, input.get(), field->stream->size(), nullptr,
                                         nullptr);
                break;
            }
            case Field::Kind::Null:
                // The field stays unset in the new record.
                break;
        }
        // Advances for null fields too, so later values keep their place: for 5, null, "a" the
        // text lands in field 3.
        ++index;
    }
    return out;
}

std::shared_ptr<Record> FromLibmsiRecord(LibmsiRecord* row, const std::vector<Field::Kind>& kinds)
{
    const guint count = libmsi_record_get_field_count(row);
    auto record = std::make_shared<Record>(count);
    for (guint i = 1; i <= count; ++i)
    {
        if (libmsi_record_is_null(row, i))
        {
            continue;
        }
        // Record fields count from 1 but kinds from 0, so field 1 uses kinds[0]. A field beyond
        // the end of kinds is read as a string.
        const Field::Kind kind = i - 1 < kinds.size() ? kinds[i - 1] : Field::Kind::String;
        Field& field = record->fields[i];
        if (kind == Field::Kind::Integer)
        {
            field.SetInteger(libmsi_record_get_int(row, i));
        }
        else if (kind == Field::Kind::Stream)
        {
            // A column without a stream object still becomes a Stream field, with an empty buffer.
            auto bytes = std::make_shared<std::vector<char>>();
            GObjectPtr<GInputStream> input(libmsi_record_get_stream(row, i));
            if (input)
            {
                char chunk[65536];
                gssize got = 0;
                // A read may return less than the chunk size, so only the `got` bytes are appended
                // and the loop runs on until nothing more comes.
                while ((got = g_input_stream_read(input.get(), chunk, sizeof chunk, nullptr, nullptr)) > 0)
                {
                    bytes->insert(bytes->end(), chunk, chunk + got);
                }
            }
            field.SetStream(std::move(bytes));
        }
        else
        {
            gchar* text = libmsi_record_get_string(row, i);
            if (text)
            {
                field.SetString(FromUtf8(text));
                g_free(text);
            }
        }
    }
    return record;
}

std::vector<std::string> StringsOf(LibmsiRecord* record, bool withFieldZero)
{
    std::vector<std::string> out;
    const guint count = libmsi_record_get_field_count(record);
    for (guint i = withFieldZero ? 0 : 1; i <= count; ++i)
    {
        gchar* text = libmsi_record_get_string(record, i);
        // A null text becomes an empty string instead of being skipped, so positions in the result
        // still match field numbers.
        out.emplace_back(text ? text : "");
        g_free(text);
    }
    return out;
}

bool ColumnsOf(LibmsiQuery* query, std::vector<std::string>& names, std::vector<std::string>& types)
{
    const GObjectPtr<LibmsiRecord> namesRecord(ColumnInfoRecord(query, LIBMSI_COL_INFO_NAMES));
    const GObjectPtr<LibmsiRecord> typesRecord(ColumnInfoRecord(query, LIBMSI_COL_INFO_TYPES));
    if (!namesRecord || !typesRecord)
    {
        return false;
    }
    names = StringsOf(namesRecord.get());
    types = StringsOf(typesRecord.get());
    // Both lists leave out field zero, so names[0] and types[0] describe column 1. On a count
    // mismatch the outputs have already been overwritten; when a record is absent they are
    // untouched.
    return names.size() == types.size();
}

}  // namespace winplatform::msi
