// The maker's certificate notice: which properties carry it, its texts, and the trust value that
// remembers the user's answer.
#include "engine/CDistribution.h"
#include "engine/SetupStrings.h"

namespace
{

constexpr const WCHAR* kInstallerKey = u"SOFTWARE\\Velmora\\Common\\Installer";

}  // namespace

// Fills m_certificateInfo on the first call and answers from the stored flag afterwards. Entry 0
// is the trust value's name, 1 the property with the install answer, 2 the property that announced
// the certificate, 3 and 4 notice texts; entry 3 is filled only for another publisher.
bool CDistribution::LoadCertificateInfo()
{
    if (m_certificateLoaded)
    {
        return m_certificateIncluded;
    }
    // Set before the properties are read, so a run without a certificate is remembered too.
    // Properties changed after the first call have no effect.
    m_certificateLoaded = true;
    std::u16string prefix;
    std::u16string includedProperty;
    if (GetProperty(u"ZTCERTIFICATEINCLUDED", prefix))
    {
        // Here the property only has to be found, and its value is replaced by a fixed prefix. In
        // the other branch the value itself is the prefix: "Acme" leads to AlwaysTrustAcme.
        prefix = u"ZT";
        includedProperty = u"ZTCERTIFICATEINCLUDED";
    }
    else
    {
        GetProperty(u"OEMCERTIFICATEINCLUDED", prefix);
        includedProperty = u"OEMCERTIFICATEINCLUDED";
    }
    if (prefix.empty())
    {
        return false;
    }
    m_certificateInfo[0] = u"AlwaysTrust" + prefix;
    m_certificateInfo[2] = includedProperty;
    if (prefix == u"ZT")
    {
        m_certificateInfo[1] = u"ZTINSTALLCERTIFICATE";
        m_certificateInfo[4] = LoadSetupString(199);
        m_certificateTextId = 198;
    }
    else
    {
        std::u16string company;
        if (!GetProperty(u"OEMCOMPANYNAME", company))
        {
            company = prefix;
        }
        m_certificateInfo[1] = u"OEMINSTALLCERTIFICATE";
        m_certificateInfo[3] = FormatSetupString(5017, company);
        m_certificateInfo[4] = FormatSetupString(5016, company);
        m_certificateTextId = 5014;
    }
    m_certificateIncluded = true;
    return true;
}

int CDistribution::GetCertificateTextId()
{
    LoadCertificateInfo();
    return m_certificateTextId;
}

// The text is written only on success; a caller's string survives a false return.
bool CDistribution::GetCertificateInfo(int index, std::u16string& text)
{
    if (!LoadCertificateInfo() || index < 0 || index > 4)
    {
        return false;
    }
    text = m_certificateInfo[index];
    return true;
}

// The text is the output when reading and the input when writing. Failures are silent: a read then
// leaves it empty, a write is dropped.
void CDistribution::AccessTrustSetting(bool read, std::u16string& text)
{
    std::u16string name;
    GetCertificateInfo(0, name);
    HKEY key = nullptr;
    if (read)
    {
        text.clear();
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        {
            return;
        }
        WCHAR value[1024] = {};
        // One unit is held back so that the zeroed buffer stays terminated, since registry strings
        // may be stored without a terminator.
        DWORD size = sizeof(value) - sizeof(WCHAR);
        DWORD type = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
        {
            text.assign(value, wcsnlen(value, size / sizeof(WCHAR)));
        }
        RegCloseKey(key);
        return;
    }
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    {
        return;
    }
    if (text.empty())
    {
        RegDeleteValueW(key, name.c_str());
    }
    else
    {
        // The size is in bytes and includes the terminator: "1" is stored as 4 bytes.
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(key);
}
