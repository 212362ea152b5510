#pragma once
// The installers' standing caching choices on this machine: KLF\TavoInstaller\settings.xml below
// the public application-data folder of the maker's installers (the session's ZTPUBAPPDATADIR).
// The settings never stop an installation: any failure leaves the object unavailable, after which
// the getters give their defaults (3, false) and the setters write nothing.
//
// Users may write to that folder while setup writes it elevated, so a link below it (a folder on
// the way, or the file itself) makes the object unavailable: nothing is read or written through one.
#include "toolbox/StrictPath.h"
#include "toolbox/XmlFile.h"

class InstallerSettings
{
public:
    static constexpr DWORD DefaultCacheProductsAtInstall = 3;

    explicit InstallerSettings(const WCHAR* folder) { Open(folder); }
    InstallerSettings(const InstallerSettings&) = delete;
    InstallerSettings& operator=(const InstallerSettings&) = delete;

    void Open(const WCHAR* folder);
    bool IsAvailable() const { return !m_path.IsEmpty(); }

    DWORD GetCacheProductsAtInstall();
    bool GetCachingDefaultsEnabled();
    void SetCacheProductsAtInstall(DWORD value);
    void SetCachingDefaultsEnabled(bool value);
    void Save();

private:
    // True when a folder below the base on the way to the file, or the file, is a link.
    bool PathHasLink() const;
    template <class Action>
    void Guarded(Action action);

    std::u16string m_folder;
    TavoToolbox::StrictPath m_path;
    TavoToolbox::XmlFile m_file;
};
