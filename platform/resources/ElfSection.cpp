/*
 * Reads and replaces one named section of a little-endian ELF file, 32-bit or 64-bit. The class
 * byte in the file's identification picks a template instantiation, and both directions then go
 * through ReadLayout, which checks the header, the section table and the name table against the
 * file size before using them. Reading loads those tables and the wanted section's bytes. Writing
 * edits a copy of the whole file in memory, stores it in a temporary file beside the target and
 * renames that over the target.
 */
#include "resources/ElfSection.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "winerror.h"

namespace winplatform
{
namespace
{

// Elf64 and Elf32 let the templates below be written once. The two ELF classes differ in field
// widths and header sizes, so the type chosen must match the class byte of the file.
struct Elf64
{
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
};
struct Elf32
{
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
};

// Reads errno, so it describes the latest failing call. A cause other than a refused permission is
// reported as file not found.
DWORD OpenError()
{
    return errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

// The ELF class of the file (ELFCLASS32 or ELFCLASS64), or 0 when it is no little-endian ELF file.
int ElfClass(const unsigned char* ident, size_t size)
{
    // The size test comes first, so a file shorter than the identification is refused before its
    // bytes are compared.
    if (size < EI_NIDENT || std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB)
    {
        return 0;
    }
    return ident[EI_CLASS] == ELFCLASS32 || ident[EI_CLASS] == ELFCLASS64 ? ident[EI_CLASS] : 0;
}

// Whether [offset, offset + size) lies inside the file; written so that no sum can wrap.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    // For a 100-byte file, offset 90 with size 20 fails because 20 exceeds 100 - 90 = 10. The
    // first test must stay first: it keeps the unsigned subtraction from going below zero.
    return offset <= fileSize && size <= fileSize - offset;
}

template <class Elf>
struct Layout
{
    typename Elf::Ehdr header{};
    std::vector<typename Elf::Shdr> sections;
    std::vector<char> names;  // the section-name string table
    int index = -1;           // of the named section, -1 when absent
};

template <class Elf>
bool ReadLayout(std::istream& in, uint64_t fileSize, std::string_view name, Layout<Elf>& layout)
{
    auto& h = layout.header;
    // A file without section headers is refused here too, since name table index 0 is not below a
    // count of 0. The 16-bit count is widened before the multiplication, so the product cannot
    // overflow.
    if (!in.seekg(0).read(reinterpret_cast<char*>(&h), sizeof h) ||
        h.e_shentsize != sizeof(typename Elf::Shdr) ||
        !Inside(h.e_shoff, uint64_t(h.e_shnum) * sizeof(typename Elf::Shdr), fileSize) ||
        h.e_shstrndx >= h.e_shnum)
    {
        return false;
    }
    layout.sections.resize(h.e_shnum);
    if (!in.seekg(h.e_shoff).read(reinterpret_cast<char*>(layout.sections.data()),
                                  layout.sections.size() * sizeof(typename Elf::Shdr)))
    {
        return false;
    }
    const auto& strtab = layout.sections[h.e_shstrndx];
    if (!Inside(strtab.sh_offset, strtab.sh_size, fileSize))
    {
        return false;
    }
    // The extra byte is zero, so a name in a table that lacks its last terminator still ends
    // inside the buffer.
    layout.names.resize(strtab.sh_size + 1);
    if (!in.seekg(strtab.sh_offset).read(layout.names.data(), strtab.sh_size))
    {
        return false;
    }
    for (size_t i = 0; i < layout.sections.size(); ++i)
    {
        const auto offset = layout.sections[i].sh_name;
        // A section whose name offset lies outside the table is passed over without failing the
        // file. The first section with the name wins.
        if (offset < strtab.sh_size && name == std::string_view(layout.names.data() + offset))
        {
            layout.index = static_cast<int>(i);
            break;
        }
    }
    // An absent section is still a success, with index -1, so callers can tell it from a damaged
    // file.
    return true;
}

template <class Elf>
std::optional<std::vector<uint8_t>> ReadSection(std::istream& in, uint64_t fileSize, std::string_view name,
                                                DWORD* error)
{
    Layout<Elf> layout;
    if (!ReadLayout(in, fileSize, name, layout))
    {
        *error = ERROR_BAD_EXE_FORMAT;
        return std::nullopt;
    }
    // A SHT_NOBITS section takes no space in the file, so its offset and size must not be used to
    // read bytes.
    if (layout.index < 0 || layout.sections[layout.index].sh_type == SHT_NOBITS)
    {
        return std::vector<uint8_t>();
    }
    const auto& section = layout.sections[layout.index];
    // ReadLayout checks the tables but not the range of the named section, so that happens here,
    // before its size is used for an allocation.
    if (!Inside(section.sh_offset, section.sh_size, fileSize))
    {
        *error = ERROR_BAD_EXE_FORMAT;
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(section.sh_size);
    if (!in.seekg(section.sh_offset).read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
    {
        *error = ERROR_READ_FAULT;
        return std::nullopt;
    }
    return bytes;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    // With alignment 8, 13 becomes 20 / 8 * 8 = 16, and 16 stays 16. The alignment must not be
    // zero.
    return (value + alignment - 1) / alignment * alignment;
}

template <class T>
void Put(std::vector<uint8_t>& image, uint64_t offset, const T* data, size_t count)
{
    // The image grows when needed but does not shrink, and a gap before the offset is filled with
    // zeros.
    if (image.size() < offset + count * sizeof(T))
    {
        image.resize(offset + count * sizeof(T));
    }
    std::memcpy(image.data() + offset, data, count * sizeof(T));
}

// Rewrites the image in memory. Data that grows goes to the end of the file, so nothing that the
// loader maps ever moves; a new section also moves the name table and the section headers there.
template <class Elf>
bool RewriteSection(std::vector<uint8_t>& image, std::string_view name, const std::vector<uint8_t>& bytes)
{
    // The stream reads a copy, and the layout is a copy as well, so the image can be changed below
    // while the old values are still at hand.
    std::string text(reinterpret_cast<const char*>(image.data()), image.size());
    std::istringstream in(text);
    Layout<Elf> layout;
    if (!ReadLayout(in, image.size(), name, layout))
    {
        return false;
    }
    auto& h = layout.header;
    if (layout.index < 0)
    {
        typename Elf::Shdr added{};
        added.sh_type = SHT_PROGBITS;
        added.sh_addralign = 4;
        // This reference becomes invalid at the push_back below, so the changes to the name table
        // have to come before it.
        auto& strtab = layout.sections[h.e_shstrndx];
        // The new name starts where the old table ended. For a table of 50 bytes, sh_name is 50,
        // and the resize to 50 drops the zero ReadLayout added, so that ".winres" really lands at
        // 50 and the table grows to 58.
        added.sh_name = static_cast<decltype(added.sh_name)>(strtab.sh_size);
        layout.names.resize(strtab.sh_size);
        layout.names.insert(layout.names.end(), name.begin(), name.end());
        layout.names.push_back('\0');
        strtab.sh_offset = AlignUp(image.size(), 8);
        strtab.sh_size = layout.names.size();
        Put(image, strtab.sh_offset, layout.names.data(), layout.names.size());
        layout.sections.push_back(added);
        layout.index = static_cast<int>(layout.sections.size() - 1);
        h.e_shnum = static_cast<decltype(h.e_shnum)>(layout.sections.size());
        h.e_shoff = AlignUp(image.size(), 8);
        // Room for the header table now, so the section data below lands after it.
        image.resize(h.e_shoff + layout.sections.size() * sizeof(typename Elf::Shdr));
    }
    auto& section = layout.sections[layout.index];
    // Data that fits stays at its old offset: 60 bytes put into a 100-byte section leave 40 old
    // bytes behind them, outside the new size.
    if (section.sh_type == SHT_NOBITS || bytes.size() > section.sh_size)
    {
        section.sh_type = SHT_PROGBITS;
        section.sh_offset = AlignUp(image.size(), 8);
    }
    section.sh_size = bytes.size();
    Put(image, section.sh_offset, bytes.data(), bytes.size());
    // The table and the file header were changed in the layout copy, so both must be written back
    // for the image to show the new offsets and sizes.
    Put(image, h.e_shoff, layout.sections.data(), layout.sections.size());
    Put(image, 0, &h, 1);
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadElfSection(const std::filesystem::path& file, std::string_view name,
                                                   DWORD* error)
{
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (!in || ec)
    {
        *error = OpenError();
        return std::nullopt;
    }
    unsigned char ident[EI_NIDENT] = {};
    in.read(reinterpret_cast<char*>(ident), sizeof ident);
    // gcount is the number of bytes really read, so a file that ends early reaches ElfClass with
    // its short size and is refused there.
    switch (ElfClass(ident, static_cast<size_t>(in.gcount())))
    {
        case ELFCLASS64:
            return ReadSection<Elf64>(in, size, name, error);
        case ELFCLASS32:
            return ReadSection<Elf32>(in, size, name, error);
        default:
            *error = ERROR_BAD_EXE_FORMAT;
            return std::nullopt;
    }
}

bool WriteElfSection(const std::filesystem::path& file, std::string_view name,
                     const std::vector<uint8_t>& bytes, DWORD* error)
{
    // The inner scope closes the input before the file is replaced.
    std::vector<uint8_t> image;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
        {
            *error = OpenError();
            return false;
        }
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool rewritten = false;
    switch (ElfClass(image.data(), image.size()))
    {
        case ELFCLASS64:
            rewritten = RewriteSection<Elf64>(image, name, bytes);
            break;
        case ELFCLASS32:
            rewritten = RewriteSection<Elf32>(image, name, bytes);
            break;
        default:
            break;
    }
    if (!rewritten)
    {
        *error = ERROR_BAD_EXE_FORMAT;
        return false;
    }
    // The replacement is a new file, so the target's permission bits are fetched here and put on
    // it before the rename.
    struct stat info
    {
    };
    ::stat(file.c_str(), &info);
    // The temporary file lies in the target's own folder, which keeps the rename within one file
    // system: "a.so" is written as "a.so.rsrc-update".
    const std::filesystem::path temporary = file.string() + ".rsrc-update";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The flush is part of the test because buffered bytes may fail to reach the disk only
        // then, and the destructor would not report it.
        if (!out || !out.write(reinterpret_cast<const char*>(image.data()), image.size()) || !out.flush())
        {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            *error = out ? ERROR_WRITE_FAULT : OpenError();
            return false;
        }
    }
    ::chmod(temporary.c_str(), info.st_mode & 07777);
    std::error_code ec;
    // The target keeps its old content up to this point, so a failure earlier or here leaves it as
    // it was.
    std::filesystem::rename(temporary, file, ec);
    if (ec)
    {
        std::filesystem::remove(temporary, ec);
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

}  // namespace winplatform
