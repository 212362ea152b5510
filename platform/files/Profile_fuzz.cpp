// Profile files (ini files read through GetPrivateProfile*) come from media and from other
// programs: reading any bytes in any encoding, and rewriting the file, must not fault.
#include <cstdint>
#include <string>
#include <vector>

#include "files/PathMapping.h"
#include "testsupport/FuzzFiles.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::u16string file =
        winplatform::WindowsPathFor(testsupport::FuzzInputFolder() / "profile.ini");
    testsupport::WriteFuzzInput("profile.ini", data, size);

    std::vector<WCHAR> names(4096);
    const DWORD length =
        GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), file.c_str());
    std::u16string first;
    std::vector<WCHAR> buffer(4096);
    // A few sections show every path; each call reads the whole file again.
    int sections = 0;
    for (DWORD at = 0; at < length && names[at] && sections++ < 3;)
    {
        const std::u16string section(names.data() + at);
        at += static_cast<DWORD>(section.size()) + 1;
        if (first.empty())
        {
            first = section;
        }
        GetPrivateProfileSectionW(section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                  file.c_str());
        GetPrivateProfileStringW(section.c_str(), nullptr, u"", buffer.data(),
                                 static_cast<DWORD>(buffer.size()), file.c_str());
        if (buffer[0])
        {
            const std::u16string key(buffer.data());
            GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", buffer.data(), 8, file.c_str());
            GetPrivateProfileIntW(section.c_str(), key.c_str(), 7, file.c_str());
        }
    }
    if (!first.empty() && size > 0 && (data[0] & 1))
    {
        WritePrivateProfileStringW(first.c_str(), u"Written", u"value", file.c_str());
        WritePrivateProfileStringW(first.c_str(), nullptr, nullptr, file.c_str());
    }
    return 0;
}
