// Modules loaded as data (LoadLibraryEx, GetFileVersionInfo) may be any file: reading the ELF
// section headers, the .res image inside, version blocks and dialog templates must take any
// bytes without faulting. Input starting with the ELF magic is a module file; anything else is
// the section's .res image itself.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/PathMapping.h"
#include "resources/DialogTemplate.h"
#include "resources/ElfSection.h"
#include "resources/ResourceDirectory.h"
#include "testsupport/FuzzFiles.h"
#include "winver.h"

namespace
{

// A program's look at a module's version, as it is done: the block GetFileVersionInfoW copies out,
// then VerQueryValueW inside it.
void QueryVersion(const std::filesystem::path& file)
{
    const std::u16string path = winplatform::WindowsPathFor(file);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
    {
        return;
    }
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
    {
        return;
    }
    for (const WCHAR* query :
         {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\ProductVersion"})
    {
        void* value = nullptr;
        UINT length = 0;
        VerQueryValueW(block.data(), query, &value, &length);
    }
}

void ReadDirectory(std::vector<uint8_t> bytes)
{
    const std::shared_ptr<const winplatform::ResourceDirectory> directory =
        winplatform::MakeResourceDirectory(std::move(bytes));
    if (!directory)
    {
        return;
    }
    for (const winplatform::ResourceEntry& entry : directory->entries)
    {
        DWORD error = 0;
        winplatform::FindResourceEntry(*directory, entry.type, entry.name, std::nullopt, &error);
        if (entry.type.IsId() && entry.type.id == 5)  // RT_DIALOG
        {
            winplatform::ParseDialogTemplate(directory->Data(entry), entry.size);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 4 && std::memcmp(data,
                                 "\x7F"
                                 "ELF",
                                 4) == 0)
    {
        const auto file = testsupport::WriteFuzzInput("module.so", data, size);
        DWORD error = 0;
        if (auto section = winplatform::ReadElfSection(file, winplatform::kResourceSection, &error))
        {
            ReadDirectory(std::move(*section));
        }
        QueryVersion(file);
        return 0;
    }
    ReadDirectory(std::vector<uint8_t>(data, data + size));
    return 0;
}
