// A 30 MB RTF licence streamed into a rich edit, beside its anchor: the same characters streamed
// in as plain text, which costs the control everything but the RTF reading.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "richedit.h"
#include "windows.h"

namespace
{

// Measures how long the control takes to read a large document through EM_STREAMIN. One paragraph
// is repeated up to this size to make the RTF, which is loaded into a control once and streamed
// out again to get the plain text. Both strings are built on first use and kept, and StreamInto
// evaluates them as arguments, before its timed loop starts.
constexpr size_t kRtfSize = 30u * 1024 * 1024;

struct Source
{
    // Borrowed, so the 30 MB are not copied for an iteration; the string must outlive the stream.
    const std::string* bytes;
    size_t offset = 0;
};

DWORD CALLBACK Read(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read)
{
    auto* source = reinterpret_cast<Source*>(cookie);
    // At the end of the bytes this is 0, and a read of 0 bytes with a return of 0 ends the stream
    // without an error.
    const size_t count = std::min(static_cast<size_t>(size), source->bytes->size() - source->offset);
    std::memcpy(buffer, source->bytes->data() + source->offset, count);
    source->offset += count;
    *read = static_cast<LONG>(count);
    return 0;
}

const std::string& LicenceRtf()
{
    static const std::string rtf = []
    {
        std::string out =
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}"
            "{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1";
        const std::string paragraph =
            "\\pard\\li180\\ri180\\sa120\\b\\fs20 Section\\b0  The licens\\'e9e may use the software "
            "\\u8220?as is\\u8221?, with {\\cf1 no warranty} of any kind, express or implied, for any "
            "purpose.\\tab See {\\i the terms} below.\\par\r\n";
        // Stops one paragraph short of the target, so the closing brace added below still fits
        // within kRtfSize.
        while (out.size() + paragraph.size() < kRtfSize)
        {
            out += paragraph;
        }
        return out + "}";
    }();
    return rtf;
}

DWORD CALLBACK Write(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* written)
{
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer),
                                                   static_cast<size_t>(size));
    *written = size;
    return 0;
}

// The licence's own characters, as the control gives them out as text.
const std::string& LicenceText()
{
    static const std::string text = []
    {
        const HWND edit = CreateWindowExW(0, u"RICHEDIT", u"", ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr,
                                          nullptr, nullptr);
        // Without a raised limit the control would cut the text. A paragraph of 210 RTF bytes
        // shows about 140 characters, so the whole comes to some 21 million, below this limit.
        SendMessageW(edit, EM_EXLIMITTEXT, 0, 30000000);
        Source source{&LicenceRtf()};
        EDITSTREAM in{reinterpret_cast<DWORD_PTR>(&source), 0, Read};
        SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&in));
        std::string out;
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&out), 0, Write};
        SendMessageW(edit, EM_STREAMOUT, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
        DestroyWindow(edit);
        return out;
    }();
    return text;
}

void StreamInto(benchmark::State& state, const std::string& bytes, WPARAM format)
{
    for (auto _ : state)
    {
        // A new control for each pass, so no pass pays for replacing the text of the one before;
        // making and destroying it is part of the measured time.
        const HWND edit = CreateWindowExW(0, u"RICHEDIT", u"", ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr,
                                          nullptr, nullptr);
        SendMessageW(edit, EM_EXLIMITTEXT, 0, 30000000);
        Source source{&bytes};
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, Read};
        const LRESULT read = SendMessageW(edit, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
        benchmark::DoNotOptimize(read);
        state.counters["characters"] = static_cast<double>(read);
        DestroyWindow(edit);
    }
    // Counts the input's own bytes, and the RTF is longer than its text, so compare the two
    // benchmarks by time and not by bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void RtfLicence30MB(benchmark::State& state)
{
    StreamInto(state, LicenceRtf(), SF_RTF);
}

void AnchorSameCharactersAsText(benchmark::State& state)
{
    StreamInto(state, LicenceText(), SF_TEXT);
}

}  // namespace

BENCHMARK(RtfLicence30MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AnchorSameCharactersAsText)->Unit(benchmark::kMillisecond)->Iterations(3);
