/*
 * Keeps two caching values in an XML file below a given folder and treats m_path as the sign that
 * they can be used. Open builds the path and loads the file or prepares an empty document; getters
 * read the document in memory, and setters change it and save at once. Work on the document runs
 * through Guarded, which clears m_path on an exception, so later calls do nothing until Open
 * succeeds again.
 */
#include "config/InstallerSettings.h"

#include "toolbox/FileOperations.h"
#include "toolbox/TavoOutput.h"

namespace
{

constexpr const WCHAR* RootName = u"TavoInstallerSettings";
constexpr const WCHAR* CacheElement = u"cacheProductsAtInstall";
constexpr const WCHAR* CachingDefaultsElement = u"cachingDefaultsEnabled";
constexpr const WCHAR* SettingsSteps[] = {u"KLF", u"KLF\\TavoInstaller", u"KLF\\TavoInstaller\\settings.xml"};

}  // namespace

template <class Action>
void InstallerSettings::Guarded(Action action)
{
    if (!IsAvailable())
    {
        return;
    }
    try
    {
        action();
    }
    catch (const TavoToolbox::TavoOutput::PrivateException&)
    {
        m_path.Clear();
    }
    catch (const std::exception&)
    {
        m_path.Clear();
    }
}

// A step that does not exist yet is no link. The test for INVALID_FILE_ATTRIBUTES has to come
// first because that value has all bits set, the reparse bit among them. The base folder itself is
// not checked.
bool InstallerSettings::PathHasLink() const
{
    for (const WCHAR* step : SettingsSteps)
    {
        const DWORD attributes = GetFileAttributesW((m_folder + step).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        {
            return true;
        }
    }
    return false;
}

void InstallerSettings::Open(const WCHAR* folder)
{
    m_path.Clear();
    m_folder.clear();
    if (folder == nullptr || *folder == 0)
    {
        return;
    }
    m_folder = folder;
    if (m_folder.back() != u'\\')
    {
        m_folder.push_back(u'\\');
    }
    try
    {
        // m_path is assigned only once the whole path is built, so an exception here leaves it
        // empty and the object unavailable.
        TavoToolbox::StrictPath path(folder, TavoToolbox::StrictPath::Directory);
        path.Append(SettingsSteps[2], 0);
        m_path = path;
    }
    catch (const TavoToolbox::TavoOutput::PrivateException&)
    {
        return;
    }
    Guarded(
        [this]
        {
            if (PathHasLink())
            {
                m_path.Clear();
            }
            else if (GetFileAttributesW(m_path.GetString()) != INVALID_FILE_ATTRIBUTES)
            {
                m_file.Load(m_path.GetString());
            }
            else
            {
                // No file yet: only the document in memory gets its root name, and the disk stays
                // untouched until something is saved.
                m_file.RootItem().SetName(RootName);
            }
        });
}

DWORD InstallerSettings::GetCacheProductsAtInstall()
{
    DWORD value = DefaultCacheProductsAtInstall;
    Guarded(
        [this, &value]
        {
            TavoToolbox::XmlFileItem item;
            if (m_file.RootItem().FindItem(CacheElement, item))
            {
                item.GetValue(value);
            }
        });
    // Availability is asked again because the read itself may have failed and cleared m_path;
    // whatever value holds then is dropped for the default.
    return IsAvailable() ? value : DefaultCacheProductsAtInstall;
}

bool InstallerSettings::GetCachingDefaultsEnabled()
{
    bool value = false;
    Guarded(
        [this, &value]
        {
            TavoToolbox::XmlFileItem item;
            if (m_file.RootItem().FindItem(CachingDefaultsElement, item))
            {
                item.GetValue(value);
            }
        });
    return IsAvailable() && value;
}

void InstallerSettings::SetCacheProductsAtInstall(DWORD value)
{
    Guarded([this, value] { m_file.RootItem().SetItemValue(CacheElement, value); });
    Save();
}

void InstallerSettings::SetCachingDefaultsEnabled(bool value)
{
    Guarded([this, value] { m_file.RootItem().SetItemValue(CachingDefaultsElement, value); });
    Save();
}

void InstallerSettings::Save()
{
    Guarded(
        [this]
        {
            // A link may have appeared since the file was read.
            if (PathHasLink())
            {
                m_path.Clear();
                return;
            }
            if (GetFileAttributesW(m_path.GetString()) == INVALID_FILE_ATTRIBUTES)
            {
                // GetParentDirectory shortens the path it is called on, so it works on a copy and
                // m_path keeps the file name.
                TavoToolbox::StrictPath folder(m_path);
                folder.GetParentDirectory();
                TavoToolbox::CreateDirectoryRecurse(folder.GetString(), nullptr, nullptr);
                if (PathHasLink())  // made by someone else in between
                {
                    m_path.Clear();
                    return;
                }
            }
            m_file.Save(m_path.GetString(), u"UTF-16");
        });
}
