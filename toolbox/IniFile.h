#pragma once
// Key-by-key access to an ini file (answer files, the installed-product cache) through the
// system's profile functions, so the system's own ini rules apply. Nothing is cached but the
// file's existence: every lookup asks the file again.
#include <vector>

#include "toolbox/StrictPath.h"

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class IniSection;

class IniFile
{
public:
    // Called with each name of an enumeration in file order; answers false to stop.
    class ForEach_Functor
    {
    public:
        virtual bool operator()(const WCHAR* name) = 0;

    protected:
        ForEach_Functor() = default;
        ForEach_Functor(const ForEach_Functor&) = default;
        ForEach_Functor& operator=(const ForEach_Functor&) = default;
        // Not virtual: functors are never deleted through this base.
        ~ForEach_Functor() = default;
    };

    explicit IniFile(const WCHAR* path);
    explicit IniFile(const StrictPath& path);

    // A new path forgets that the old file was seen.
    void SetPath(const WCHAR* path);
    void SetPath(const StrictPath& path);
    const StrictPath& GetPath() const { return m_path; }

    // Once the file was seen to exist the answer stays true for this path.
    bool Exists();

    // Each section name (section null) or each key of the section; a missing file or section
    // enumerates nothing.
    void ForEach(ForEach_Functor& functor, const WCHAR* section = nullptr) const;

    // Names compare without regard to case; the handle keeps the name as the caller wrote it.
    bool FindSection(const WCHAR* name, IniSection& out);
    // Raises -33 when the file or the section is missing; answers whether `out` was set (a raise
    // that returns, while another error is being reported, leaves it alone).
    bool GetSection(const WCHAR* name, IniSection& out);
    void GetAllSections(std::vector<IniSection>& out);

private:
    StrictPath m_path{0};
    bool m_knownToExist = false;
};

}  // namespace TavoToolbox
