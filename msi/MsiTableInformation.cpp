/*
 * Holds the column layout of one table and finds key values that the table does not contain yet.
 * The constructor copies column names and types from a view into maps, so later lookups need no
 * database. GetUniqueKey queries the table again, trying candidates until one finds no row;
 * GetProductUniqueKey builds a base text and passes it on to GetUniqueKey. Both move m_keyCounter
 * forward and overwrite m_lastKey.
 */
#include "msi/MsiTableInformation.h"

#include "msi/InstallerError.h"
#include "msi/MsiInstaller.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "msi/OmegaText.h"

using msiaccess::AppendFormat;
using msiaccess::AppendText;

namespace
{

constexpr LONG kInvalidTable = 1628;

bool IsAsciiLetter(WCHAR ch)
{
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}

// Names go between backquotes, for which Windows Installer has no escape.
void CheckName(const WCHAR* name)
{
    if (name == nullptr || *name == 0 || std::u16string_view(name).find(u'`') != std::u16string_view::npos)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
}

}  // namespace

MsiTableInformation::MsiTableInformation(MsiSmartPtr<MsiDatabase> database, const WCHAR* table)
{
    // The name becomes query text below, so it must first be known as a table; a backquote in it
    // would otherwise end the quoted name early.
    if (!database->TableExists(table))
    {
        RaiseMsiError(kInvalidTable);
    }
    m_table = table;
    MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT * FROM `%s`", m_table.c_str());
    view->Execute();
    const MsiSmartPtr<MsiRecord> names = view->GetColumnNames();
    const MsiSmartPtr<MsiRecord> types = view->GetColumnTypes();
    m_columnCount = names->GetFieldCount();
    // Record fields count from 1, as field 0 is the format template, so the last column is
    // m_columnCount itself.
    for (UINT i = 1; i <= m_columnCount; ++i)
    {
        MsiOmegaString name;
        MsiOmegaString type;
        names->GetString(name, i);
        types->GetString(type, i);
        const int number = static_cast<int>(i);
        m_numbers.emplace(name.c_str(), number);
        m_names.emplace(number, name.c_str());
        m_types.emplace(number, type.c_str());
    }
    // Raised before each use, so the first number ever appended is 2.
    m_keyCounter = 1;
}

MsiTableInformation::~MsiTableInformation() = default;

IOmegaStringW& MsiTableInformation::Describe(IOmegaStringW& out) const
{
    AppendFormat(out, u"MsiTableInformation Object for table %s", m_table.c_str());
    return out;
}

int MsiTableInformation::GetColumnNumber(const WCHAR* column) const
{
    const auto found = m_numbers.find(column != nullptr ? column : u"");
    if (found == m_numbers.end())
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    return found->second;
}

bool MsiTableInformation::HasColumn(const WCHAR* column) const
{
    return m_numbers.count(column != nullptr ? column : u"") != 0;
}

const WCHAR* MsiTableInformation::GetColumnName(UINT column) const
{
    const auto found = m_names.find(static_cast<int>(column));
    if (found == m_names.end())
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    // Points into the map, which nothing changes after construction, so the text lives as long as
    // this object.
    return found->second.c_str();
}

const WCHAR* MsiTableInformation::GetColumnType(UINT column) const
{
    const auto found = m_types.find(static_cast<int>(column));
    if (found == m_types.end())
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    return found->second.c_str();
}

const WCHAR* MsiTableInformation::GetUniqueKey(MsiSmartPtr<MsiDatabase> database, const WCHAR* column,
                                               const WCHAR* base)
{
    // Copied before m_lastKey changes, because `base` may be the text an earlier call returned.
    const std::u16string start(base != nullptr ? base : u"");
    m_lastKey = start.c_str();
    if (start.empty())
    {
        NewGuidIdentifier(m_lastKey);
        return m_lastKey.c_str();
    }
    CheckName(column);
    // The candidate is a value of the query, never part of its text.
    MsiSmartPtr<MsiView> view =
        database->OpenView(u"SELECT `%s` FROM `%s` WHERE `%s` = ?", column, m_table.c_str(), column);
    MsiSmartPtr<MsiRecord> candidate = MsiRecord::Create(1);
    // With ABC and ABC2 in the table, base ABC tries ABC, then ABC2, and returns ABC3. Nothing is
    // inserted here: a free bare base is returned again until the caller stores it.
    for (;;)
    {
        candidate->SetString(1, m_lastKey.c_str());
        view->Execute(candidate);
        if (!view->Fetch())
        {
            return m_lastKey.c_str();
        }
        ++m_keyCounter;
        m_lastKey.format(u"%s%d", start.c_str(), m_keyCounter);
    }
}

const WCHAR* MsiTableInformation::GetProductUniqueKey(MsiSmartPtr<MsiDatabase> database, const WCHAR* column,
                                                      const WCHAR* prefix)
{
    static MsiOmegaString s_key;
    std::u16string text(prefix != nullptr ? prefix : u"");
    if (!text.empty())
    {
        for (WCHAR& ch : text)
        {
            ch = towupper(ch);
        }
        text += u'.';
    }
    s_key = text.c_str();
    // An empty text is left out because MakeValidIdentifier would turn it into "_".
    if (!s_key.empty())
    {
        MakeValidIdentifier(s_key);
    }
    MsiOmegaString product;
    database->GetProperty(product, u"ProductCode");
    // The product code joins after the repair, so with an empty prefix the key may start with a
    // digit.
    GuidToIdentifier(product);
    s_key.append(product.c_str());
    const std::u16string base(s_key.c_str());
    s_key = GetUniqueKey(database, column, base.c_str());
    return s_key.c_str();
}

IOmegaStringW& MsiTableInformation::MakeValidIdentifier(IOmegaStringW& text)
{
    std::u16string value(text.c_str());
    if (value.empty() || (value[0] != u'_' && !IsAsciiLetter(value[0])))
    {
        value.insert(value.begin(), u'_');
    }
    // Position 0 is valid by now. An inserted '_' moves the old first character to position 1,
    // where it is checked too: "-x" becomes "_-x", then "__x".
    for (size_t i = 1; i < value.size(); ++i)
    {
        const WCHAR ch = value[i];
        if (ch != u'_' && ch != u'.' && !(ch >= u'0' && ch <= u'9') && !IsAsciiLetter(ch))
        {
            value[i] = u'_';
        }
    }
    msiaccess::SetText(text, value);
    return text;
}
