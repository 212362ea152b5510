/*
 * Creates or opens one key under HKLM and writes every given pair into it, the texts as REG_SZ and
 * then the numbers as REG_DWORD.
 */
#pragma once
// Seeds a key of the machine's HKLM with values, as an earlier install would have left them.
#include <gtest/gtest.h>

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace testsupport
{

inline void WriteRegistryValues(const std::u16string& key,
                                std::initializer_list<std::pair<const WCHAR*, std::u16string>> texts,
                                std::initializer_list<std::pair<const WCHAR*, DWORD>> numbers = {})
{
    HKEY handle = nullptr;
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : texts)
    {
        // REG_SZ data includes its ending null: "ab" is written as (2 + 1) * 2 = 6 bytes.
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    }
    for (const auto& [name, value] : numbers)
    {
        RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(handle);
}

}  // namespace testsupport
