/*
 * Opens a package as a compound file through libgsf and hands two of its streams to the byte
 * checks SummaryStreamIsSound and StringPoolIsSound. The summary comes first, and the string pool
 * is looked at only when the summary passes. An absent stream passes, while one that cannot be
 * read fails the whole package.
 */
#include "msi/check/PackageStreams.h"

#include <gsf/gsf.h>

#include <span>
#include <string>

#include "msi/StreamNames.h"
#include "msi/check/StringPool.h"
#include "msi/check/SummaryStream.h"
#include "msi/check/Unref.h"

namespace winplatform::msi
{
namespace
{

// A table's stream name as libgsf names children (UTF-8).
std::string TableStreamName(std::u16string_view table)
{
    const std::u16string stored = EncodeTableStreamName(table);
    gchar* name = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(stored.data()),
                                  static_cast<glong>(stored.size()), nullptr, nullptr, nullptr);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

// The stream's bytes, read whole as libmsi reads it; false when it cannot be read.
bool ReadWhole(GsfInput* stream, std::span<const uint8_t>& bytes)
{
    const gsf_off_t size = gsf_input_size(stream);
    if (size < 0)
    {
        return false;
    }
    // An empty stream counts as read, so the byte checks decide what no bytes mean instead of a
    // null pointer being taken for a failed read.
    if (size == 0)
    {
        bytes = {};
        return true;
    }
    // With no buffer given, libgsf returns a pointer into memory the stream owns, so the span is
    // good only while the caller's Unref holds the stream and nothing more is read from it.
    const guint8* data = gsf_input_read(stream, static_cast<size_t>(size), nullptr);
    bytes = {data, data ? static_cast<size_t>(size) : 0};
    return data != nullptr;
}

bool SummaryOfFileIsSound(GsfInfile* file)
{
    Unref<GsfInput> summary{gsf_infile_child_by_name(file, "\005SummaryInformation")};
    if (!summary.object)
    {
        return true;
    }
    // A summary is a few hundred bytes; libmsi's reader takes no more than this either.
    if (gsf_input_size(summary.object) > (gsf_off_t{1} << 24))
    {
        return false;
    }
    std::span<const uint8_t> bytes;
    return ReadWhole(summary.object, bytes) && SummaryStreamIsSound(bytes);
}

bool StringPoolOfFileIsSound(GsfInfile* file)
{
    // Encoded once, on the first call, since the names are the same for every package.
    static const std::string kPool = TableStreamName(u"_StringPool");
    static const std::string kData = TableStreamName(u"_StringData");
    Unref<GsfInput> pool{gsf_infile_child_by_name(file, kPool.c_str())};
    Unref<GsfInput> data{gsf_infile_child_by_name(file, kData.c_str())};
    if (!pool.object || !data.object)
    {
        return true;
    }
    // Only the size of the string data is needed: the pool check compares lengths and offsets and
    // reads none of the text.
    const gsf_off_t dataSize = gsf_input_size(data.object);
    std::span<const uint8_t> bytes;
    return dataSize >= 0 && ReadWhole(pool.object, bytes) &&
           StringPoolIsSound(bytes, static_cast<uint64_t>(dataSize));
}

}  // namespace

bool PackageStreamsAreSound(const char* hostPath)
{
    Unref<GsfInput> input{gsf_input_stdio_new(hostPath, nullptr)};
    if (!input.object)
    {
        return false;
    }
    Unref<GsfInfile> file{gsf_infile_msole_new(input.object, nullptr)};
    return file.object && SummaryOfFileIsSound(file.object) && StringPoolOfFileIsSound(file.object);
}

}  // namespace winplatform::msi
