// setup.ini and every other ini file the toolbox reads come from the installation media: the
// document library must read any bytes under any option set without faulting. The first byte
// picks the options and the ordering, the rest is the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "toolbox/ini/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    IniDocument* document = ini_create(data[0] & 0x80);
    if (!document)
    {
        return 0;
    }
    ini_set_options(document, data[0] & 0x1F);
    FILE* stream = std::tmpfile();
    std::fwrite(data + 1, 1, size - 1, stream);
    std::rewind(stream);
    if (ini_load_stream(document, stream) == INI_OK)
    {
        const char* name = nullptr;
        for (int s = 1; ini_section_at(document, s, &name) == 1; ++s)
        {
            const std::string section = name;
            const int keys = ini_count_keys(document, section.c_str());
            for (int k = 1; k <= keys; ++k)
            {
                const char* key = nullptr;
                if (ini_key_at(document, section.c_str(), k, &key) != 1)
                {
                    continue;
                }
                const std::string keyText = key;
                const char* value = nullptr;
                ini_raw_value(document, section.c_str(), keyText.c_str(), &value);
            }
        }
        const char* value = nullptr;
        ini_raw_value(document, "Setup", "Product", &value);
    }
    std::fclose(stream);
    ini_free(document);
    return 0;
}
