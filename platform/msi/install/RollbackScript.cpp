// Undo notes for files, folders and registry keys and values.
#include "msi/install/RollbackScript.h"

#include <memory>
#include <system_error>

#include "registry/UniqueHkey.h"

namespace winplatform::msi
{
namespace
{

namespace fs = std::filesystem;
using Key = winplatform::UniqueHkey;

struct SavedValue
{
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A key with everything below it.
struct SavedKey
{
    std::vector<SavedValue> values;
    std::vector<std::pair<std::u16string, SavedKey>> subkeys;
};

std::u16string Join(std::u16string_view path, std::u16string_view name)
{
    return path.empty() ? std::u16string(name) : std::u16string(path) + u"\\" + std::u16string(name);
}

LONG Open(HKEY root, std::u16string_view path, REGSAM access, Key& key)
{
    const std::u16string text(path);
    return RegOpenKeyExW(root, text.c_str(), 0, access, key.Out());
}

bool KeyExists(HKEY root, std::u16string_view path)
{
    Key key;
    return Open(root, path, KEY_READ, key) == ERROR_SUCCESS;
}

LONG ReadValue(HKEY key, std::u16string_view name, SavedValue& value)
{
    const std::u16string text(name);
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, text.c_str(), nullptr, &value.type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    value.name = text;
    value.data.resize(size);
    rc = RegQueryValueExW(key, text.c_str(), nullptr, &value.type, value.data.data(), &size);
    value.data.resize(size);
    return rc;
}

LONG ReadKey(HKEY key, SavedKey& saved)
{
    for (DWORD index = 0;; ++index)
    {
        std::u16string name(16384, u'\0');
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            return rc;
        name.resize(length);
        SavedValue value;
        if (const LONG read = ReadValue(key, name, value); read != ERROR_SUCCESS)
            return read;
        saved.values.push_back(std::move(value));
    }
    for (DWORD index = 0;; ++index)
    {
        std::u16string name(256, u'\0');
        DWORD length = static_cast<DWORD>(name.size());
        LONG rc = RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            return rc;
        name.resize(length);
        Key child;
        if ((rc = RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, child.Out())) != ERROR_SUCCESS)
            return rc;
        SavedKey sub;
        if ((rc = ReadKey(child.Get(), sub)) != ERROR_SUCCESS)
            return rc;
        saved.subkeys.emplace_back(std::move(name), std::move(sub));
    }
    return ERROR_SUCCESS;
}

void WriteKey(HKEY root, const std::u16string& path, const SavedKey& saved)
{
    Key key;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const SavedValue& value : saved.values)
        RegSetValueExW(key.Get(), value.name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    for (const auto& [name, sub] : saved.subkeys)
        WriteKey(root, Join(path, name), sub);
}

void DeleteWholeKey(HKEY root, const std::u16string& path)
{
    RegDeleteTreeW(root, path.c_str());
    RegDeleteKeyW(root, path.c_str());
}

}  // namespace

bool MoveFileAcross(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return true;
    if (error != std::errc::cross_device_link)
        return false;
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error))
        return false;
    fs::remove(from, error);
    return true;
}

RollbackScript::RollbackScript(fs::path backupFolder) : m_backupFolder(std::move(backupFolder)) {}

RollbackScript::~RollbackScript()
{
    Rollback();
}

fs::path RollbackScript::ScratchPath()
{
    std::error_code error;
    fs::create_directories(m_backupFolder, error);
    return m_backupFolder / ("backup-" + std::to_string(++m_backups));
}

bool RollbackScript::MoveAside(const fs::path& target, fs::path& backup)
{
    backup = ScratchPath();
    return MoveFileAcross(target, backup);
}

bool RollbackScript::CreateFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    // The topmost missing folder goes at rollback, with everything the install put below it.
    fs::path topmost = folder;
    while (topmost.has_parent_path() && topmost.parent_path() != topmost &&
           !fs::exists(topmost.parent_path(), error))
        topmost = topmost.parent_path();
    if (!fs::create_directories(folder, error) && !fs::is_directory(folder))
        return false;
    m_undo.push_back(
        [topmost]
        {
            std::error_code ignored;
            fs::remove(topmost, ignored);  // empty by now: everything placed below it was undone first
            if (ignored)
                fs::remove_all(topmost, ignored);
        });
    return true;
}

bool RollbackScript::PlaceFile(const fs::path& staged, const fs::path& target)
{
    std::error_code error;
    fs::path backup;
    const bool existed = fs::exists(fs::symlink_status(target, error));
    if (existed && !MoveAside(target, backup))
        return false;
    if (!MoveFileAcross(staged, target))
    {
        if (existed)
            MoveFileAcross(backup, target);
        return false;
    }
    m_undo.push_back(
        [target, backup, existed]
        {
            std::error_code ignored;
            fs::remove(target, ignored);
            if (existed)
                MoveFileAcross(backup, target);
        });
    return true;
}

bool RollbackScript::RemoveFile(const fs::path& target)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target, error)))
        return true;
    fs::path backup;
    if (!MoveAside(target, backup))
        return false;
    m_undo.push_back([target, backup] { MoveFileAcross(backup, target); });
    return true;
}

bool RollbackScript::RemoveEmptyFolder(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error) || !fs::is_empty(folder, error) || error)
        return false;
    if (!fs::remove(folder, error))
        return false;
    m_undo.push_back(
        [folder]
        {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
        });
    return true;
}

LONG RollbackScript::CreateKey(HKEY root, std::u16string_view path)
{
    if (KeyExists(root, path))
        return ERROR_SUCCESS;
    // The topmost missing key goes at rollback, with everything below it.
    std::u16string topmost(path);
    for (std::size_t cut = topmost.rfind(u'\\'); cut != std::u16string::npos; cut = topmost.rfind(u'\\'))
    {
        if (KeyExists(root, std::u16string_view(topmost).substr(0, cut)))
            break;
        topmost.resize(cut);
    }
    Key key;
    const std::u16string text(path);
    const LONG rc =
        RegCreateKeyExW(root, text.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
    if (rc == ERROR_SUCCESS)
        m_undo.push_back([root, topmost] { DeleteWholeKey(root, topmost); });
    return rc;
}

LONG RollbackScript::SetValue(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                              const std::vector<BYTE>& data)
{
    LONG rc = CreateKey(root, path);
    if (rc != ERROR_SUCCESS)
        return rc;
    Key key;
    if ((rc = Open(root, path, KEY_ALL_ACCESS, key)) != ERROR_SUCCESS)
        return rc;
    SavedValue old;
    const bool existed = ReadValue(key.Get(), name, old) == ERROR_SUCCESS;
    const std::u16string valueName(name);
    rc = RegSetValueExW(key.Get(), valueName.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    if (rc != ERROR_SUCCESS)
        return rc;
    m_undo.push_back(
        [root, keyPath = std::u16string(path), valueName, existed, old]
        {
            Key undo;
            if (Open(root, keyPath, KEY_ALL_ACCESS, undo) != ERROR_SUCCESS)
                return;
            if (existed)
                RegSetValueExW(undo.Get(), valueName.c_str(), 0, old.type, old.data.data(),
                               static_cast<DWORD>(old.data.size()));
            else
                RegDeleteValueW(undo.Get(), valueName.c_str());
        });
    return ERROR_SUCCESS;
}

LONG RollbackScript::DeleteValue(HKEY root, std::u16string_view path, std::u16string_view name)
{
    Key key;
    if (Open(root, path, KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    SavedValue old;
    if (ReadValue(key.Get(), name, old) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    const LONG rc = RegDeleteValueW(key.Get(), old.name.c_str());
    if (rc != ERROR_SUCCESS)
        return rc;
    m_undo.push_back(
        [root, keyPath = std::u16string(path), old]
        {
            Key undo;
            if (RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, undo.Out(),
                                nullptr) == ERROR_SUCCESS)
                RegSetValueExW(undo.Get(), old.name.c_str(), 0, old.type, old.data.data(),
                               static_cast<DWORD>(old.data.size()));
        });
    return ERROR_SUCCESS;
}

LONG RollbackScript::DeleteKeyIfEmpty(HKEY root, std::u16string_view path)
{
    Key key;
    if (Open(root, path, KEY_READ, key) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    SavedKey saved;
    if (const LONG rc = ReadKey(key.Get(), saved); rc != ERROR_SUCCESS)
        return rc;
    key.Close();
    if (!saved.values.empty() || !saved.subkeys.empty())
        return ERROR_SUCCESS;
    const std::u16string text(path);
    const LONG rc = RegDeleteKeyW(root, text.c_str());
    if (rc == ERROR_SUCCESS)
        m_undo.push_back([root, text] { WriteKey(root, text, SavedKey()); });
    return rc;
}

LONG RollbackScript::SaveKey(HKEY root, std::u16string_view path)
{
    Key key;
    const std::u16string text(path);
    if (Open(root, path, KEY_READ, key) != ERROR_SUCCESS)
    {
        m_undo.push_back([root, text] { DeleteWholeKey(root, text); });
        return ERROR_SUCCESS;
    }
    auto saved = std::make_shared<SavedKey>();
    if (const LONG rc = ReadKey(key.Get(), *saved); rc != ERROR_SUCCESS)
        return rc;
    m_undo.push_back(
        [root, text, saved]
        {
            DeleteWholeKey(root, text);
            WriteKey(root, text, *saved);
        });
    return ERROR_SUCCESS;
}

LONG RollbackScript::DeleteKey(HKEY root, std::u16string_view path)
{
    if (!KeyExists(root, path))
        return ERROR_SUCCESS;
    if (const LONG rc = SaveKey(root, path); rc != ERROR_SUCCESS)
        return rc;
    DeleteWholeKey(root, std::u16string(path));
    return KeyExists(root, path) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

void RollbackScript::Rollback()
{
    while (!m_undo.empty())
    {
        const auto undo = std::move(m_undo.back());
        m_undo.pop_back();
        undo();
    }
    Commit();
}

void RollbackScript::Commit()
{
    m_undo.clear();
    std::error_code ignored;
    fs::remove_all(m_backupFolder, ignored);
}

}  // namespace winplatform::msi
