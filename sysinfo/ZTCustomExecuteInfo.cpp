/*
 * Reads the uninstall commands from the registry into a list that is built on first use and kept
 * until Release. Instance builds the list, Build opens every subkey of JQCustomExecute, and each
 * record copies its values while its key is open. A value that cannot be read leaves the default
 * of its field, and a missing parent key gives an empty list.
 */
#include "sysinfo/ZTCustomExecuteInfo.h"

#include <stdexcept>

#include "toolbox/Registry.h"

using namespace ZTSystemInfoUtil;

namespace
{

// No trailing backslash: the path the uninstaller has always used.
const std::u16string kCustomExecuteKey = std::u16string(kRootKey) + u"JQCustomExecute";
constexpr DWORD kCustomExecuteNameChars = 1000;

std::unique_ptr<ZTCustomExecuteList> g_customExecutes;

// Four bytes of the value whatever its type; the field keeps its default when they cannot be read.
void QueryFourBytes(HKEY key, const WCHAR* name, DWORD& field)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value longer than four bytes makes the call fail; a shorter one succeeds but fails the
    // size check, so a half-filled number is never taken.
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        size == sizeof value)
    {
        field = value;
    }
}

void QueryText(HKEY key, const WCHAR* name, std::u16string& field)
{
    // Read into a local first, so that a failed query cannot disturb the field.
    std::u16string text;
    if (TavoToolbox::RegQueryString(key, name, text) == ERROR_SUCCESS)
    {
        field = text;
    }
}

}  // namespace

ZTCustomExecuteInfo::ZTCustomExecuteInfo(HKEY recordKey)
{
    QueryFourBytes(recordKey, u"Attributes", m_attributes);
    QueryFourBytes(recordKey, u"ConditionEval", m_conditionEval);
    QueryFourBytes(recordKey, u"CustomExecuteType", m_customExecuteType);
    QueryText(recordKey, u"CmdLine", m_cmdLine);
    QueryText(recordKey, u"Condition", m_condition);
    QueryText(recordKey, u"Name", m_name);
    QueryText(recordKey, u"ProductCode", m_productCode);
    QueryText(recordKey, u"SpecialIdentifier", m_specialIdentifier);
}

ZTCustomExecuteList& ZTCustomExecuteList::Instance()
{
    if (!g_customExecutes)
    {
        // The global is set only after Build has finished: if it throws, the next call starts
        // afresh and no half-built list is seen.
        auto list = std::make_unique<ZTCustomExecuteList>();
        list->Build();
        g_customExecutes = std::move(list);
    }
    return *g_customExecutes;
}

void ZTCustomExecuteList::Release()
{
    g_customExecutes.reset();
}

void ZTCustomExecuteList::Build()
{
    RegKey executes;
    if (executes.Open(HKEY_LOCAL_MACHINE, kCustomExecuteKey.c_str()) != ERROR_SUCCESS)
    {
        return;
    }
    std::u16string name;
    for (DWORD index = 0; EnumSubkey(executes.get(), index, name, kCustomExecuteNameChars); ++index)
    {
        RegKey record;
        // A record that cannot be opened is skipped, and the index still moves on to the next.
        if (record.Open(executes.get(), name.c_str()) == ERROR_SUCCESS)
        {
            m_records.push_back(std::make_unique<ZTCustomExecuteInfo>(record.get()));
        }
    }
}

ZTCustomExecuteInfo* ZTCustomExecuteList::GetAt(size_t i) const
{
    if (i >= m_records.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_records[i].get();
}
