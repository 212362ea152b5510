// Code-page conversions. Single-byte code pages become a pair of tables built once from iconv;
// double-byte code pages stream through iconv; UTF-8 is converted here. Characters a code page
// cannot hold become its default character ('?'), as on Windows.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/MachineFacts.h"
#include "kernel/Utf.h"
#include "mbctype.h"
#include "windows.h"

namespace
{

// Selects the conversion path in MultiByteToWideChar and WideCharToMultiByte, what Usable has to
// prepare, and the MaxCharSize of 1, 2 or 4 that GetCPInfoExW reports.
enum class Kind
{
    SingleByte,
    DoubleByte,
    Utf8,
};

// One row of kCodePages. Rows are constants and are handed around by pointer; TableFor works out a
// row's index from its address.
struct CodePageInfo
{
    UINT id;
    const char* iconvName;
    Kind kind;
    const char16_t* name;
    // Two pairs fill the array and leave no room for a zero, as in 932, so readers must also stop
    // at its size.
    BYTE leadRanges[4];  // pairs of first/last lead byte, zero-terminated
    // Stands in for bytes that DecodeIconv cannot convert, and is reported by GetCPInfoExW.
    char16_t unicodeDefault;
};

// Keep the rows in ascending order of id: Find does a binary search, and the static_assert below
// stops the build otherwise.
constexpr CodePageInfo kCodePages[] = {
    {437, "CP437", Kind::SingleByte, u"437   (OEM - United States)", {}, u'?'},
    {737, "CP737", Kind::SingleByte, u"737   (OEM - Greek 437G)", {}, u'?'},
    {775, "CP775", Kind::SingleByte, u"775   (OEM - Baltic)", {}, u'?'},
    {850, "CP850", Kind::SingleByte, u"850   (OEM - Multilingual Latin I)", {}, u'?'},
    {852, "CP852", Kind::SingleByte, u"852   (OEM - Latin II)", {}, u'?'},
    {855, "CP855", Kind::SingleByte, u"855   (OEM - Cyrillic)", {}, u'?'},
    {857, "CP857", Kind::SingleByte, u"857   (OEM - Turkish)", {}, u'?'},
    {860, "CP860", Kind::SingleByte, u"860   (OEM - Portuguese)", {}, u'?'},
    {862, "CP862", Kind::SingleByte, u"862   (OEM - Hebrew)", {}, u'?'},
    {866, "CP866", Kind::SingleByte, u"866   (OEM - Russian)", {}, u'?'},
    {874, "CP874", Kind::SingleByte, u"874   (ANSI/OEM - Thai)", {}, u'?'},
    {932,
     "CP932",
     Kind::DoubleByte,
     u"932   (ANSI/OEM - Japanese Shift-JIS)",
     {0x81, 0x9F, 0xE0, 0xFC},
     0x30FB},
    {936, "CP936", Kind::DoubleByte, u"936   (ANSI/OEM - Simplified Chinese GBK)", {0x81, 0xFE}, u'?'},
    {949, "CP949", Kind::DoubleByte, u"949   (ANSI/OEM - Korean)", {0x81, 0xFE}, u'?'},
    {950, "CP950", Kind::DoubleByte, u"950   (ANSI/OEM - Traditional Chinese Big5)", {0x81, 0xFE}, u'?'},
    {1250, "CP1250", Kind::SingleByte, u"1250  (ANSI - Central Europe)", {}, u'?'},
    {1251, "CP1251", Kind::SingleByte, u"1251  (ANSI - Cyrillic)", {}, u'?'},
    {1252, "CP1252", Kind::SingleByte, u"1252  (ANSI - Latin I)", {}, u'?'},
    {1253, "CP1253", Kind::SingleByte, u"1253  (ANSI - Greek)", {}, u'?'},
    {1254, "CP1254", Kind::SingleByte, u"1254  (ANSI - Turkish)", {}, u'?'},
    {1255, "CP1255", Kind::SingleByte, u"1255  (ANSI - Hebrew)", {}, u'?'},
    {1256, "CP1256", Kind::SingleByte, u"1256  (ANSI - Arabic)", {}, u'?'},
    {1257, "CP1257", Kind::SingleByte, u"1257  (ANSI - Baltic)", {}, u'?'},
    {1258, "CP1258", Kind::SingleByte, u"1258  (ANSI/OEM - Viet Nam)", {}, u'?'},
    {20127, "ASCII", Kind::SingleByte, u"20127 (US-ASCII)", {}, u'?'},
    {28591, "ISO-8859-1", Kind::SingleByte, u"28591 (ISO 8859-1 Latin I)", {}, u'?'},
    {28592, "ISO-8859-2", Kind::SingleByte, u"28592 (ISO 8859-2 Central Europe)", {}, u'?'},
    {28605, "ISO-8859-15", Kind::SingleByte, u"28605 (ISO 8859-15 Latin 9)", {}, u'?'},
    {65001, "UTF-8", Kind::Utf8, u"65001 (UTF-8)", {}, 0xFFFD},
};

// Both directions of one code page. fromUnicode has an entry for each possible UTF-16 unit, so a
// look-up needs no range check. It holds a byte 0..255 or -1 for none, which is why its entries
// are wider than a byte. The 65,536 entries take 128 KiB per page.
struct SingleByteTable
{
    char16_t toUnicode[256];
    std::vector<int16_t> fromUnicode = std::vector<int16_t>(0x10000, -1);
};

// Asks the machine on each call, so a changed code page setting takes effect at once. CP_MACCP is
// passed through unchanged, and Find has no row for it.
UINT Resolve(UINT codePage)
{
    switch (codePage)
    {
        case CP_ACP:
        case CP_THREAD_ACP:
            return winplatform::MachineAnsiCodePage();
        case CP_OEMCP:
            return winplatform::MachineOemCodePage();
        default:
            return codePage;
    }
}

// Runs at compile time. Equal neighbours fail too, so an id cannot be listed twice.
constexpr bool SortedById()
{
    for (std::size_t i = 1; i < std::size(kCodePages); ++i)
    {
        if (kCodePages[i - 1].id >= kCodePages[i].id)
        {
            return false;
        }
    }
    return true;
}
static_assert(SortedById(), "Find searches the code pages by halves");

// Returns a row of kCodePages itself, not a copy, or null for an id that is not listed. A row
// found here may still be one iconv lacks, which Usable decides.
const CodePageInfo* Find(UINT codePage)
{
    const UINT id = Resolve(codePage);
    // Text is mostly converted in one code page after another of the same: the one found last is
    // taken again without a search (the machine's ANSI code page, once changed, misses it).
    static std::atomic<const CodePageInfo*> last{nullptr};
    // Relaxed order is enough: the rows are constants, and threads that race merely replace each
    // other's hint. The comparison of ids rejects a hint for another page.
    if (const CodePageInfo* found = last.load(std::memory_order_relaxed); found && found->id == id)
    {
        return found;
    }
    const auto* const it =
        std::lower_bound(std::begin(kCodePages), std::end(kCodePages), id,
                         [](const CodePageInfo& info, UINT wanted) { return info.id < wanted; });
    // lower_bound gives the first row whose id is not smaller, which need not be a match: 1000
    // lands on the row of 1250.
    if (it == std::end(kCodePages) || it->id != id)
    {
        return nullptr;
    }
    last.store(it, std::memory_order_relaxed);
    return it;
}

// TableFor's first call for a code page: builds its table into `slot`. Out of line, so that a
// look-up of a table built before needs no stack frame.
[[gnu::noinline, gnu::cold]] const SingleByteTable* BuildTable(const CodePageInfo& info,
                                                               std::atomic<const SingleByteTable*>& slot)
{
    // Several threads can find the slot empty at once. The first to take the lock builds the
    // table, and the others then find it in the map.
    static std::mutex lock;
    static auto* const tables = new std::map<UINT, std::unique_ptr<SingleByteTable>>;
    std::lock_guard guard(lock);
    auto it = tables->find(info.id);
    // A null entry counts as found: a page that iconv could not open is remembered, and opening it
    // is not tried again.
    if (it != tables->end())
    {
        return it->second.get();
    }
    std::unique_ptr<SingleByteTable> table;
    const iconv_t cd = iconv_open("UTF-16LE", info.iconvName);
    if (cd != reinterpret_cast<iconv_t>(-1))
    {
        table = std::make_unique<SingleByteTable>();
        for (int b = 0; b < 256; ++b)
        {
            char in = static_cast<char>(b);
            char16_t out[2] = {};
            char* inPtr = &in;
            size_t inLeft = 1;
            char* outPtr = reinterpret_cast<char*>(out);
            size_t outLeft = sizeof out;
            // Puts the converter back into its initial state, so a byte that failed or was
            // incomplete cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A byte counts as mapped if exactly one UTF-16 unit came out, leaving two of the four
            // output bytes free.
            const bool mapped = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
                                outLeft == sizeof out - 2;
            // Bytes the code page leaves undefined map to the same code point, as Windows' tables
            // do (0x81 in 1252 is U+0081); US-ASCII drops the high bit.
            char16_t c = mapped ? out[0] : static_cast<char16_t>(info.id == 20127 ? b & 0x7F : b);
            table->toUnicode[b] = c;
        }
        iconv_close(cd);
        // Descending, so the lowest byte wins for a character two bytes share.
        for (int b = 255; b >= 0; --b)
        {
            table->fromUnicode[table->toUnicode[b]] = static_cast<int16_t>(b);
        }
        // US-ASCII has no byte for U+0080..U+00FF. The directions differ on purpose of the table:
        // 0xC1 with its high bit dropped reads as 'A', but 'A' is written as 0x41, since the lower
        // byte was entered last.
        if (info.id == 20127)
        {
            for (int c = 0x80; c < 0x100; ++c)
            {
                table->fromUnicode[c] = -1;
            }
        }
    }
    // Taken before the move below, which leaves `table` empty. The map owns the table from then
    // on.
    const SingleByteTable* result = table.get();
    tables->emplace(info.id, std::move(table));
    // Pairs with the acquire load in TableFor: a thread that sees the pointer also sees the
    // finished contents of the table.
    slot.store(result, std::memory_order_release);
    return result;
}

// One table per single-byte code page, built on first use; null when iconv lacks the code page.
// Never freed: threads the process does not join may still convert text while it ends.
const SingleByteTable* TableFor(const CodePageInfo& info)
{
    // A table once built is found without the lock: every conversion asks for its page's.
    static std::atomic<const SingleByteTable*> built[std::size(kCodePages)];
    // The index comes from the address, so `info` must be an element of kCodePages; a copy of a
    // row would give a meaningless index.
    std::atomic<const SingleByteTable*>& slot = built[&info - kCodePages];
    if (const SingleByteTable* table = slot.load(std::memory_order_acquire))
    {
        return table;
    }
    return BuildTable(info, slot);
}

// iconv descriptors are not shareable between threads; each thread keeps its own.
iconv_t ThreadIconv(const char* to, const char* from)
{
    // Closes the thread's descriptors when the thread ends. Callers borrow a descriptor and must
    // not close it.
    struct Cache
    {
        std::map<std::string, iconv_t> handles;
        ~Cache()
        {
            for (auto& [key, cd] : handles)
            {
                if (cd != reinterpret_cast<iconv_t>(-1))
                {
                    iconv_close(cd);
                }
            }
        }
    };
    thread_local Cache cache;
    // The direction is part of the key, so decoding and encoding the same code page use two
    // descriptors.
    const std::string key = std::string(to) + '\n' + from;
    auto it = cache.handles.find(key);
    if (it == cache.handles.end())
    {
        // A failed open is stored too, as -1, so an encoding that iconv lacks is asked for once
        // per thread.
        it = cache.handles.emplace(key, iconv_open(to, from)).first;
    }
    if (it->second != reinterpret_cast<iconv_t>(-1))
    {
        // An earlier conversion may have stopped halfway, so the descriptor is reset before it is
        // handed out again.
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    }
    return it->second;
}

// More than a test: it builds the single-byte table or opens the thread's decoder. The conversion
// functions call it first and may then dereference TableFor's result without a check.
bool Usable(const CodePageInfo* info)
{
    if (!info)
    {
        return false;
    }
    switch (info->kind)
    {
        case Kind::Utf8:
            return true;
        case Kind::SingleByte:
            return TableFor(*info) != nullptr;
        case Kind::DoubleByte:
            return ThreadIconv("UTF-16LE", info->iconvName) != reinterpret_cast<iconv_t>(-1);
    }
    return false;
}

// Goes through the pairs until a zero or the end of the array. In 932 the byte 0xA0 lies between
// 0x81..0x9F and 0xE0..0xFC and is no lead byte. Single-byte pages and UTF-8 have no ranges, so
// the answer for them is false.
bool IsLeadByte(const CodePageInfo& info, BYTE b)
{
    for (size_t i = 0; i + 1 < sizeof info.leadRanges && info.leadRanges[i]; i += 2)
    {
        if (b >= info.leadRanges[i] && b <= info.leadRanges[i + 1])
        {
            return true;
        }
    }
    return false;
}

// ---- decoding ----

bool DecodeUtf8(const unsigned char* in, size_t length, bool strict, std::u16string& out)
{
    size_t i = 0;
    while (i < length)
    {
        const unsigned char b = in[i];
        if (b < 0x80)
        {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // Stays 0 for a stray continuation byte (0x80..0xBF) and for 0xF8..0xFF, which makes them
        // invalid below.
        size_t need = 0;
        char32_t c = 0;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0)
        {
            need = 1;
            c = b & 0x1F;
            min = 0x80;
        }
        else if ((b & 0xF0) == 0xE0)
        {
            need = 2;
            c = b & 0x0F;
            min = 0x800;
        }
        else if ((b & 0xF8) == 0xF0)
        {
            need = 3;
            c = b & 0x07;
            min = 0x10000;
        }
        size_t k = 1;
        bool valid = need > 0;
        for (; valid && k <= need; ++k)
        {
            // Stops at the byte that does not continue the sequence and leaves it unread. In E2 82
            // 41 the first two bytes become one U+FFFD and 41 is then decoded as 'A'.
            if (i + k >= length || (in[i + k] & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            c = (c << 6) | (in[i + k] & 0x3F);
        }
        // Here the whole sequence has been read, so k is need + 1. The encoded surrogate ED A0 80
        // therefore becomes a single U+FFFD for its three bytes.
        if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
        {
            valid = false;
        }
        if (!valid)
        {
            if (strict)
            {
                return false;
            }
            // One replacement for the bad lead byte and the continuation bytes read after it.
            out += u'\xFFFD';
            i += k > 1 ? k : 1;
            continue;
        }
        if (c >= 0x10000)
        {
            // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
            // and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
        {
            out += static_cast<char16_t>(c);
        }
        i += need + 1;
    }
    return true;
}

// Converts in chunks of 512 units, with iconv moving inPtr and inLeft along. In strict mode the
// first bad sequence ends the conversion, and the caller drops what `out` holds by then.
bool DecodeIconv(const CodePageInfo& info, const char* in, size_t length, bool strict, std::u16string& out)
{
    const iconv_t cd = ThreadIconv("UTF-16LE", info.iconvName);
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = length;
    while (inLeft)
    {
        char16_t chunk[512];
        char* outPtr = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(chunk, static_cast<size_t>(outPtr - reinterpret_cast<char*>(chunk)) / 2);
        // E2BIG says merely that the chunk is full, and the next round goes on from there. Other
        // errors mean invalid or cut-off input.
        if (r == static_cast<size_t>(-1) && errno != E2BIG)
        {
            if (strict)
            {
                return false;
            }
            out += info.unicodeDefault;
            // A lead byte takes its trail byte along only when that could be a trail byte at all, so
            // text after a stray lead byte survives.
            const bool pair = inLeft >= 2 && IsLeadByte(info, static_cast<BYTE>(inPtr[0])) &&
                              static_cast<BYTE>(inPtr[1]) >= 0x40;
            // When 932 text contains a refused 0x81 followed by a space (0x20), only the 0x81 is
            // skipped and the space is converted in the next round.
            inPtr += pair ? 2 : 1;
            inLeft -= pair ? 2 : 1;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return true;
}

// ---- encoding ----

struct EncodeResult
{
    bool invalid = false;  // a lone surrogate under WC_ERR_INVALID_CHARS
    // Set when the default character was written. A best-fit letter does not count, and EncodeUtf8
    // leaves it false even when it writes U+FFFD.
    bool usedDefault = false;
};

// Joins surrogate pairs before they are encoded. A surrogate without its partner ends the
// conversion in strict mode and becomes U+FFFD otherwise.
EncodeResult EncodeUtf8(const char16_t* in, size_t length, bool strict, std::string& out)
{
    EncodeResult result;
    for (size_t i = 0; i < length; ++i)
    {
        char32_t c = in[i];
        // The length is checked before the next unit is read, so a high surrogate at the very end
        // counts as lone. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the extra ++i
        // steps over the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            if (strict)
            {
                result.invalid = true;
                return result;
            }
            c = 0xFFFD;
        }
        winplatform::AppendUtf8(out, c);
    }
    return result;
}

// Windows' best fit for what a single-byte page lacks: Latin letters with marks lose the marks and
// full-width ASCII becomes ASCII. 0 when there is no fit.
char16_t BestFit(char16_t c)
{
    // U+00C0..U+017F, '?' where no plain letter fits.
    static constexpr char kLatinBase[] =
        "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??aaaaaa?ceeeeiiii?nooooo?ouuuuy?y"
        "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLl"
        "NnNnNn?NnOoOoOo??RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
    // The letters are found by position, so a character too many or too few would shift all that
    // follow. U+00E9 is at index 41, an 'e'.
    static_assert(sizeof kLatinBase - 1 == 0x180 - 0xC0);
    if (c >= 0xC0 && c < 0x180)
    {
        return kLatinBase[c - 0xC0] == '?' ? 0 : static_cast<char16_t>(kLatinBase[c - 0xC0]);
    }
    if (c >= 0xFF01 && c <= 0xFF5E)
    {
        // The full-width forms lie 0xFEE0 above their ASCII counterparts: U+FF21 becomes 0x41,
        // 'A'.
        return static_cast<char16_t>(c - 0xFEE0);
    }
    return 0;
}

// Works on single UTF-16 units, so a surrogate pair, which no single-byte page holds, comes out as
// two default characters.
EncodeResult EncodeSingleByte(const SingleByteTable& table, const char16_t* in, size_t length,
                              const std::string& defaultChar, bool bestFit, std::string& out)
{
    EncodeResult result;
    for (size_t i = 0; i < length; ++i)
    {
        int16_t b = table.fromUnicode[in[i]];
        if (b < 0 && bestFit)
        {
            const char16_t fit = BestFit(in[i]);
            // The fitted letter is looked up in the same table, so the result is a byte of this
            // page or, failing that, the default character.
            b = fit ? table.fromUnicode[fit] : static_cast<int16_t>(-1);
        }
        if (b < 0)
        {
            out += defaultChar;
            result.usedDefault = true;
        }
        else
        {
            out += static_cast<char>(b);
        }
    }
    return result;
}

// Counterpart of DecodeIconv for the other direction. The length arrives in UTF-16 units while
// iconv counts bytes, hence the doubling.
EncodeResult EncodeIconv(const CodePageInfo& info, const char16_t* in, size_t length,
                         const std::string& defaultChar, std::string& out)
{
    EncodeResult result;
    const iconv_t cd = ThreadIconv(info.iconvName, "UTF-16LE");
    char* inPtr = reinterpret_cast<char*>(const_cast<char16_t*>(in));
    size_t inLeft = length * 2;
    while (inLeft)
    {
        char chunk[1024];
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(chunk, static_cast<size_t>(outPtr - chunk));
        if (r == static_cast<size_t>(-1) && errno != E2BIG)
        {
            out += defaultChar;
            result.usedDefault = true;
            // Steps over one UTF-16 unit, so the loop gets past a character the page lacks and
            // comes to an end.
            const size_t skip = inLeft >= 2 ? 2 : inLeft;
            inPtr += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return result;
}

// Copies the converted text under Windows' size rules: a zero size asks for the size; a buffer that
// is too small fails with 122.
template <class C>
int Deliver(const std::basic_string<C>& text, C* out, int outSize)
{
    // 0 is the callers' sign of failure, so an empty result is reported as an error and not as a
    // length.
    if (text.empty())
    {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // The length is returned as an int and must fit one.
    if (text.size() > static_cast<size_t>(INT32_MAX))
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // The size is in units of C and `out` is not touched. A terminator is included if the
    // converted input had one.
    if (outSize == 0)
    {
        return static_cast<int>(text.size());
    }
    if (text.size() > static_cast<size_t>(outSize))
    {
        // The part that fits is still written, without a terminator: five units for a buffer of
        // three store three and return 0.
        std::memcpy(out, text.data(), static_cast<size_t>(outSize) * sizeof(C));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.data(), text.size() * sizeof(C));
    return static_cast<int>(text.size());
}

}  // namespace

UINT WINAPI GetACP()
{
    return winplatform::MachineAnsiCodePage();
}

UINT WINAPI GetOEMCP()
{
    return winplatform::MachineOemCodePage();
}

// A listed code page is valid only if iconv can also convert it, so the first question about a
// single-byte page builds its table.
BOOL WINAPI IsValidCodePage(UINT CodePage)
{
    // The pseudo code pages are not code pages of their own.
    if (CodePage == CP_ACP || CodePage == CP_OEMCP || CodePage == CP_MACCP || CodePage == CP_THREAD_ACP)
    {
        return FALSE;
    }
    return Usable(Find(CodePage)) ? TRUE : FALSE;
}

BOOL WINAPI GetCPInfoExW(UINT CodePage, DWORD, LPCPINFOEXW lpCPInfoEx)
{
    // Find resolves the pseudo code pages, so for CP_ACP the id reported below is that of the real
    // page.
    const CodePageInfo* info = Find(CodePage);
    if (!lpCPInfoEx || !Usable(info))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The zeros end both the name and the list of lead bytes, which the copies below do not
    // terminate themselves.
    std::memset(lpCPInfoEx, 0, sizeof *lpCPInfoEx);
    lpCPInfoEx->MaxCharSize = info->kind == Kind::Utf8 ? 4 : (info->kind == Kind::DoubleByte ? 2 : 1);
    lpCPInfoEx->DefaultChar[0] = '?';
    std::memcpy(lpCPInfoEx->LeadByte, info->leadRanges, sizeof info->leadRanges);
    lpCPInfoEx->UnicodeDefaultChar = info->unicodeDefault;
    lpCPInfoEx->CodePage = info->id;
    for (size_t i = 0; info->name[i] && i + 1 < MAX_PATH; ++i)
    {
        lpCPInfoEx->CodePageName[i] = info->name[i];
    }
    return TRUE;
}

// Takes its values from GetCPInfoExW, so both report the same and accept the same code pages.
BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo)
{
    CPINFOEXW ex;
    if (!lpCPInfo || !GetCPInfoExW(CodePage, 0, &ex))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpCPInfo->MaxCharSize = ex.MaxCharSize;
    std::memcpy(lpCPInfo->DefaultChar, ex.DefaultChar, sizeof ex.DefaultChar);
    std::memcpy(lpCPInfo->LeadByte, ex.LeadByte, sizeof ex.LeadByte);
    return TRUE;
}

// Needs just the row and not a working converter. A known page without lead bytes gives FALSE
// without setting an error.
BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar)
{
    const CodePageInfo* info = Find(CodePage);
    if (!info)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return IsLeadByte(*info, TestChar) ? TRUE : FALSE;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar)
{
    return IsDBCSLeadByteEx(CP_ACP, TestChar);
}

// Checks arguments, code page and flags in that order, which decides the error reported when
// several are wrong. Single-byte pages are then converted straight into the caller's buffer, while
// the other kinds go through a string and Deliver.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar)
{
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr) ||
        static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePageInfo* info = Find(CodePage);
    if (!Usable(info))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The other known flags are accepted without effect; MB_ERR_INVALID_CHARS alone is passed on
    // to the decoders, and it is the one flag UTF-8 allows.
    const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    if ((dwFlags & ~known) || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE)) ||
        (info->kind == Kind::Utf8 && (dwFlags & ~MB_ERR_INVALID_CHARS)))
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is converted and counted as well. With an explicit count no
    // terminator is added.
    const size_t length =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    if (info->kind == Kind::SingleByte)
    {
        // One character per byte: measured or converted in place, with no text in between.
        if (length > static_cast<size_t>(INT32_MAX))
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        if (cchWideChar == 0)
        {
            return static_cast<int>(length);
        }
        const SingleByteTable& table = *TableFor(*info);
        // As in Deliver, a buffer that is too small is filled before the call fails.
        const size_t fits = std::min(length, static_cast<size_t>(cchWideChar));
        for (size_t i = 0; i < fits; ++i)
        {
            // Without the cast, a byte from 0x80 up could be a negative char and index in front of
            // the table.
            lpWideCharStr[i] = table.toUnicode[static_cast<unsigned char>(lpMultiByteStr[i])];
        }
        if (fits < length)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<int>(length);
    }
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    std::u16string text;
    // Enough for UTF-8 without growing: a sequence gives at most as many units as it has bytes,
    // four bytes giving two.
    text.reserve(length);
    bool ok = true;
    switch (info->kind)
    {
        case Kind::Utf8:
            ok = DecodeUtf8(reinterpret_cast<const unsigned char*>(lpMultiByteStr), length, strict, text);
            break;
        case Kind::SingleByte:
            break;  // converted above
        case Kind::DoubleByte:
            ok = DecodeIconv(*info, lpMultiByteStr, length, strict, text);
            break;
    }
    // The text was collected apart from the caller's buffer, which is therefore still unchanged
    // here.
    if (!ok)
    {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return Deliver(text, lpWideCharStr, cchWideChar);
}

// Mirror of MultiByteToWideChar, with the same order of checks. All three kinds build a string
// first, and Deliver applies the size rules to it.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar)
{
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) ||
        static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePageInfo* info = Find(CodePage);
    if (!Usable(info))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD known = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                        WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;
    // WC_ERR_INVALID_CHARS belongs to UTF-8 alone, and UTF-8 in turn accepts no other flag.
    if ((dwFlags & ~known) || (info->kind == Kind::Utf8 && (dwFlags & ~WC_ERR_INVALID_CHARS)) ||
        (info->kind != Kind::Utf8 && (dwFlags & WC_ERR_INVALID_CHARS)))
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // UTF-8 has no default character, so asking for one or for its use is an error even when the
    // text is valid.
    if (info->kind == Kind::Utf8 && (lpDefaultChar || lpUsedDefaultChar))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    // Room for a double-byte character and a terminator. A null or empty lpDefaultChar leaves the
    // '?'.
    char defaultBytes[3] = {'?', 0, 0};
    if (lpDefaultChar && *lpDefaultChar)
    {
        defaultBytes[0] = lpDefaultChar[0];
        // The second byte is read only after a lead byte of this page; otherwise the first byte is
        // the whole default character.
        if (info->kind == Kind::DoubleByte && IsLeadByte(*info, static_cast<BYTE>(lpDefaultChar[0])))
        {
            defaultBytes[1] = lpDefaultChar[1];
        }
    }
    const std::string defaultChar(defaultBytes);
    std::string text;
    // Three bytes per unit are enough for UTF-8, since a surrogate pair takes four bytes for two
    // units.
    text.reserve(length * (info->kind == Kind::SingleByte ? 1 : 3));
    EncodeResult result;
    switch (info->kind)
    {
        case Kind::Utf8:
            result = EncodeUtf8(lpWideCharStr, length, (dwFlags & WC_ERR_INVALID_CHARS) != 0, text);
            break;
        case Kind::SingleByte:
            result = EncodeSingleByte(*TableFor(*info), lpWideCharStr, length, defaultChar,
                                      !(dwFlags & WC_NO_BEST_FIT_CHARS), text);
            break;
        case Kind::DoubleByte:
            result = EncodeIconv(*info, lpWideCharStr, length, defaultChar, text);
            break;
    }
    if (result.invalid)
    {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // Set before Deliver, so the caller gets the answer also when asking for the size or when the
    // buffer is too small.
    if (lpUsedDefaultChar)
    {
        *lpUsedDefaultChar = result.usedDefault ? TRUE : FALSE;
    }
    return Deliver(text, lpMultiByteStr, cbMultiByte);
}

namespace
{

std::atomic<int> g_multibyteCodePage{-1};  // -1: not set, the ANSI code page

}  // namespace

// While nothing is set, the answer follows the machine's ANSI code page as it changes.
int _getmbcp()
{
    const int set = g_multibyteCodePage.load();
    return set == -1 ? static_cast<int>(GetACP()) : set;
}

// Stores the number that applies now, so after _MB_CP_ANSI a later change of the ANSI code page is
// not followed. A refused value leaves the setting as it was.
int _setmbcp(int codepage)
{
    int resolved = codepage;
    switch (codepage)
    {
        case _MB_CP_ANSI:
        case _MB_CP_LOCALE:
            resolved = static_cast<int>(GetACP());
            break;
        case _MB_CP_OEM:
            resolved = static_cast<int>(GetOEMCP());
            break;
        case _MB_CP_SBCS:
            // 0 is stored as a value of its own and is distinct from -1, so _getmbcp returns 0 and
            // not the ANSI code page.
            resolved = 0;
            break;
        default:
            // The special values were handled above, so what remains must be a positive number
            // that IsValidCodePage accepts.
            if (codepage <= 0 || !IsValidCodePage(static_cast<UINT>(codepage)))
            {
                errno = EINVAL;
                return -1;
            }
    }
    g_multibyteCodePage.store(resolved);
    return 0;
}
