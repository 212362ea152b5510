/*
 * Compares two MSI databases table by table and writes the difference as a transform, a compound
 * file of encoded table streams. The two entry points look up the handles, lock both databases and
 * call GenerateTransform, which pairs rows by primary key and feeds deletions, insertions and
 * updates to a TableWriter. The writers share one StringPool that hands out ids as texts appear,
 * so the pool is written after the rows. MsiCreateTransformSummaryInfoW runs the same comparison
 * again and adds a summary stream.
 */
#include "msi/MsiTransform.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "kernel/Utf.h"
#include "msi/CompoundFile.h"
#include "msi/HostPath.h"
#include "msi/PropertySet.h"
#include "msi/StreamNames.h"
#include "msi/Tables.h"
#include "msidefs.h"
#include "msiquery.h"

namespace winplatform::msi
{

namespace
{

// Numbers the distinct texts of a transform in order of first use. Rows refer to a text by its
// number, so an id once handed out must keep its place in m_strings.
class StringPool
{
public:
    uint32_t Id(const std::u16string& text)
    {
        // Id 0 stands for the empty text and has no entry in the pool; real ids start at 1.
        if (text.empty())
        {
            return 0;
        }
        // The new id is the position the text is about to take, counted from 1. A text seen before
        // is not inserted and gives back its first id: "A", "B", "A" yield 1, 2, 1.
        const auto [it, added] = m_ids.emplace(text, static_cast<uint32_t>(m_strings.size() + 1));
        if (added)
        {
            m_strings.push_back(ToUtf8(text));
        }
        return it->second;
    }
    bool LongReferences() const { return m_strings.size() >= 0xFFFF; }
    void Write(std::vector<uint8_t>& pool, std::vector<uint8_t>& data, uint32_t codepage) const
    {
        // The strings are stored as UTF-8, so the caller's codepage is kept only while each byte
        // is ASCII; one other character turns the whole pool to 65001. The top bit of the header
        // tells a reader that string references take three bytes instead of two.
        bool ascii = true;
        for (const std::string& text : m_strings)
        {
            for (const char c : text)
            {
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            }
        }
        const uint32_t header = (ascii ? codepage : 65001) | (LongReferences() ? 0x80000000u : 0);
        Append(pool, header, 4);
        for (const std::string& text : m_strings)
        {
            // The length field has 16 bits. A text of 70000 bytes (0x11170) is written as 0, 1 for
            // the high word, then 0x1170 and its count.
            if (text.size() > 0xFFFF)
            {
                // Long strings: an empty entry whose count holds the high word.
                Append(pool, 0, 2);
                Append(pool, static_cast<uint32_t>(text.size() >> 16), 2);
            }
            Append(pool, static_cast<uint32_t>(text.size() & 0xFFFF), 2);
            // The second half of an entry is its reference count, written as 1 however often rows
            // use the text.
            Append(pool, 1, 2);
            data.insert(data.end(), text.begin(), text.end());
        }
    }
    static void Append(std::vector<uint8_t>& out, uint32_t value, int bytes)
    {
        // Lowest byte first, whatever the host's byte order: 0x0401 in two bytes becomes 01 04.
        for (int i = 0; i < bytes; ++i)
        {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

private:
    std::map<std::u16string, uint32_t> m_ids;
    std::vector<std::string> m_strings;
};

// Rows of one table stream in a transform: a mask, then the key columns and the masked ones.
class TableWriter
{
public:
    // Pool and table are held by reference and must outlive the writer.
    TableWriter(StringPool& pool, const TableData& table) : m_pool(pool), m_table(table) {}

    void Insert(const Record& row)
    {
        // The mask of an insertion holds the column count in its high byte and 1 in its low byte,
        // so a four-column row starts with 0x0401. All columns follow, in table order.
        StringPool::Append(bytes, (static_cast<uint32_t>(m_table.names.size()) << 8) | 1, 2);
        for (size_t i = 0; i < m_table.names.size(); ++i)
        {
            Value(i, row.fields[i + 1]);
        }
    }
    void Delete(const Record& row)
    {
        // A zero mask marks a deletion, and the key values alone are enough to find the row.
        // Columns count from 0 while record fields count from 1, hence the + 1 here and in the
        // other methods.
        StringPool::Append(bytes, 0, 2);
        for (const size_t key : m_table.keyColumns)
        {
            Value(key, row.fields[key + 1]);
        }
    }
    void Update(const Record& row, uint32_t mask)
    {
        // Bit i of the mask stands for column i. Keys are written whether or not their bit is set,
        // because they name the row to change: with key column 0 and a change in column 2 the mask
        // is 4 and columns 0 and 2 follow.
        StringPool::Append(bytes, mask, 2);
        for (size_t i = 0; i < m_table.names.size(); ++i)
        {
            if (IsKey(i) || (mask & (1u << i)))
            {
                Value(i, row.fields[i + 1]);
            }
        }
    }
    bool IsKey(size_t column) const
    {
        return std::find(m_table.keyColumns.begin(), m_table.keyColumns.end(), column) !=
               m_table.keyColumns.end();
    }

    std::vector<uint8_t> bytes;

private:
    // Encodes one cell by the column's kind, not the field's, so that the width of a row depends
    // on the table's definition and not on what the cell holds.
    void Value(size_t column, const Field& field)
    {
        const std::string& type = m_table.types[column];
        switch (m_table.kinds[column])
        {
            case Field::Kind::Integer:
            {
                // The digits after the type letter give the width: "i2" is stored in two bytes,
                // another integer type in four.
                const bool isShort = type.size() > 1 && std::atoi(type.c_str() + 1) == 2;
                // Zero is left for null, so real integers are shifted away from it: in two bytes 5
                // becomes 0x8005 and -1 becomes 0x7FFF; in four bytes 5 becomes 0x80000005.
                uint32_t stored = 0;
                if (field.kind == Field::Kind::Integer)
                {
                    stored = isShort ? static_cast<uint32_t>(field.integer + 0x8000)
                                     : static_cast<uint32_t>(field.integer) ^ 0x80000000u;
                }
                StringPool::Append(bytes, stored, isShort ? 2 : 4);
                break;
            }
            case Field::Kind::Stream:
                StringPool::Append(bytes, 0, 2);  // stream contents are not carried
                break;
            default:
                StringPool::Append(bytes, m_pool.Id(field.Text()), m_pool.LongReferences() ? 3 : 2);
                break;
        }
    }

    StringPool& m_pool;
    const TableData& m_table;
};

// The kind counts too, so a null and an integer 0 are different values and lead to an update.
bool SameField(const Field& a, const Field& b)
{
    return a.kind == b.kind && a.integer == b.integer && a.text == b.text;
}

// The summary of a transform as MsiCreateTransformSummaryInfoW describes it.
struct TransformSummary
{
    std::u16string target;    // PID_TEMPLATE: platform;language of the base
    std::u16string upgraded;  // PID_LASTAUTHOR: platform;language of the changed database
    std::u16string codes;     // PID_REVNUMBER
    int flags = 0;            // PID_CHARCOUNT: validation << 16 | error conditions
    int pageCount = 200;
};

// Lays out the properties for PropertySetStream. Text properties use the third member of each
// entry and leave the number at 0; numeric ones leave the text empty.
std::vector<uint8_t> SummaryStream(const TransformSummary& summary)
{
    return PropertySetStream({
        {PID_CODEPAGE, VT_I2, {}, 1252},
        {PID_TITLE, VT_LPSTR, "Transform", 0},
        {PID_TEMPLATE, VT_LPSTR, ToUtf8(summary.target), 0},
        {PID_LASTAUTHOR, VT_LPSTR, ToUtf8(summary.upgraded), 0},
        {PID_REVNUMBER, VT_LPSTR, ToUtf8(summary.codes), 0},
        {PID_PAGECOUNT, VT_I4, {}, summary.pageCount},
        {PID_CHARCOUNT, VT_I4, {}, summary.flags},
    });
}

// Compares the databases and writes the transform that turns `base` into `changed` (nothing is
// written without a path). ERROR_NO_DATA when they hold the same tables and rows.
UINT GenerateTransform(Database& changed, Database& base, const std::filesystem::path* out,
                       const TransformSummary* summary)
{
    // One pool serves every table, because a transform has a single _StringPool that all its
    // streams refer to.
    StringPool pool;
    std::vector<CompoundStream> streams;
    // _Tables and _Columns are described by hand here so that TableWriter can encode their rows
    // like those of an ordinary table. Types and key columns must match the layout of these system
    // tables.
    TableData tablesTable;
    tablesTable.names = {"Name"};
    tablesTable.types = {"s64"};
    tablesTable.kinds = {Field::Kind::String};
    tablesTable.keyColumns = {0};
    TableData columnsTable;
    columnsTable.names = {"Table", "Number", "Name", "Type"};
    columnsTable.types = {"s64", "i2", "s64", "i2"};
    columnsTable.kinds = {Field::Kind::String, Field::Kind::Integer, Field::Kind::String,
                          Field::Kind::Integer};
    columnsTable.keyColumns = {0, 1};
    TableWriter tablesWriter(pool, tablesTable);
    TableWriter columnsWriter(pool, columnsTable);
    bool differs = false;

    const std::vector<std::string> newNames = PersistentTables(changed);
    const std::vector<std::string> oldNames = PersistentTables(base);
    // A table found only in the base is recorded as one deletion in _Tables; its rows are not
    // listed one by one.
    for (const std::string& name : oldNames)
    {
        if (std::find(newNames.begin(), newNames.end(), name) == newNames.end())
        {
            Record row(1);
            row.fields[1].SetString(Utf16(name));
            tablesWriter.Delete(row);
            differs = true;
        }
    }
    for (const std::string& name : newNames)
    {
        const auto after = ReadTable(changed, name);
        if (!after)
        {
            continue;
        }
        const bool isNew = std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end();
        std::optional<TableData> before;
        if (!isNew)
        {
            before = ReadTable(base, name);
            if (!before || before->names != after->names || before->types != after->types)
            {
                continue;  // changed layouts are beyond what a row transform says
            }
        }
        else
        {
            // A new table needs a row in _Tables and one in _Columns for each of its columns; its
            // data rows then follow as plain insertions further down.
            Record tableRow(1);
            tableRow.fields[1].SetString(Utf16(name));
            tablesWriter.Insert(tableRow);
            for (size_t i = 0; i < after->names.size(); ++i)
            {
                Record column(4);
                column.fields[1].SetString(Utf16(name));
                // Column numbers in _Columns start at 1.
                column.fields[2].SetInteger(static_cast<int>(i + 1));
                column.fields[3].SetString(Utf16(after->names[i]));
                const bool key = std::find(after->keyColumns.begin(), after->keyColumns.end(), i) !=
                                 after->keyColumns.end();
                column.fields[4].SetInteger(NumericType(after->types[i], key));
                columnsWriter.Insert(column);
            }
            differs = true;
        }
        TableWriter writer(pool, *after);
        if (before)
        {
            // Rows whose key is gone from the changed database. Both row maps are keyed by primary
            // key, so a row whose key was altered shows up as a deletion here and an insertion
            // below.
            for (const auto& [key, row] : before->rows)
            {
                if (!after->rows.count(key))
                {
                    writer.Delete(*row);
                }
            }
        }
        for (const auto& [key, row] : after->rows)
        {
            // For a new table there is no map to search. The default iterator is only a
            // placeholder: the test below checks `before` first and never looks at it then.
            const auto old = before ? before->rows.find(key) : decltype(before->rows.end()){};
            if (!before || old == before->rows.end())
            {
                writer.Insert(*row);
                continue;
            }
            uint32_t mask = 0;
            for (size_t i = 0; i < after->names.size() && i < 16; ++i)
            {
                // Keys are equal already, since they paired the two rows, and stream contents are
                // not written by Value, so neither can set a bit.
                if (!writer.IsKey(i) && after->kinds[i] != Field::Kind::Stream &&
                    !SameField(row->fields[i + 1], old->second->fields[i + 1]))
                {
                    mask |= 1u << i;
                }
            }
            if (mask)
            {
                writer.Update(*row, mask);
            }
        }
        // A table without row changes gets no stream. A new empty table still counts as a
        // difference, through its rows in _Tables and _Columns.
        if (!writer.bytes.empty())
        {
            streams.push_back({EncodeTableStreamName(Utf16(name)), std::move(writer.bytes)});
            differs = true;
        }
    }
    // Without a path the comparison itself is the result. With one, the code goes on to write the
    // file.
    if (!out)
    {
        return differs ? ERROR_SUCCESS : ERROR_NO_DATA;
    }
    if (!tablesWriter.bytes.empty())
    {
        streams.push_back({EncodeTableStreamName(u"_Tables"), std::move(tablesWriter.bytes)});
    }
    if (!columnsWriter.bytes.empty())
    {
        streams.push_back({EncodeTableStreamName(u"_Columns"), std::move(columnsWriter.bytes)});
    }
    CompoundStream poolStream{EncodeTableStreamName(u"_StringPool"), {}};
    CompoundStream dataStream{EncodeTableStreamName(u"_StringData"), {}};
    // This has to come after the last row is encoded: each Id call may add a text, and the pool
    // must hold every id the streams use.
    pool.Write(poolStream.data, dataStream.data, 0);
    streams.push_back(std::move(poolStream));
    streams.push_back(std::move(dataStream));
    if (summary)
    {
        streams.push_back({u"\x05SummaryInformation", SummaryStream(*summary)});
    }
    // The class id of a transform: 000C1082-0000-0000-C000-000000000046.
    const std::array<uint8_t, 16> transformClsid = {0x82, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    return WriteCompoundFile(*out, transformClsid, std::move(streams)) ? ERROR_SUCCESS : ERROR_CREATE_FAILED;
}

// Reads one value of the Property table. A failed query, a missing row and an empty value all give
// an empty text. The name goes into the SQL unescaped, so callers pass fixed names without quotes.
std::u16string PropertyOf(Database& database, const char* name)
{
    GErrorHolder error;
    const std::string sql = std::string("SELECT `Value` FROM `Property` WHERE `Property` = '") + name + "'";
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql.c_str(), error.out()));
    if (!query || !libmsi_query_execute(query.get(), nullptr, error.out()))
    {
        return {};
    }
    GObjectPtr<LibmsiRecord> row(libmsi_query_fetch(query.get(), error.out()));
    libmsi_query_close(query.get(), nullptr);
    if (!row)
    {
        return {};
    }
    return StringsOf(row.get()).empty() ? std::u16string() : Utf16(StringsOf(row.get())[0]);
}

std::u16string PlatformOf(Database& database)
{
    GErrorHolder error;
    GObjectPtr<LibmsiSummaryInfo> info(libmsi_summary_info_new(database.Get(), 0, error.out()));
    const gchar* templ =
        info ? libmsi_summary_info_get_string(info.get(), LIBMSI_PROPERTY_TEMPLATE, nullptr) : nullptr;
    // The text is copied while `info` is alive, since the pointer belongs to it. Only the part
    // before the first semicolon is kept: "x64;1033" gives "x64", and a template without a
    // semicolon is taken whole.
    const std::u16string text = Utf16(templ ? templ : "");
    return text.substr(0, text.find(u';'));
}

TransformSummary SummaryFor(Database& changed, Database& base, int errorConditions, int validation)
{
    TransformSummary summary;
    summary.target = PlatformOf(base) + u";" + PropertyOf(base, "ProductLanguage");
    summary.upgraded = PlatformOf(changed) + u";" + PropertyOf(changed, "ProductLanguage");
    // Three parts split by semicolons: code and version of the base, code and version of the
    // changed database, then the upgrade code. Within a part nothing separates the code from its
    // version, as in "{...}1.0.0".
    summary.codes = PropertyOf(base, "ProductCode") + PropertyOf(base, "ProductVersion") + u";" +
                    PropertyOf(changed, "ProductCode") + PropertyOf(changed, "ProductVersion") + u";" +
                    PropertyOf(changed, "UpgradeCode");
    // Validation 1 with error conditions 3 gives 0x00010003. The mask keeps high bits of the
    // conditions out of the validation half.
    summary.flags = static_cast<int>((static_cast<uint32_t>(validation) << 16) | (errorConditions & 0xFFFF));
    return summary;
}

}  // namespace
}  // namespace winplatform::msi

using namespace winplatform;
using namespace winplatform::msi;

UINT WINAPI MsiDatabaseGenerateTransformW(MSIHANDLE hDatabase, MSIHANDLE hDatabaseReference,
                                          LPCWSTR szTransformFile, int, int)
{
    // The first handle is the changed database and the second the base, the same order
    // GenerateTransform takes them in.
    const auto changed = LookupMsiHandleAs<Database>(hDatabase);
    const auto base = LookupMsiHandleAs<Database>(hDatabaseReference);
    if (!changed || !base)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::optional<std::filesystem::path> out;
    // A null file name is allowed and asks only whether the databases differ; a name that cannot
    // be mapped to a host path is an error.
    if (szTransformFile)
    {
        out = HostPathOf(szTransformFile);
        if (!out)
        {
            return ERROR_CREATE_FAILED;
        }
    }
    // Both mutexes are taken in one step with deadlock avoidance, so two calls that name the
    // databases in opposite order cannot block each other.
    std::scoped_lock lock(changed->mutex, base->mutex);
    return GenerateTransform(*changed, *base, out ? &*out : nullptr, nullptr);
}

// Our transforms are written whole: the summary comes with a second writing of the same rows.
UINT WINAPI MsiCreateTransformSummaryInfoW(MSIHANDLE hDatabase, MSIHANDLE hDatabaseReference,
                                           LPCWSTR szTransformFile, int iErrorConditions, int iValidation)
{
    const auto changed = LookupMsiHandleAs<Database>(hDatabase);
    const auto base = LookupMsiHandleAs<Database>(hDatabaseReference);
    if (!changed || !base)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szTransformFile)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const auto out = HostPathOf(szTransformFile);
    std::error_code ignored;
    // The transform must exist already, since this call adds to an earlier generation. Its
    // contents are not read: the file is written again from the databases.
    if (!out || !std::filesystem::is_regular_file(*out, ignored))
    {
        return ERROR_OPEN_FAILED;
    }
    std::scoped_lock lock(changed->mutex, base->mutex);
    // The summary reads properties of both databases, so it is built under the same lock as the
    // comparison.
    const TransformSummary summary = SummaryFor(*changed, *base, iErrorConditions, iValidation);
    const UINT result = GenerateTransform(*changed, *base, &*out, &summary);
    return result == ERROR_NO_DATA ? ERROR_SUCCESS : result;
}
