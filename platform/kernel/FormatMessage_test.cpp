/*
 * Exercises the message formatter end to end, mostly through its wide entry point and once through
 * the narrow one. Small variadic helpers start a va_list and hand on its address, while other
 * tests pass an array of pointer-sized values cast to the same parameter type. Successful calls
 * are checked by building a string from the buffer and the returned length, failures by a zero
 * return, often with the last error. The module lookup is process-wide state, so the test that
 * registers one also clears it again.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/ModuleMessages.h"
#include "windows.h"

namespace
{

// Makes line breaks visible in failure output. Other characters are cut to one byte, so it suits
// only ASCII expectations.
std::string Printable(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out += c == u'\r'   ? std::string("\\r")
               : c == u'\n' ? std::string("\\n")
                            : std::string(1, static_cast<char>(c));
    }
    return out;
}

// FormatMessageW from a string with a va_list, as callers' helpers do.
DWORD FromString(std::u16string& out, DWORD flags, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    char16_t buffer[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, format, 0, 0, buffer, 512, &args);
    va_end(args);
    // The returned length excludes the terminator, and it is 0 on failure, so a failed call leaves
    // `out` empty.
    out.assign(buffer, n);
    return n;
}

// The shape of callers' helpers that receive a va_list as a parameter and pass its address on.
DWORD ForwardVaList(char16_t* buffer, DWORD size, const char16_t* format, va_list args)
{
    // `&args` is the address of this function's own parameter, not of the list that Forward
    // started. The formatter walks a va_copy of it, so Forward can still end its list normally.
    return FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buffer, size, &args);
}

DWORD Forward(char16_t* buffer, DWORD size, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const DWORD n = ForwardVaList(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST(KernelFormatMessage, VaListReceivedAsAParameter)
{
    char16_t buffer[64];
    const DWORD n = Forward(buffer, 64, u"%1 #%2!u!", u"item", 3u);
    EXPECT_EQ(std::u16string(buffer, n), u"item #3");
}

TEST(KernelFormatMessage, InsertsFromAVaList)
{
    // Every row receives the same two arguments, "alpha" and 42, whether or not it uses both.
    // Repeated inserts reread the same value: 42 padded to five places gives "   42", and as
    // left-aligned hex in four places "2a  ".
    const struct
    {
        const char16_t* format;
        std::u16string expected;
    } rows[] = {
        {u"%1 and %2!d!", u"alpha and 42"},
        {u"%2!d! before %1", u"42 before alpha"},
        {u"%1!s!|%2!5d!|%2!-4x!|", u"alpha|   42|2a  |"},
        {u"100%% sure%.%!", u"100% sure.!"},
        {u"line%nnext%rcr%ttab", u"line\r\nnext\rcr\ttab"},
        {u"stop here%0 never shown", u"stop here"},
        {u"%1%2!d!", u"alpha42"},
    };
    for (const auto& row : rows)
    {
        std::u16string out;
        FromString(out, 0, row.format, u"alpha", 42);
        EXPECT_EQ(out, row.expected) << Printable(row.expected);
    }
}

TEST(KernelFormatMessage, ArgumentArrayAndWideInserts)
{
    // The highest insert, %11, makes the formatter copy eleven values from here, so the array must
    // hold at least that many even though slots 6 to 10 are never printed. %11 picks the last one,
    // 7.
    const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"one"),
                              2,
                              reinterpret_cast<DWORD_PTR>("three"),
                              static_cast<DWORD_PTR>(-5),
                              0x123456789ULL,
                              3,
                              3,
                              4,
                              5,
                              6,
                              7};
    char16_t buffer[128];
    // FORMAT_MESSAGE_ARGUMENT_ARRAY is what makes the cast below valid: with it the pointer is
    // read as DWORD_PTR values, without it as a real va_list.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   u"%1 %2!u! %3!hs! %4!d! %5!I64x! %11!d!", 0, 0, buffer, 128,
                                   reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
    EXPECT_EQ(std::u16string(buffer, n), u"one 2 three -5 123456789 7");
    // Two-digit inserts; a third digit is text.
    const DWORD_PTR words[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<DWORD_PTR>(u"ten")};
    // ParseInsert takes at most two digits, so "%100" is insert 10 followed by a literal '0'.
    // Insert 10 reads words[9], hence the nine leading fillers.
    const DWORD m = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%100", 0, 0,
                                   buffer, 128, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(words)));
    EXPECT_EQ(std::u16string(buffer, m), u"ten0");
}

TEST(KernelFormatMessage, AllocateBufferIsFreedWithLocalFree)
{
    LPWSTR text = nullptr;
    // With ALLOCATE_BUFFER the buffer argument carries the address of `text`, and the size is a
    // minimum count of characters. Zero therefore still allocates the whole message plus its
    // terminator.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, n), u"Access is denied.\r\n");
    // LocalSize counts bytes while `n` counts characters without the terminator, hence the + 1 and
    // the sizeof.
    EXPECT_GE(LocalSize(text), (n + 1) * sizeof(WCHAR));
    // LocalFree returns null on success and the handle itself on failure, which is how the two
    // calls are told apart.
    EXPECT_EQ(LocalFree(text), nullptr);
    SetLastError(0);
    EXPECT_EQ(LocalFree(text), text);  // a second free is refused, not a heap corruption
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(KernelFormatMessage, SystemTextsAreWindowsEnglish)
{
    const struct
    {
        DWORD code;
        std::u16string text;
    } rows[] = {
        {2, u"The system cannot find the file specified.\r\n"},
        {3, u"The system cannot find the path specified.\r\n"},
        {5, u"Access is denied.\r\n"},
        {32, u"The process cannot access the file because it is being used by another process.\r\n"},
        {87, u"The parameter is incorrect.\r\n"},
        {122, u"The data area passed to a system call is too small.\r\n"},
        {183, u"Cannot create a file when that file already exists.\r\n"},
        {1223, u"The operation was canceled by the user.\r\n"},
        {1603, u"Fatal error during installation.\r\n"},
        {1618,
         u"Another installation is already in progress. Complete that installation before proceeding with "
         u"this install.\r\n"},
        {0x80070005, u"Access is denied.\r\n"},  // a Win32 code wrapped in an HRESULT
    };
    // These codes only need to have a text ending in a line break; the exact wording is checked
    // for the rows above.
    const DWORD required[] = {2,   3,   5,   13,   15,   32,   64,   80,   87,   122,  123,  145, 183,
                              234, 259, 267, 1008, 1223, 1235, 1300, 1602, 1603, 1605, 1618, 1639};
    for (DWORD code : required)
    {
        const char16_t* text = winplatform::SystemMessageText(code);
        // Must stop the test on null, since the next line measures the string. That line also
        // relies on at least two characters: a shorter text would wrap the subtraction and make
        // substr throw.
        ASSERT_NE(text, nullptr) << code;
        EXPECT_EQ(std::u16string(text).substr(std::char_traits<char16_t>::length(text) - 2), u"\r\n") << code;
    }
    for (const auto& row : rows)
    {
        char16_t buffer[256];
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, row.code,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 256, nullptr);
        EXPECT_EQ(std::u16string(buffer, n), row.text) << row.code;
    }
    // The narrow call takes the same UTF-16 table text and converts it to the ANSI code page
    // before expanding it.
    char narrow[64];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0,
                                   narrow, 64, nullptr);
    EXPECT_EQ(std::string(narrow, n), "Access is denied.\r\n");
}

TEST(KernelFormatMessage, Errors)
{
    // Too small on purpose: "Access is denied." with its line break is 19 characters, so 20 are
    // needed with the terminator.
    char16_t buffer[8];
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0,
                             buffer, 8, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0xDEAD, 0,
                             buffer, 8, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));

    // Inserts without arguments, and a system text with an insert read without IGNORE_INSERTS.
    char16_t big[256];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"needs %1", 0, 0, big, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Text 193 contains %1, so expanding it with no arguments fails; the next call copies the
    // insert through literally.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 193, 0, big, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const DWORD ignored = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                         193, 0, big, 256, nullptr);
    EXPECT_EQ(std::u16string(big, ignored), u"%1 is not a valid Win32 application.\r\n");

    std::u16string out;
    EXPECT_EQ(FromString(out, 0, u"%1!n!", 5), 0u);  // %n inside an insert is refused
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(FromString(out, 0, u"%1!f!", 2.5), 0u);                    // no floating point in inserts
    EXPECT_EQ(FromString(out, 0, u"%1!d", 5), 0u);                       // unterminated format
    EXPECT_EQ(FormatMessageW(0, nullptr, 0, 0, big, 256, nullptr), 0u);  // no source named
}

// Knows only message 7 and ignores module and language. Its return value becomes the last error
// unless the system table is also asked and has the text.
DWORD FakeLookup(HMODULE, DWORD id, DWORD, std::u16string& text)
{
    if (id != 7)
    {
        return ERROR_MR_MID_NOT_FOUND;
    }
    text = u"Module says %1.\r\n";
    return ERROR_SUCCESS;
}

TEST(KernelFormatMessage, ModuleMessagesGoThroughTheRegisteredLookup)
{
    char16_t buffer[64];
    SetLastError(0);
    // Expects that no lookup is registered yet; the resource-type error comes from that null
    // pointer.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 7, 0,
                             buffer, 64, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    winplatform::SetModuleMessageLookup(&FakeLookup);
    const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"hi")};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, 7, 0,
                                   buffer, 64, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
    // The text from the lookup is a template like any other, so its %1 is filled from the array.
    EXPECT_EQ(std::u16string(buffer, n), u"Module says hi.\r\n");
    // Not in the module: the system table answers when asked too.
    const DWORD m = FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5,
        0, buffer, 64, nullptr);
    EXPECT_EQ(std::u16string(buffer, m), u"Access is denied.\r\n");
    // Clears the global so that later tests, or a repeat of this one, start without a lookup.
    winplatform::SetModuleMessageLookup(nullptr);
}

TEST(KernelFormatMessage, MaxWidthDropsRegularLineBreaks)
{
    std::u16string out;
    // Any nonzero width turns a CR LF pair in the template into one space: the CR is dropped and
    // the LF replaced. The break written as %n is an escape and stays.
    FromString(out, FORMAT_MESSAGE_MAX_WIDTH_MASK, u"one\r\ntwo%nthree");
    EXPECT_EQ(out, u"one two\r\nthree");
}

}  // namespace
