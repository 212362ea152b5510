// How this run is set up: log modes, the first page, the title and the cache file.
#include "app/CArdoInstallerApp.h"
#include "app/StartupChecks.h"
#include "app/SystemServices.h"
#include "config/DistributionInfo.h"

// Builds the mask from the second character on and skips the first, so "xew" gives 0x2 | 0x4 =
// 0x6. Letters count in either case and repeats change nothing. Characters without a case of their
// own are passed over, so the '+' and '!' that GetMsiLogAttributes looks for may stand among the
// letters.
DWORD CArdoInstallerApp::GetMsiLogMode()
{
    const std::u16string modes = GetLogModes();
    // With nothing after the first character there is no choice to read, so a fixed mask applies,
    // the same one that '*' and 'v' give together.
    if (modes.size() < 2)
    {
        return 0x1FDF;
    }
    DWORD bits = 0;
    for (size_t i = 1; i < modes.size(); ++i)
    {
        switch (towlower(modes[i]))
        {
            case u'm':
                bits |= 0x1;
                break;
            case u'e':
                bits |= 0x2;
                break;
            case u'w':
                bits |= 0x4;
                break;
            case u'u':
                bits |= 0x8;
                break;
            case u'i':
                bits |= 0x10;
                break;
            case u'o':
                bits |= 0x80;
                break;
            case u'a':
                bits |= 0x100;
                break;
            case u'r':
                bits |= 0x200;
                break;
            case u'p':
                bits |= 0x400;
                break;
            case u'c':
                bits |= 0x800;
                break;
            case u'v':
                bits |= 0x1000;
                break;
            case u'*':
                // This leaves 0x1000 out, so 'v' has to be named as well: "x*" gives 0xFDF and
                // "x*v" gives 0x1FDF. It includes 0x40, which no single letter sets.
                bits |= 0xFDF;
                break;
            default:
                break;
        }
    }
    return bits;
}

// Both marks are searched for in the whole string, first character included, and they add up: with
// '+' and '!' present the result is 3.
DWORD CArdoInstallerApp::GetMsiLogAttributes()
{
    const std::u16string modes = GetLogModes();
    DWORD attributes = 0;
    if (modes.find(u'+') != std::u16string::npos)
    {
        attributes |= 1;
    }
    if (modes.find(u'!') != std::u16string::npos)
    {
        attributes |= 2;
    }
    return attributes;
}

int CArdoInstallerApp::GetFirstEnabledPage()
{
    int page = 0;
    // The step comes before the test, so page 0 is only the starting point for NextPage. The loop
    // has no other way out: NextPage must reach an enabled page sooner or later.
    do
    {
        page = NextPage(page);
    } while (!IsDialogEnabled(page, false, false));
    return page;
}

// Can be called before there is a configuration: a null m_config, a missing distribution or an
// empty title falls back to the application name, and a null name to an empty string.
std::u16string CArdoInstallerApp::GetDistributionTitle() const
{
    if (const CConfigInfo::DistributionInfo* distribution =
            m_config ? m_config->GetDistributionInfo() : nullptr;
        distribution != nullptr && !distribution->GetTitle().empty())
    {
        return distribution->GetTitle();
    }
    return m_pszAppName != nullptr ? m_pszAppName : u"";
}

void CArdoInstallerApp::AddCacheFileElement(const std::u16string& name, CacheFileStore::Attributes attributes,
                                            const WCHAR* text)
{
    m_cacheFile.Add(name, std::move(attributes), text);
}

void CArdoInstallerApp::AddCacheFileElement(
    const WCHAR* name, const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
    const WCHAR* text)
{
    // A null name is stored as an empty one, since a string cannot be built from a null pointer.
    m_cacheFile.Add(name != nullptr ? name : u"",
                    CacheFileStore::Attributes(attributes.begin(), attributes.end()), text);
}

void CArdoInstallerApp::RemoveCacheFileElements(const WCHAR* name, const std::u16string& attribute,
                                                const std::u16string& value)
{
    m_cacheFile.Remove(name, attribute, value);
}

void CArdoInstallerApp::WriteCacheFile()
{
    // Without one of these two switches the gathered elements stay in memory and no file is
    // written.
    if (m_cmdLine.m_bCacheSkipCustomExecutes || m_cmdLine.m_bCacheSkipFeatureInfo)
    {
        m_cacheFile.Write(m_cmdLine.m_strCacheFile.c_str());
    }
}

bool CArdoInstallerApp::CheckVersionNumberLengths()
{
    std::u16string report;
    if (!FindVersionNumberLengthFaults(report))
    {
        return true;
    }
    const std::u16string text =
        u"The installation has detected a version number(s) whose length is a multiple of 8 at the following "
        u"registry keys. Please consult with the TavoInstaller group for more information.\n\n" +
        report;
    // The box comes before the return, so the user has seen the registry keys by the time the
    // caller gets false.
    ShowBox(text, u"Fatal Error!", MB_ICONSTOP);
    return false;
}

bool CArdoInstallerApp::RebootSystem(UINT flags)
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::RebootSystem(flags);
}
