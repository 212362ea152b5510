/*
 * Gives each registry test an empty machine in a temporary folder and short helpers for opening,
 * reading and writing keys. The fixture points WINMACHINE at the folder and resets the
 * process-wide store and machine, so the registry calls that follow work on the new one. Helpers
 * pass registry status codes through, except ReadString, which turns a failure into a marker text.
 */
#pragma once
// Test fixture of the registry tests: each test gets a machine of its own, optionally with
// machine.ini settings written before the registry is first opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "registry/RegistryStore.h"
#include "testsupport/TempDir.h"
#include "winreg.h"

namespace registrytest
{

class FreshMachine : public testing::Test
{
protected:
    struct Setting
    {
        const char* section;
        const char* key;
        const char* value;
    };

    FreshMachine() { UseMachine({}); }
    ~FreshMachine() override
    {
        // This body runs before m_dir is destroyed, so the database is closed before its folder
        // goes.
        winplatform::registry::Store::CloseCurrent();
        winplatform::Machine::Reset();
    }

    // Starts over on a new machine with these machine.ini settings, before its registry exists.
    void UseMachine(std::initializer_list<Setting> settings)
    {
        // The open store still belongs to the previous machine; it must be closed before the
        // assignment to m_dir destroys that folder.
        winplatform::registry::Store::CloseCurrent();
        m_dir = std::make_unique<testsupport::TempDir>("registry");
        const std::filesystem::path root = m_dir->Path() / "machine";
        setenv("WINMACHINE", root.c_str(), 1);
        winplatform::Machine::Reset();
        winplatform::Machine::EnsureCreated(root);
        winplatform::Machine machine(root);
        for (const Setting& setting : settings)
        {
            machine.SetSetting(setting.section, setting.key, setting.value);
        }
        winplatform::Machine::Reset();
    }

    std::filesystem::path Root() const { return m_dir->Path() / "machine"; }

private:
    std::unique_ptr<testsupport::TempDir> m_dir;
};

// An HKEY that closes itself.
class Key
{
public:
    Key() = default;
    ~Key() { Close(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Hands out the slot without closing a handle already in it, so call Close before reusing a
    // Key as an output argument.
    HKEY* operator&() { return &m_key; }
    operator HKEY() const { return m_key; }
    void Close()
    {
        if (m_key)
        {
            RegCloseKey(m_key);
            m_key = nullptr;
        }
    }

private:
    HKEY m_key = nullptr;
};

inline std::u16string ReadString(HKEY key, const char16_t* name)
{
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != 0)
    {
        return u"<missing>";
    }
    // The size is in bytes: 6 bytes give 3 units, plus one zero unit so that text stored without a
    // terminator still ends.
    std::u16string text(size / 2 + 1, u'\0');
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

inline LSTATUS SetString(HKEY key, const char16_t* name, std::u16string_view text)
{
    // The count includes the terminator, read from just past the view, so `text` must be
    // null-terminated; "ab" stores 6 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>((text.size() + 1) * 2));
}

inline LSTATUS SetDword(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

}  // namespace registrytest
