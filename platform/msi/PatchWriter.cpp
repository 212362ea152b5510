/*
 * Assembles a patch in memory as a list of top-level streams and storages, then writes it in one
 * go. Each transform file is unpacked into a storage of its own and paired with an empty "#"
 * storage, while the list of both names grows alongside for the summary. Cabinets and the summary
 * stream follow, and the output path is not touched until every transform has been read.
 */
#include "msi/PatchWriter.h"

#include <fstream>
#include <iterator>

#include "kernel/Utf.h"
#include "msi/CompoundFile.h"
#include "msi/PropertySet.h"
#include "msi/StreamNames.h"
#include "msidefs.h"

namespace winplatform::msi
{
namespace
{

// A database or transform without tables: a string pool that holds nothing.
std::vector<CompoundStream> EmptyStringPool()
{
    return {CompoundStream(EncodeTableStreamName(u"_StringPool"), {0, 0, 0, 0}),
            CompoundStream(EncodeTableStreamName(u"_StringData"), {})};
}

}  // namespace

bool WritePatchFile(const std::filesystem::path& out, const std::u16string& patchCode,
                    const std::u16string& targetProductCodes,
                    const std::vector<std::pair<std::u16string, std::filesystem::path>>& transforms,
                    const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& cabinets)
{
    std::vector<CompoundStream> top = EmptyStringPool();
    std::u16string list;
    for (const auto& [name, path] : transforms)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const auto streams = ReadCompoundStreams(bytes);
        // A transform that yields no streams ends the whole patch here, before anything is
        // written.
        if (streams.empty())
        {
            return false;
        }
        CompoundStream storage(name, {});
        storage.storage = true;
        for (const auto& [streamName, data] : streams)
        {
            // Stream names go over just as they were read, without another pass through the
            // encoder; cabinet names below arrive plain and are encoded first.
            storage.children.emplace_back(streamName, data);
        }
        top.push_back(std::move(storage));
        CompoundStream patchSide(u"#" + name, {});
        patchSide.storage = true;
        patchSide.children = EmptyStringPool();
        top.push_back(std::move(patchSide));
        // Transforms A and B give ":A;:#A;:B;:#B": each name has a colon before it, semicolons
        // stand only between entries, and the order is that of the argument.
        list += (list.empty() ? u":" : u";:") + name + u";:#" + name;
    }
    for (const auto& [name, bytes] : cabinets)
    {
        std::u16string stored = EncodeStreamName(name);
        CompoundStream cabinet(std::move(stored), bytes);
        top.push_back(std::move(cabinet));
    }
    // The list must be complete by now, as it is stored here as the last author. Text properties
    // use the third field and numeric ones the fourth.
    top.emplace_back(u"\x05SummaryInformation", PropertySetStream({
                                                    {PID_CODEPAGE, VT_I2, {}, 1252},
                                                    {PID_TITLE, VT_LPSTR, "Patch", 0},
                                                    {PID_TEMPLATE, VT_LPSTR, ToUtf8(targetProductCodes), 0},
                                                    {PID_LASTAUTHOR, VT_LPSTR, ToUtf8(list), 0},
                                                    {PID_REVNUMBER, VT_LPSTR, ToUtf8(patchCode), 0},
                                                    {PID_PAGECOUNT, VT_I4, {}, 200},
                                                    {PID_WORDCOUNT, VT_I4, {}, 1},
                                                }));
    // The class id of a patch: 000C1086-0000-0000-C000-000000000046.
    const std::array<uint8_t, 16> patchClsid = {0x86, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    // The class id goes in as stored bytes, its first field in little-endian order: 000C1086
    // becomes 86 10 0C 00.
    return WriteCompoundFile(out, patchClsid, std::move(top));
}

}  // namespace winplatform::msi
