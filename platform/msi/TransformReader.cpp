// Applying a transform in our layer: libmsi 0.101 skips only the first byte of the UTF-8 table
// marker in a transform's stream names, so it never finds the tables a transform changes.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "kernel/Utf.h"
#include "msi/CompoundFile.h"
#include "msi/MsiTransform.h"
#include "msi/SqlNames.h"
#include "msi/StreamNames.h"
#include "msi/Tables.h"
#include "msidefs.h"
#include "msiquery.h"

namespace winplatform::msi
{
namespace
{

// Reads a little-endian number of up to four bytes. Bytes past the end count as zero, so a short
// stream cannot cause a read outside the vector; callers that must tell a cut-off value from a
// real zero check the size first.
uint32_t Get(const std::vector<uint8_t>& data, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes && at + i < data.size(); ++i)
    {
        value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    }
    return value;
}

// Undoes the packing of table names in stream names. A unit from 0x3800 to 0x47FF holds two
// characters of six bits each, the first in the low bits: 0x3ACA is 0x3800 + 10 + 11 * 64 and
// gives "AB". A unit from 0x4800 to 0x483F holds one character, and others pass unchanged. The
// caller takes off the leading table marker.
std::u16string DecodeTableName(std::u16string_view encoded)
{
    static const char16_t kChars[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._";
    std::u16string out;
    for (const char16_t c : encoded)
    {
        if (c >= 0x3800 && c < 0x4800)
        {
            out += kChars[(c - 0x3800) & 0x3F];
            out += kChars[((c - 0x3800) >> 6) & 0x3F];
        }
        else if (c >= 0x4800 && c < 0x4840)
        {
            out += kChars[c - 0x4800];
        }
        else
        {
            out += c;
        }
    }
    return out;
}

}  // namespace

UINT ApplyTransform(Database& database, const std::filesystem::path& path, int errorConditions)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened simply leaves this empty.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ApplyTransformStreams(database, ReadCompoundStreams(file), errorConditions);
}

// Works in a fixed order: load the string pool, create new tables, drop deleted ones, then change
// rows, since rows may belong to a table created just before. A bit set in errorConditions makes
// the matching conflict acceptable. The map is taken by value because looking up an absent stream
// below adds an empty one.
UINT ApplyTransformStreams(Database& database, std::map<std::u16string, std::vector<uint8_t>> streams,
                           int errorConditions)
{
    const std::u16string poolName = EncodeTableStreamName(u"_StringPool");
    const std::u16string dataName = EncodeTableStreamName(u"_StringData");
    if (!streams.count(poolName) || !streams.count(dataName))
    {
        SetLastErrorRecord(MakeErrorRecord(2246, {database.windowsPath}));
        return ERROR_INSTALL_TRANSFORM_FAILURE;
    }
    GErrorHolder ignored;  // a failed statement counts as a failed change; its reason does not matter
    // The transform's own strings.
    const std::vector<uint8_t>& pool = streams[poolName];
    const std::vector<uint8_t>& data = streams[dataName];
    const uint32_t header = Get(pool, 0, 4);
    // The top bit of the header widens string references to three bytes in the table streams, so
    // refBytes takes part in each row size below.
    const int refBytes = (header & 0x80000000u) ? 3 : 2;
    const bool utf8 = (header & 0xFFFF) == 65001;
    // Ids count from 1 in pool order; the entry made here keeps id 0 as the empty string.
    std::vector<std::u16string> strings(1);
    size_t offset = 0;
    for (size_t i = 4; i + 4 <= pool.size(); i += 4)
    {
        size_t length = Get(pool, i, 2);
        const uint32_t refs = Get(pool, i + 2, 2);
        if (length == 0 && refs != 0 && i + 8 <= pool.size())
        {
            length = (size_t{refs} << 16) | Get(pool, i + 4, 2);
            // The second entry belongs to the same string. Stepping over it keeps it from taking
            // an id of its own, which would shift the ids after it.
            i += 4;
        }
        // Both the start and the length are clamped to the string data, so a pool that claims more
        // text than there is yields shorter or empty strings.
        const std::string bytes(reinterpret_cast<const char*>(data.data()) + std::min(offset, data.size()),
                                std::min(length, data.size() - std::min(offset, data.size())));
        offset += length;
        strings.push_back(utf8 ? FromUtf8(bytes) : std::u16string(bytes.begin(), bytes.end()));
    }
    // An id beyond the pool reads as empty text. For table and column names the identifier check
    // then decides.
    auto text = [&](uint32_t id) { return id < strings.size() ? strings[id] : std::u16string(); };

    bool failed = false;
    // New tables first: their columns come in _Columns, their names in _Tables.
    std::map<std::u16string, std::map<int, std::pair<std::u16string, uint32_t>>> newColumns;
    const std::vector<uint8_t>& columns = streams[EncodeTableStreamName(u"_Columns")];
    // A row is the mask, the table reference, the column number, the name reference and the type:
    // 10 bytes with two-byte references, 12 with three-byte ones.
    for (size_t at = 0; at + 2 + 2 * refBytes + 4 <= columns.size();)
    {
        const uint32_t mask = Get(columns, at, 2);
        at += 2;
        if (!(mask & 1))
        {
            break;  // only additions carry whole column rows
        }
        const std::u16string table = text(Get(columns, at, refBytes));
        // Numbers are stored with 0x8000 added, so 0x8001 is column 1; the type below is stored
        // the same way.
        const int number = static_cast<int>(Get(columns, at + refBytes, 2)) - 0x8000;
        const std::u16string name = text(Get(columns, at + refBytes + 2, refBytes));
        const uint32_t type = Get(columns, at + 2 * refBytes + 2, 2) - 0x8000;
        // The inner map sorts by column number, so CREATE TABLE lists the columns in table order
        // whatever order the stream has.
        newColumns[table][number] = {name, type};
        at += 2 * refBytes + 4;
    }
    // A failure here only sets the flag and the other tables are still handled; the row loop
    // further down is what stops on it.
    for (const auto& [table, list] : newColumns)
    {
        bool named = IsIdentifier(ToUtf8(table));
        for (const auto& [number, column] : list)
        {
            named = named && IsIdentifier(ToUtf8(column.first));
        }
        if (!named)
        {
            failed = true;  // never put a name the format does not allow into a statement
            continue;
        }
        std::string sql = "CREATE TABLE `" + ToUtf8(table) + "` (";
        std::string keys;
        for (const auto& [number, column] : list)
        {
            // Column numbers start at 1, so the comma goes before each later column. ColumnSql
            // does not write the key bit 0x2000, which is gathered here for the PRIMARY KEY
            // clause.
            sql += (number > 1 ? ", " : "") + ColumnSql(ToUtf8(column.first), column.second);
            if (column.second & 0x2000)
            {
                keys += (keys.empty() ? "`" : ", `") + ToUtf8(column.first) + "`";
            }
        }
        sql += " PRIMARY KEY " + keys + ")";
        if (database.TableExists(ToUtf8(table)))
        {
            failed |= !(errorConditions & MSITRANSFORM_ERROR_ADDEXISTINGTABLE);
        }
        else if (!RunStatement(database, sql, {}, ignored))
        {
            failed = true;
        }
    }
    const std::vector<uint8_t>& tables = streams[EncodeTableStreamName(u"_Tables")];
    for (size_t at = 0; at + 2 + refBytes <= tables.size(); at += 2 + refBytes)
    {
        // A mask of 0 deletes the table. Other rows name added tables, which the loop above has
        // created from their columns.
        if (Get(tables, at, 2) == 0)
        {
            const std::string table = ToUtf8(text(Get(tables, at + 2, refBytes)));
            if (!IsIdentifier(table))
            {
                failed = true;
            }
            else if (database.TableExists(table))
            {
                failed |= !RunStatement(database, "DROP TABLE `" + table + "`", {}, ignored);
            }
            else if (!(errorConditions & MSITRANSFORM_ERROR_DELMISSINGTABLE))
            {
                failed = true;
            }
        }
    }
    for (const auto& [streamName, rows] : streams)
    {
        // 0x4840 is the marker that begins a table's stream name. Streams without it hold no table
        // rows, and the two string streams are already used up.
        if (streamName.empty() || streamName[0] != 0x4840 || streamName == poolName || streamName == dataName)
        {
            continue;
        }
        const std::string table = ToUtf8(DecodeTableName(std::u16string_view(streamName).substr(1)));
        if (table == "_Tables" || table == "_Columns")
        {
            continue;
        }
        // Read only now, so that tables created above are found and dropped ones are not.
        const auto layout = IsIdentifier(table) ? LayoutOf(database, table) : std::nullopt;
        if (!layout)
        {
            failed = true;
            continue;
        }
        const size_t count = layout->names.size();
        // Bytes a column takes in a row: a string reference, two for a stream, and two or four for
        // an integer, so "i2" takes 2 and "I4" takes 4. A wrong width would misplace the columns
        // and rows that follow.
        auto width = [&](size_t i)
        {
            const std::string& type = layout->types[i];
            const Field::Kind kind = KindOfColumnType(type);
            if (kind == Field::Kind::String)
                return refBytes;
            if (kind == Field::Kind::Stream)
                return 2;
            return type.size() > 1 && std::atoi(type.c_str() + 1) == 2 ? 2 : 4;
        };
        // Rows have no length field, so each one starts where the last ended. After a failure no
        // further rows are applied, in this table or the later ones.
        for (size_t at = 0; at + 2 <= rows.size() && !failed;)
        {
            const uint32_t mask = Get(rows, at, 2);
            at += 2;
            // Bit 0 marks an added row, whose high byte counts the columns stored: 0x0301 stores
            // the first three. Otherwise the mask picks columns by bit and 0 means delete.
            const bool insert = mask & 1;
            const size_t present = insert ? std::min<size_t>(mask >> 8, count) : count;
            Record row(static_cast<UINT>(count));
            std::vector<bool> given(count, false);
            for (size_t i = 0; i < present; ++i)
            {
                // Keys are stored even when their bit is clear, since they say which row is meant.
                // With column 0 as the only key, mask 0x0004 stores columns 0 and 2.
                if (!insert && !layout->keys[i] && !(mask & (1u << i)))
                {
                    continue;
                }
                const int bytes = width(i);
                if (at + bytes > rows.size())
                {
                    failed = true;
                    break;
                }
                // A raw 0 is a null integer, so the field stays unset. Other integers carry an
                // offset: 0x8005 in two bytes is 5, and 0x7FFFFFFF in four is -1. A stream's two
                // bytes are passed over without being kept.
                const uint32_t raw = Get(rows, at, bytes);
                at += bytes;
                given[i] = true;
                const Field::Kind kind = KindOfColumnType(layout->types[i]);
                if (kind == Field::Kind::String)
                {
                    row.fields[i + 1].SetString(text(raw));
                }
                else if (kind == Field::Kind::Integer && raw != 0)
                {
                    row.fields[i + 1].SetInteger(bytes == 2 ? static_cast<int>(raw) - 0x8000
                                                            : static_cast<int>(raw ^ 0x80000000u));
                }
            }
            std::string where;
            // Gathered in the same pass as the condition, so that the values match its question
            // marks in order. They point into row, which outlives the statements below.
            std::vector<const Field*> keyValues;
            for (size_t i = 0; i < count; ++i)
            {
                if (layout->keys[i])
                {
                    where += (where.empty() ? "`" : " AND `") + layout->names[i] + "` = ?";
                    keyValues.push_back(&row.fields[i + 1]);
                }
            }
            GErrorHolder error;
            const std::string probeSql = "SELECT * FROM `" + table + "` WHERE " + where;
            GObjectPtr<LibmsiQuery> probe(libmsi_query_new(database.Get(), probeSql.c_str(), error.out()));
            GObjectPtr<LibmsiRecord> keyRecord = ToLibmsiRecord(keyValues);
            bool exists = false;
            if (probe && libmsi_query_execute(probe.get(), keyRecord.get(), error.out()))
            {
                // Only whether a row comes back matters; the temporary holder releases it at once.
                exists =
                    GObjectPtr<LibmsiRecord>(libmsi_query_fetch(probe.get(), error.out())).get() != nullptr;
                libmsi_query_close(probe.get(), nullptr);
            }
            std::string set;
            std::vector<const Field*> values;
            for (size_t i = 0; i < count; ++i)
            {
                // Streams are left out because the row carries no data for them, and setting the
                // empty field would clear the column.
                if (given[i] && !layout->keys[i] && KindOfColumnType(layout->types[i]) != Field::Kind::Stream)
                {
                    set += (set.empty() ? "`" : ", `") + layout->names[i] + "` = ?";
                    values.push_back(&row.fields[i + 1]);
                }
            }
            // The keys come last because WHERE follows SET in the UPDATE.
            values.insert(values.end(), keyValues.begin(), keyValues.end());
            if (mask == 0)
            {
                if (exists)
                    failed |= !RunStatement(database, "DELETE FROM `" + table + "` WHERE " + where, keyValues,
                                            ignored);
                else
                    failed |= !(errorConditions & MSITRANSFORM_ERROR_DELMISSINGROW);
            }
            else if (insert && !exists)
            {
                // An insert names each column, including those the transform did not give, which
                // go in as unset fields.
                std::string names;
                std::string marks;
                std::vector<const Field*> all;
                for (size_t i = 0; i < count; ++i)
                {
                    names += (i ? ", `" : "`") + layout->names[i] + "`";
                    marks += i ? ", ?" : "?";
                    all.push_back(&row.fields[i + 1]);
                }
                failed |= !RunStatement(database,
                                        "INSERT INTO `" + table + "` (" + names + ") VALUES (" + marks + ")",
                                        all, ignored);
            }
            else if (!exists)
            {
                failed |= !(errorConditions & MSITRANSFORM_ERROR_UPDATEMISSINGROW);
            }
            else if (insert && !(errorConditions & MSITRANSFORM_ERROR_ADDEXISTINGROW))
            {
                failed = true;
            }
            else if (!set.empty())
            {
                // Reached by a change to an existing row, and by an added row that already exists
                // when errorConditions allows it. With no column to set there is nothing to run,
                // and that counts as success.
                failed |= !RunStatement(database, "UPDATE `" + table + "` SET " + set + " WHERE " + where,
                                        values, ignored);
            }
        }
    }
    if (failed)
    {
        SetLastErrorRecord(MakeErrorRecord(2226, {database.windowsPath}));
        return ERROR_INSTALL_TRANSFORM_FAILURE;
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
