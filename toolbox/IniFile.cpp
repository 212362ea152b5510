/*
 * Reads section and key names out of an ini file and hands them one by one to a functor. The
 * section lookups are functors run through that same enumeration, so finding a section reads the
 * name list anew on each call. GetSection adds an existence check and raises on a miss, where
 * FindSection just answers false.
 */
#include "toolbox/IniFile.h"

#include <memory>
#include <new>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/IniForEach.h"
#include "toolbox/IniSection.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

namespace
{

// In characters, not bytes. ForEach keeps a buffer of this size on the stack and goes to the heap
// only for longer lists.
constexpr DWORD kNameListSize = 2048;

// Calls the functor with each name of a double-NUL-terminated list of `length` characters.
void WalkNames(const WCHAR* list, DWORD length, IniFile::ForEach_Functor& functor)
{
    const WCHAR* const end = list + length;
    for (const WCHAR* name = list; name < end && *name != 0;)
    {
        if (!functor(name))
        {
            return;
        }
        while (name < end && *name != 0)
        {
            ++name;
        }
        ++name;
    }
}

}  // namespace

IniFile::IniFile(const WCHAR* path)
{
    SetPath(path);
}

IniFile::IniFile(const StrictPath& path)
{
    SetPath(path);
}

void IniFile::SetPath(const WCHAR* path)
{
    // Cleared before the assignment, so a path refused by a raise does not leave the old file's
    // answer behind.
    m_knownToExist = false;
    m_path.Assign(path, 0);
}

void IniFile::SetPath(const StrictPath& path)
{
    SetPath(path.GetString());
}

bool IniFile::Exists()
{
    if (!m_knownToExist && FileExists(m_path.GetString()))
    {
        m_knownToExist = true;
    }
    return m_knownToExist;
}

void IniFile::ForEach(ForEach_Functor& functor, const WCHAR* section) const
{
    WCHAR stackBuffer[kNameListSize];
    DWORD size = kNameListSize;
    // A null section makes the system list the section names, a null key the keys of the section;
    // both come back as NUL-separated names.
    DWORD length = GetPrivateProfileStringW(section, nullptr, u"", stackBuffer, size, m_path.GetString());
    if (length == 0)
    {
        return;
    }
    std::unique_ptr<WCHAR[]> heapBuffer;
    WCHAR* list = stackBuffer;
    // A cut list comes back as size - 2 characters: read again into twice the room.
    while (length >= size - 2)
    {
        // A list of 6300 characters, for example, is cut at 2046 and at 4094 and fits once the
        // size is 8192.
        size *= 2;
        heapBuffer.reset();
        heapBuffer.reset(new (std::nothrow) WCHAR[size]);
        if (heapBuffer == nullptr)
        {
            RaiseError(ErrorCodes::OutOfMemory, u"malloc returned NULL - out of memory!");
            return;
        }
        list = heapBuffer.get();
        length = GetPrivateProfileStringW(section, nullptr, u"", list, size, m_path.GetString());
        if (length == 0)
        {
            // The first read found names, so an empty answer here is a failure and not an empty
            // list.
            RaiseLastWindowsError(u"GetPrivateProfileString");
            return;
        }
    }
    WalkNames(list, length, functor);
}

bool IniFile::FindSection(const WCHAR* name, IniSection& out)
{
    ForEach_HasSection has(name);
    ForEach(has);
    if (!has.Found())
    {
        return false;
    }
    out = IniSection(this, name);
    return true;
}

bool IniFile::GetSection(const WCHAR* name, IniSection& out)
{
    ErrorTrailEntry trail(9333u, m_path.GetString());
    if (!Exists())
    {
        RaiseError(ErrorCodes::BadData, u"The ini file does not exist.");
        return false;
    }
    if (!FindSection(name, out))
    {
        RaiseError(ErrorCodes::BadData, u"Ini section not defined: [%s]", name);
        return false;
    }
    return true;
}

void IniFile::GetAllSections(std::vector<IniSection>& out)
{
    ForEach_GetAllSections collect(this, out);
    ForEach(collect);
}

}  // namespace TavoToolbox
