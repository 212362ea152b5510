/*
 * Holds the records as plain values behind getters, so they stay readable after their registry
 * keys are closed. The list owns the records and hands out bare pointers, which are valid until
 * Release; the next Instance call then reads the registry again.
 */
#pragma once
// Uninstall custom executes: commands the maker's uninstaller runs, recorded under JQCustomExecute.
// Read only; this installer neither writes nor runs them.
#include <memory>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

class ZTCustomExecuteInfo
{
public:
    // Reads the open record key.
    explicit ZTCustomExecuteInfo(HKEY recordKey);

    DWORD GetAttributes() const { return m_attributes; }
    const std::u16string& GetCmdLine() const { return m_cmdLine; }
    const std::u16string& GetCondition() const { return m_condition; }
    DWORD GetConditionEval() const { return m_conditionEval; }
    DWORD GetCustomExecuteType() const { return m_customExecuteType; }
    const std::u16string& GetName() const { return m_name; }
    const std::u16string& GetProductCode() const { return m_productCode; }
    const std::u16string& GetSpecialIdentifier() const { return m_specialIdentifier; }

private:
    DWORD m_attributes = 0;
    std::u16string m_cmdLine;
    std::u16string m_condition;
    // A record without a readable ConditionEval counts as 1, unlike the other numbers, which fall
    // back to 0.
    DWORD m_conditionEval = 1;
    DWORD m_customExecuteType = 0;
    std::u16string m_name;
    std::u16string m_productCode;
    std::u16string m_specialIdentifier;
};

class ZTCustomExecuteList
{
public:
    static ZTCustomExecuteList& Instance();
    static void Release();

    size_t GetSize() const { return m_records.size(); }
    // Throws std::out_of_range for an index at or past GetSize.
    ZTCustomExecuteInfo* GetAt(size_t i) const;

private:
    void Build();

    std::vector<std::unique_ptr<ZTCustomExecuteInfo>> m_records;
};
