// machine.ini is edited by hand and by winmachine: parsing any text, checking every key, editing
// one and writing the text back must not fault, and an edit keeps the other lines as they were.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/MachineIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    winplatform::IniText ini(text);
    ini.Problems();
    for (const std::string& section : ini.Sections())
    {
        for (const auto& [key, value] : ini.Entries(section))
        {
            ini.Get(section, key);
            winplatform::IsKnownSetting(section, key);
            winplatform::CheckSetting(section, key, value);
        }
    }
    winplatform::ParseNumber(text);
    winplatform::ParseSerial(text);

    ini.Set("Windows", "BuildNumber", "19045");
    const std::string edited = ini.Text();
    winplatform::IniText reread(edited);
    if (reread.Get("Windows", "BuildNumber") != std::optional<std::string>("19045"))
    {
        std::abort();
    }
    return 0;
}
