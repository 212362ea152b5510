/*
 * Checks that ReadElfSection refuses damaged copies of a 64-bit test module. The tests load the
 * module's bytes, change or cut them in memory, write them to a temporary folder and expect a null
 * result with ERROR_BAD_EXE_FORMAT. The undamaged module is read as well, so a reader that refused
 * everything would not pass.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "modules/ModulePaths.h"
#include "resources/ElfSection.h"
#include "testdata/ResourceTestUtil.h"
#include "testsupport/TempDir.h"

namespace
{

std::vector<char> ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Damaged module files are refused with 193 and never read out of bounds.
TEST(ResourcesElf, DamagedFilesAreRefused)
{
    const auto module = *winplatform::ModuleHostPath(TestModulePath(u"librestestmodule.so"));
    const std::vector<char> good = ReadFile(module);
    // Copied from the intact bytes, so the lambdas below still have the true offsets when they
    // work on a buffer.
    Elf64_Ehdr header{};
    std::memcpy(&header, good.data(), sizeof header);
    const auto sectionHeader = [&](std::vector<char>& bytes, int index)
    { return reinterpret_cast<Elf64_Shdr*>(bytes.data() + header.e_shoff + index * sizeof(Elf64_Shdr)); };
    // The damages aim at different checks. 40 bytes hold the identification but not the 64-byte
    // header, and an offset of ~0 - 8 would wrap round to a small number if the table size were
    // simply added to it.
    const struct
    {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
    } cases[] = {
        {"truncated header", [](std::vector<char>& b) { b.resize(40); }},
        {"truncated before the section headers",
         [&](std::vector<char>& b) { b.resize(header.e_shoff + 10); }},
        {"section headers far away",
         [](std::vector<char>& b) { reinterpret_cast<Elf64_Ehdr*>(b.data())->e_shoff = ~uint64_t(0) - 8; }},
        {"name table index out of range",
         [](std::vector<char>& b) { reinterpret_cast<Elf64_Ehdr*>(b.data())->e_shstrndx = 0xFFF0; }},
        {"name table past the end",
         [&](std::vector<char>& b) { sectionHeader(b, header.e_shstrndx)->sh_size = ~uint64_t(0); }},
        {"big-endian", [](std::vector<char>& b) { b[EI_DATA] = ELFDATA2MSB; }},
        {"not ELF", [](std::vector<char>& b) { b[1] = 'X'; }},
    };
    testsupport::TempDir dir("elf");
    for (const auto& c : cases)
    {
        // A fresh copy for each case keeps one damage from adding to the next.
        std::vector<char> bytes = good;
        c.damage(bytes);
        const auto file = dir.Path() / "damaged.so";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        DWORD error = 0;
        EXPECT_FALSE(winplatform::ReadElfSection(file, winplatform::kResourceSection, &error)) << c.what;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << c.what;
    }
    DWORD error = 0;
    const auto section = winplatform::ReadElfSection(module, winplatform::kResourceSection, &error);
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->empty());
}

// A section whose data lies past the end is refused too.
TEST(ResourcesElf, SectionDataPastTheEnd)
{
    const auto module = *winplatform::ModuleHostPath(TestModulePath(u"librestestmodule.so"));
    std::vector<char> bytes = ReadFile(module);
    Elf64_Ehdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    auto* sections = reinterpret_cast<Elf64_Shdr*>(bytes.data() + header.e_shoff);
    const char* names = bytes.data() + sections[header.e_shstrndx].sh_offset;
    for (int i = 0; i < header.e_shnum; ++i)
    {
        if (std::strcmp(names + sections[i].sh_name, ".winres") == 0)
        {
            // The headers stay valid, so the section is still found and the refusal has to come
            // from the range check on its data. Adding a size above 4 to this offset would wrap
            // past zero. If no section had the name, the reader would return an empty vector and
            // the test would fail.
            sections[i].sh_offset = ~uint64_t(0) - 4;
        }
    }
    testsupport::TempDir dir("elf");
    std::ofstream(dir.Path() / "far.so", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    DWORD error = 0;
    EXPECT_FALSE(winplatform::ReadElfSection(dir.Path() / "far.so", winplatform::kResourceSection, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

}  // namespace
