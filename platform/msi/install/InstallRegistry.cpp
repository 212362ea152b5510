// Registry values of an install: the Registry table's rows of the components installed or removed.
#include <cstdlib>

#include "kernel/NumberChars.h"
#include "kernel/Utf.h"
#include "msi/install/InstallExecution.h"
#include "msi/session/RegistryRoot.h"
#include "msi/session/SessionQuery.h"

namespace winplatform::msi
{
namespace
{

// One row of the Registry table with root, key and name already resolved. The value stays raw
// because Encode has to see a "[~]" before formatting replaces it.
struct RegistryRow
{
    HKEY root = nullptr;
    std::u16string key;
    std::u16string name;
    std::u16string rawValue;  // before formatting; "" for a null value
    bool keyOnly = false;     // a row that creates (or marks) the key itself
};

// Root -1 depends on the install's scope: ALLUSERS of 1 or 2 gives HKEY_LOCAL_MACHINE, anything
// else, unset included, HKEY_CURRENT_USER. Other numbers go to RegistryRootKey, and both actions
// test the result for null before they use it.
HKEY RootOf(int root, Session& session)
{
    if (root == -1)
        return session.Property(u"ALLUSERS") == u"1" || session.Property(u"ALLUSERS") == u"2"
                   ? HKEY_LOCAL_MACHINE
                   : HKEY_CURRENT_USER;
    return RegistryRootKey(root);
}

// The text as UTF-16 bytes with its terminator counted, as registry strings are stored: "ab" gives
// 6 bytes, or 8 with the second terminator that ends a multi-string.
std::vector<BYTE> Bytes(std::u16string_view text, bool doubleTerminator = false)
{
    std::u16string data(text);
    data.push_back(u'\0');
    if (doubleTerminator)
        data.push_back(u'\0');
    const auto* begin = reinterpret_cast<const BYTE*>(data.data());
    return {begin, begin + data.size() * sizeof(char16_t)};
}

// The type and bytes of a formatted value as the Registry table writes them: "#x" hexadecimal
// binary, "#%" expandable text, "#" a number, "##" a text starting with '#', "[~]" separating the
// texts of a multi-string; false for a malformed number or binary.
bool Encode(Session& session, const std::u16string& raw, DWORD& type, std::vector<BYTE>& data)
{
    // Tested on the raw text and ahead of the '#' prefixes: formatting turns each "[~]" into a
    // null character, and a list whose first text starts with '#' is still a list.
    if (raw.find(u"[~]") != std::u16string::npos)
    {
        std::u16string formatted = session.Format(raw);
        // Empty texts (from a leading or trailing [~]) are not stored.
        std::u16string joined;
        std::size_t start = 0;
        // Cuts the formatted text at its nulls. "[~]a[~]b" becomes "\0a\0b", whose parts are "",
        // "a" and "b", so joined ends as "a\0b\0". The last part sets start to size + 1, which
        // ends the loop.
        while (start <= formatted.size())
        {
            std::size_t end = formatted.find(u'\0', start);
            if (end == std::u16string::npos)
                end = formatted.size();
            if (end > start)
                joined.append(formatted, start, end - start).push_back(u'\0');
            start = end + 1;
        }
        type = REG_MULTI_SZ;
        // The last text's own null is dropped because Bytes adds two: one ends that text, the
        // other the list. An empty list is stored as two nulls.
        data = Bytes(joined.empty() ? std::u16string() : joined.substr(0, joined.size() - 1), true);
        return true;
    }
    const std::u16string formatted = session.Format(raw);
    // Must come before the other prefixes, or the last '#' branch would take "##5" for a malformed
    // number. One '#' is dropped, so "##5" is stored as the text "#5".
    if (formatted.starts_with(u"##"))
    {
        type = REG_SZ;
        data = Bytes(std::u16string_view(formatted).substr(1));
    }
    else if (formatted.starts_with(u"#x") || formatted.starts_with(u"#X"))
    {
        type = REG_BINARY;
        std::u16string_view hex = std::u16string_view(formatted).substr(2);
        data.clear();
        // With an odd count the first digit is a byte of its own: "#xABC" gives 0A BC. This leaves
        // an even count, so hex[i + 1] below stays in range. A bare "#x" gives a value of no
        // bytes.
        if (hex.size() % 2)
        {
            const int low = numbers::HexDigitValue(hex[0]);
            if (low < 0)
                return false;
            data.push_back(static_cast<BYTE>(low));
            hex.remove_prefix(1);
        }
        for (std::size_t i = 0; i < hex.size(); i += 2)
        {
            const int high = numbers::HexDigitValue(hex[i]), low = numbers::HexDigitValue(hex[i + 1]);
            if (high < 0 || low < 0)
                return false;
            data.push_back(static_cast<BYTE>(high * 16 + low));
        }
    }
    else if (formatted.starts_with(u"#%"))
    {
        type = REG_EXPAND_SZ;
        data = Bytes(std::u16string_view(formatted).substr(2));
    }
    else if (formatted.starts_with(u"#"))
    {
        const std::string digits = ToUtf8(std::u16string_view(formatted).substr(1));
        char* end = nullptr;
        const long long number = std::strtoll(digits.c_str(), &end, 10);
        // The empty test is needed for a bare "#": strtoll would stop at once on the terminator,
        // which looks like a number read to its end.
        if (digits.empty() || *end != '\0')
            return false;
        type = REG_DWORD;
        // Parsed wider than 32 bits and then cut to them, so "#-1" and "#4294967295" both store
        // 0xFFFFFFFF.
        const DWORD value = static_cast<DWORD>(number);
        data.assign(reinterpret_cast<const BYTE*>(&value),
                    reinterpret_cast<const BYTE*>(&value) + sizeof value);
    }
    else
    {
        type = REG_SZ;
        data = Bytes(formatted);
    }
    return true;
}

// Reads the table once for either action and pairs each row with its component. Rows whose
// component `find` does not know are dropped, and without a Registry table the list is empty, so
// the action succeeds with nothing done. The pointers are borrowed from whatever `find` searches,
// which must outlive the list. Fields count from 1 in the order of the SELECT.
std::vector<std::pair<const InstallComponent*, RegistryRow>> RegistryRows(
    Session& session, const std::function<const InstallComponent*(std::u16string_view)>& find)
{
    std::vector<std::pair<const InstallComponent*, RegistryRow>> rows;
    if (!TableExists(session.GetDatabase(), u"Registry"))
        return rows;
    for (const auto& row : QueryRows(session.GetDatabase(),
                                     u"SELECT `Root`, `Key`, `Name`, `Value`, `Component_` FROM `Registry`"))
    {
        const InstallComponent* component = find(row->fields[5].Text());
        if (!component)
            continue;
        RegistryRow entry;
        entry.root = RootOf(row->fields[1].integer, session);
        entry.key = session.Format(row->fields[2].Text());
        entry.name = session.Format(row->fields[3].Text());
        entry.rawValue = row->fields[4].Text();
        // The markers count only without a value: a row named "-" that has one is an ordinary
        // value. An empty value under any other name is no marker either; Encode stores it as an
        // empty REG_SZ.
        entry.keyOnly = entry.rawValue.empty() && (entry.name.empty() || entry.name == u"+" ||
                                                   entry.name == u"-" || entry.name == u"*");
        rows.emplace_back(component, std::move(entry));
    }
    return rows;
}

}  // namespace

// Goes through the rows in query order and stops at the first failure. A row of an installing
// component without a usable root or key fails the action, while RemoveRegistryValues passes over
// such a row.
UINT InstallExecution::WriteRegistryValues()
{
    const auto rows = RegistryRows(m_session, [this](std::u16string_view key) { return FindComponent(key); });
    for (const auto& [component, row] : rows)
    {
        if (!component->installing)
            continue;
        if (!row.root || row.key.empty())
            return Fail(1406, row.key);
        LONG rc = ERROR_SUCCESS;
        if (row.keyOnly)
        {
            // "-" only asks for the key's deletion when the component is removed, so nothing is
            // created for it here. An empty name, "+" and "*" create the key.
            if (row.name != u"-")
                rc = m_script.CreateKey(row.root, row.key);
        }
        else
        {
            DWORD type = REG_SZ;
            std::vector<BYTE> data;
            if (!Encode(m_session, row.rawValue, type, data))
                return Fail(1406, row.key + u"\\" + row.name);
            rc = m_script.SetValue(row.root, row.key, row.name, type, data);
        }
        if (rc != ERROR_SUCCESS)
            return Fail(1406, row.key);
        // A multi-string shows its parts separated as written ("[~]"), not cut at the first.
        std::u16string shown = m_session.Format(row.rawValue);
        // Each null grows into three characters, so the search goes on at + 3: "a\0b" is shown as
        // "a[~]b".
        for (std::size_t at = shown.find(u'\0'); at != std::u16string::npos; at = shown.find(u'\0', at + 3))
            shown.replace(at, 1, u"[~]");
        if (!Step({row.key, row.name, shown}, 1))
            return ERROR_INSTALL_USEREXIT;
    }
    return ERROR_SUCCESS;
}

// Undoes the rows of components being removed, except those another product still shares. After
// each row the key is tried for emptiness, then its parents: for "Software\A\B" that is the key
// itself, then "Software\A", but not "Software", which has no backslash left. The first key that
// cannot be deleted ends the climb.
UINT InstallExecution::RemoveRegistryValues()
{
    const auto rows = RegistryRows(m_session, [this](std::u16string_view key) { return FindComponent(key); });
    for (const auto& [component, row] : rows)
    {
        if (!component->removing || component->sharedElsewhere || !row.root || row.key.empty())
            continue;
        LONG rc = ERROR_SUCCESS;
        // "-" and "*" delete the key whatever it still holds. "+" and an empty name delete nothing
        // here; their key goes only through the empty-key loop below.
        if (row.keyOnly && (row.name == u"-" || row.name == u"*"))
            rc = m_script.DeleteKey(row.root, row.key);
        else if (!row.keyOnly)
            rc = m_script.DeleteValue(row.root, row.key, row.name);
        if (rc != ERROR_SUCCESS)
            return Fail(1403, row.key);
        if (!Step({row.key, row.name}, 1))
            return ERROR_INSTALL_USEREXIT;
        // The key goes when it is left empty, and so do its empty parents below the first level.
        for (std::u16string key = row.key; key.find(u'\\') != std::u16string::npos;
             key.resize(key.rfind(u'\\')))
            if (m_script.DeleteKeyIfEmpty(row.root, key) != ERROR_SUCCESS)
                break;
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
