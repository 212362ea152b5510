/*
 * Reads string-table resources in blocks of 16, hands out single strings and writes a changed
 * block back to a module file. LoadStringBlock unpacks the resource into separately allocated
 * strings, which GetString and SetString reach by slot, and DeleteStringBlock must release them.
 * The LoadStringFromResource overloads build on each other: the file forms load the module and
 * call the handle forms, and the string form calls the buffer form twice, first for the size.
 * Errors go through the raise functions, and the code after a raise still copes with its
 * returning.
 */
#include "toolbox/StringTable.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/SystemBridge.h"

namespace TavoToolbox
{
namespace
{

constexpr UINT kStringsPerBlock = 16;
// The module is mapped just to read its resources; none of its code runs.
constexpr DWORD kDataFileFlags = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE;

// Null slots are fine here, so a block that was only partly filled can be released the same way.
// The block itself stays allocated.
void FreeStrings(StringBlock* block)
{
    for (WCHAR*& text : block->strings)
    {
        std::free(text);
        text = nullptr;
    }
}

// Frees a module loaded as a data file when the scope ends.
class DataFileModule
{
public:
    explicit DataFileModule(const WCHAR* path) : m_module(LoadLibraryExW(path, nullptr, kDataFileFlags))
    {
        if (m_module == nullptr)
        {
            // Users of this class still test Get() before they go on, so a null handle never
            // reaches the loading code.
            RaiseLastWindowsError(u"LoadLibraryEx");
        }
    }
    ~DataFileModule()
    {
        if (m_module != nullptr)
        {
            FreeLibrary(m_module);
        }
    }
    // Two holders of one handle would free the module twice.
    DataFileModule(const DataFileModule&) = delete;
    DataFileModule& operator=(const DataFileModule&) = delete;
    HMODULE Get() const { return m_module; }

private:
    HMODULE m_module;
};

// Does not stop the caller by itself: each caller tests the block again after this call. A quiet
// load that found nothing ends up here when its null block is passed to GetString.
void CheckBlock(const StringBlock* block, const WCHAR* function)
{
    if (block == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"     Error in %s: pStrBlock should not be NULL", function);
    }
}

// Valid slots are 0 to 15. The false result makes the caller leave before it touches the array.
bool CheckIndex(UINT index)
{
    if (index >= kStringsPerBlock)
    {
        RaiseError(ErrorCodes::BadArgument, u"     String index invalid. Index: %u; Strings per block: %u",
                   index, kStringsPerBlock);
        return false;
    }
    return true;
}

}  // namespace

// Only the primary ids in the table are replaced, so 10 becomes 3082, while 1033 and the unlisted
// 4 come back as they are.
LANGID GetDefaultLanguageId(LANGID language)
{
    static const LANGID kTable[][2] = {{9, 1033},  {12, 1036}, {17, 1041}, {18, 1042}, {7, 1031},
                                       {19, 1043}, {1, 1025},  {6, 1030},  {29, 1053}, {20, 1044},
                                       {10, 3082}, {25, 1049}, {22, 1046}, {16, 1040}};
    for (const auto& row : kTable)
    {
        if (row[0] == language)
        {
            return row[1];
        }
    }
    return language;
}

StringBlock* LoadStringBlock(HMODULE module, DWORD blockName, LANGID language, bool quiet)
{
    // The mapped id is also stored in the block, so a later UpdateStringBlock writes to the same
    // language the block was read from.
    language = GetDefaultLanguageId(language);
    DWORD size = 0;
    const auto* data = static_cast<const uint16_t*>(
        Bridge::FindStringBlockResource(module, static_cast<WORD>(blockName), language, &size));
    if (data == nullptr)
    {
        if (quiet)
        {
            return nullptr;
        }
        RaiseLastWindowsError(u"FindResourceEx");
        return nullptr;
    }
    // Zeroed memory leaves the unfilled slots null, which lets FreeStrings clean up when an
    // allocation fails halfway through the loop.
    auto* block = static_cast<StringBlock*>(std::calloc(1, sizeof(StringBlock)));
    if (block == nullptr)
    {
        if (quiet)
        {
            return nullptr;
        }
        RaiseError(ErrorCodes::OutOfMemory, u"     malloc returned null - out of memory!");
        return nullptr;
    }
    block->name = blockName;
    block->language = language;
    // The resource is a run of 16-bit units: a count, then that many characters without a
    // terminator, for each of the 16 strings.
    const size_t units = size / sizeof(uint16_t);
    size_t at = 0;
    for (UINT i = 0; i < kStringsPerBlock; ++i)
    {
        // A block cut short by its resource size holds empty strings for the rest.
        const size_t count = at < units ? data[at] : 0;
        // Testing `at < units` first keeps the subtraction from wrapping below zero. With 5 units
        // and a first count of 3, min(3, 4) gives 3 characters and `at` moves to 4; the next entry
        // has its count there but no characters left, so it becomes empty.
        const size_t available = at < units ? std::min(count, units - at - 1) : 0;
        auto* text = static_cast<WCHAR*>(std::malloc((available + 1) * sizeof(WCHAR)));
        if (text == nullptr)
        {
            FreeStrings(block);
            std::free(block);
            if (quiet)
            {
                return nullptr;
            }
            RaiseError(ErrorCodes::OutOfMemory, u"     malloc returned null - out of memory!");
            return nullptr;
        }
        if (available > 0)
        {
            std::memcpy(text, data + at + 1, available * sizeof(WCHAR));
        }
        text[available] = 0;
        block->strings[i] = text;
        // Steps by the stated count, not the shortened one. After a cut string `at` is therefore
        // at or past the end, and the remaining slots get empty strings.
        at += 1 + count;
    }
    return block;
}

void DeleteStringBlock(StringBlock* block)
{
    CheckBlock(block, u"TavoToolbox::DeleteStringBlock");
    if (block != nullptr)
    {
        FreeStrings(block);
        std::free(block);
    }
}

void GetString(StringBlock* block, UINT index, WCHAR* buffer, DWORD* size)
{
    CheckBlock(block, u"TavoToolbox::GetString");
    if (block == nullptr || !CheckIndex(index))
    {
        return;
    }
    if (size == nullptr)
    {
        RaiseError(ErrorCodes::BadArgument, u"     pszStrSize cannot be NULL");
        return;
    }
    // A null slot reads as an empty string, which needs a size of 1.
    const WCHAR* text = block->strings[index] != nullptr ? block->strings[index] : u"";
    const auto needed = static_cast<DWORD>(std::char_traits<WCHAR>::length(text) + 1);
    // After a copy `*size` keeps the caller's capacity and is not set to the length. With room for
    // 7, "English" needs 8, so the buffer stays untouched and `*size` becomes 8.
    if (buffer != nullptr && *size >= needed)
    {
        std::memcpy(buffer, text, needed * sizeof(WCHAR));
    }
    else
    {
        *size = needed;
    }
}

void SetString(StringBlock* block, UINT index, const WCHAR* text)
{
    CheckBlock(block, u"TavoToolbox::SetString");
    if (block == nullptr || !CheckIndex(index))
    {
        return;
    }
    const size_t length = text == nullptr ? 0 : std::char_traits<WCHAR>::length(text);
    auto* copy = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
    {
        RaiseError(ErrorCodes::OutOfMemory, u"     malloc returned null - out of memory!");
        return;
    }
    // A null text is stored as an empty string, and memcpy must not be given a null source.
    if (length > 0)
    {
        std::memcpy(copy, text, length * sizeof(WCHAR));
    }
    copy[length] = 0;
    // The old string goes last: `text` may point into it, and a failed allocation leaves the slot
    // as it was.
    std::free(block->strings[index]);
    block->strings[index] = copy;
}

// Writes all 16 strings, not just a changed one, because the resource is replaced as a whole. The
// block must therefore come from a full load, or its neighbours would be lost.
void UpdateStringBlock(const WCHAR* moduleFile, StringBlock* block)
{
    CheckBlock(block, u"TavoToolbox::UpdateStringBlock");
    if (block == nullptr)
    {
        return;
    }
    std::vector<uint16_t> data;
    for (const WCHAR* text : block->strings)
    {
        const size_t length = text == nullptr ? 0 : std::char_traits<WCHAR>::length(text);
        // The count takes the place of a terminator, so an empty or null slot adds a single zero
        // unit.
        data.push_back(static_cast<uint16_t>(length));
        data.insert(data.end(), text, text + length);
    }
    if (!Bridge::UpdateStringBlockResource(moduleFile, static_cast<WORD>(block->name), block->language,
                                           data.data(), static_cast<DWORD>(data.size() * sizeof(uint16_t))))
    {
        RaiseLastWindowsError(u"UpdateResource");
    }
}

void LoadStringFromResource(HMODULE module, UINT id, WCHAR* buffer, DWORD* size, LANGID language, bool quiet,
                            bool* found)
{
    // The two lines are added only when the function is left by an exception.
    ErrorTrailEntry where(u"Error in %s. Module Handle: %u", u"TavoToolbox::LoadStringFromResource",
                          static_cast<unsigned int>(reinterpret_cast<uintptr_t>(module)));
    ErrorTrailEntry what(u"         strId: %u; LangId: %u", id, static_cast<unsigned int>(language));
    if (size == nullptr)
    {
        RaiseError(ErrorCodes::BadArgument, u"     Parameter pszStrSize is NULL");
        return;
    }
    // Blocks are numbered from 1. Id 9909 is in block 9909 / 16 + 1 = 620, at slot 9909 % 16 = 5.
    StringBlock* block = LoadStringBlock(module, id / 16 + 1, language, quiet);
    if (block == nullptr && quiet && found != nullptr)
    {
        *found = false;
        return;
    }
    // GetString can throw, for instance on a null `size` or block, and the block has no owner that
    // would free it on the way out.
    try
    {
        GetString(block, id % 16, buffer, size);
    }
    catch (...)
    {
        if (block != nullptr)
        {
            DeleteStringBlock(block);
        }
        throw;
    }
    if (block != nullptr)
    {
        DeleteStringBlock(block);
    }
    if (quiet && found != nullptr)
    {
        *found = block != nullptr;
    }
}

void LoadStringFromResource(const WCHAR* moduleFile, UINT id, WCHAR* buffer, DWORD* size, LANGID language,
                            bool quiet, bool* found)
{
    ErrorTrailEntry trail(u"Error in %s: Module Path: %s", u"TavoToolbox::LoadStringFromResource",
                          moduleFile);
    // Must outlive the call below, which reads the resource from the mapped module.
    DataFileModule module(moduleFile);
    if (module.Get() != nullptr)
    {
        LoadStringFromResource(module.Get(), id, buffer, size, language, quiet, found);
    }
}

void LoadStringFromResource(HMODULE module, UINT id, std::u16string& out, LANGID language, bool quiet,
                            bool* found)
{
    // A null buffer makes the first call report the length + 1 without copying.
    DWORD size = 0;
    // Starts as true because the buffer form writes the flag only in quiet mode; a load that is
    // not quiet would otherwise look like a missing string.
    bool present = true;
    // Without a found flag a missing block raises, as the buffer form does.
    LoadStringFromResource(module, id, static_cast<WCHAR*>(nullptr), &size, language, quiet,
                           found != nullptr ? &present : nullptr);
    if (found != nullptr)
    {
        *found = present;
    }
    if (!present)
    {
        out.clear();
        return;
    }
    // The size includes the terminator, and the 10 extra units are spare room. For "English" the
    // first call gives 8, the buffer is 18 units, and the resize below cuts it to 7.
    out.assign(size + 10, u'\0');
    DWORD room = size + 10;
    LoadStringFromResource(module, id, out.data(), &room, language, quiet, found);
    out.resize(std::char_traits<WCHAR>::length(out.c_str()));
}

void LoadStringFromResource(const WCHAR* moduleFile, UINT id, std::u16string& out, LANGID language,
                            bool quiet, bool* found)
{
    ErrorTrailEntry trail(u"Error in %s: Module Path: %s", u"TavoToolbox::LoadStringFromResource",
                          moduleFile);
    DataFileModule module(moduleFile);
    if (module.Get() != nullptr)
    {
        LoadStringFromResource(module.Get(), id, out, language, quiet, found);
    }
}

void UpdateResourceString(const WCHAR* moduleFile, UINT id, const WCHAR* newText, LANGID language,
                          bool verify)
{
    ErrorTrailEntry user(9303u, moduleFile);
    ErrorTrailEntry where(u"Error in %s.", u"TavoToolbox::UpdateResourceString");
    // The trail entry is built before the null check, so a null text is replaced by an empty one
    // for %s.
    ErrorTrailEntry what(u"         strId: %u; New String: %s; LangId: %u", id,
                         newText != nullptr ? newText : u"", static_cast<unsigned int>(language));
    if (newText == nullptr)
    {
        RaiseError(ErrorCodes::BadArgument, u"Parameter newString is NULL");
        return;
    }
    // The block holds copies and outlives the module. The inner scope unloads the file before the
    // rewrite, as a file that is still mapped may refuse to be replaced.
    StringBlock* block = nullptr;
    {
        DataFileModule module(moduleFile);
        if (module.Get() == nullptr)
        {
            return;
        }
        block = LoadStringBlock(module.Get(), id / 16 + 1, language, false);
    }
    if (block == nullptr)
    {
        return;
    }
    try
    {
        SetString(block, id % 16, newText);
        const DWORD attributes = GetFileAttributesW(moduleFile);
        // If the attributes cannot be read, the update is tried anyway and reports its own error.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        {
            RaiseError(ErrorCodes::BadData, u"Module is read-only.");
        }
        else
        {
            UpdateStringBlock(moduleFile, block);
        }
    }
    catch (...)
    {
        DeleteStringBlock(block);
        throw;
    }
    DeleteStringBlock(block);
    if (verify)
    {
        std::u16string readBack;
        // Loads the file afresh, so the comparison is with what is stored on disk and not with the
        // block in memory.
        LoadStringFromResource(moduleFile, id, readBack, language, false, nullptr);
        if (readBack != newText)
        {
            RaiseError(
                ErrorCodes::WindowsFunctionFailed,
                u"String did not get written to resource correctly - mismatch! String written was \"%s\" but "
                u"string read back was \"%s\".",
                newText, readBack.c_str());
        }
    }
}

}  // namespace TavoToolbox
