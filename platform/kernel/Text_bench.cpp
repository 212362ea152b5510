// Throughput of the text paths the system leans on: formatting log lines, converting to and from
// the ANSI code page and UTF-8, and case-insensitive comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "wincrt.h"
#include "windows.h"

namespace
{

// The formatted length goes to DoNotOptimize so that the compiler cannot drop the call. The
// picture mixes wide text (%s), narrow text (%hs), zero-padded hex (1603 prints as 0x00000643) and
// a 64-bit count (%I64u).
void FormatLogLine(benchmark::State& state)
{
    char16_t buffer[256];
    for (auto _ : state)
    {
        const int n = _snwprintf(buffer, 256, u"%s: action %hs returned %u (0x%08X) after %I64u ms",
                                 u"Install", "InstallFiles", 1603u, 1603u, 12345ULL);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(FormatLogLine);

void FormatMessageInserts(benchmark::State& state)
{
    // FORMAT_MESSAGE_ARGUMENT_ARRAY makes FormatMessageW read its last parameter as an array of
    // DWORD_PTR, hence the cast to va_list* below. Element 0 feeds %1 and element 1, 42, feeds
    // %2!d!.
    const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"C:\\Program Files\\Product"), 42};
    char16_t buffer[256];
    for (auto _ : state)
    {
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                       u"The folder '%1' could not be created (%2!d!).", 0, 0, buffer, 256,
                                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(FormatMessageInserts);

void ConvertCodePage(benchmark::State& state)
{
    const UINT codePage = static_cast<UINT>(state.range(0));
    std::u16string text;
    for (int i = 0; i < 1 << 16; ++i)
    {
        // Page 932 gets a kanji, which takes two bytes there; the other pages get the letters a to
        // z in turn.
        text += codePage == 932 ? u'\u65E5' : static_cast<char16_t>(u'a' + i % 26);
    }
    // Both buffers are sized before the timed loop, so no allocation is measured. Four bytes for
    // each UTF-16 unit is more than any of the three pages needs.
    std::string bytes(text.size() * 4, '\0');
    std::u16string back(text.size(), u'\0');
    for (auto _ : state)
    {
        const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                          bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
        const int m =
            MultiByteToWideChar(codePage, 0, bytes.data(), n, back.data(), static_cast<int>(back.size()));
        benchmark::DoNotOptimize(m);
    }
    // Counts the UTF-16 input once for each round trip: 65536 units of 2 bytes, so 131072 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()) * 2);
}
BENCHMARK(ConvertCodePage)->Arg(1252)->Arg(65001)->Arg(932);

void CompareIgnoringCase(benchmark::State& state)
{
    // The strings differ only in case, so each comparison has to run through all 200 characters.
    const std::u16string a(200, u'a');
    const std::u16string b(200, u'A');
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(_wcsicmp(a.c_str(), b.c_str()));
    }
}
BENCHMARK(CompareIgnoringCase);

}  // namespace
