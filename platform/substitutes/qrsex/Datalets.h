#pragma once
// Datalets: descriptor files (*.datalet, ini text) that describe the engine's file-format plug-ins.
// Registered ones are listed in the machine's ProgramData\Velmora\QRS, installed ones copied into
// its Cache folder. Nothing is ever run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qrsex.h"

namespace qrsex
{

struct DataletDescriptor
{
    std::u16string name, version, description, vendor, extension, file;
    std::vector<std::u16string> extensions;
    int32_t flags = 0;
    int64_t size = 0;
};

// Reads a descriptor's text (UTF-8); raises -1100 when it has no [Datalet] section with a Name.
DataletDescriptor ParseDataletDescriptor(std::string_view text);

zt::qrs::IQrsDataletManager* NewDataletManager();

}  // namespace qrsex
