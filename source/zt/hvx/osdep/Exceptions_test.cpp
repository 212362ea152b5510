/*
 * Checks the exception family from three sides: the mapping of system numbers to codes and texts,
 * the fixed texts and codes, and what survives a throw or a copy. It also checks that a Status
 * filled inside a separately loaded module can be released by this one. That last check needs the
 * factory module to load, and stops early if it does not.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Exceptions.h"
#include "HvxTestSupport.h"
#include "ProcAs.h"
#include "Status.h"
#include "windows.h"

using namespace zt::hvx;
using zt::hvx::osdep::PosixError;
using zt::hvx::osdep::WinError;

namespace
{

// The system's text without its final period and line end.
std::string SystemText(DWORD number)
{
    // Fetches the expected text independently of WinError, and works only for numbers the system
    // has a text for, since the pointer is used unchecked.
    char* text = nullptr;
    FormatMessageA(0x1300, nullptr, number, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = text;
    LocalFree(text);
    // Ends one character before the carriage return, which removes the period as well.
    return s.substr(0, s.find('\r') - 1);
}

TEST(HvxExceptions, WindowsErrorsMapToCodesWithTheSystemText)
{
    // Each number that has its own mapping appears here; 1234 and 183 stand for the rest, which
    // fall to 42.
    struct Case
    {
        uint32_t number;
        int32_t code;
    } cases[] = {
        {0, 0},  {2, 7},    {3, 7},     {15, 7},   {4, 11},    {5, static_cast<int32_t>(0x80070005u)},
        {6, 1},  {87, 1},   {8, 2},     {14, 2},   {11, 23},   {16, 8},
        {19, 8}, {32, 8},   {33, 8},    {20, 37},  {23, -508}, {38, 4},
        {39, 9}, {80, -98}, {1234, 42}, {183, 42},
    };
    for (const Case& c : cases)
    {
        const WinError error(c.number);
        EXPECT_EQ(error.GetErrorCode(), c.code) << c.number;
        EXPECT_EQ(error.GetOSErrorCode(), static_cast<int32_t>(c.number));
    }
    EXPECT_EQ(std::string(WinError(2).what()), SystemText(2));
    EXPECT_EQ(std::string(WinError(2).what()), "The system cannot find the file specified");
    // No system text exists for this number, so the fallback is used instead of an empty message.
    EXPECT_STREQ(WinError(0xDEADBEEF).what(), "Unknown error");

    SetLastError(5);
    // The default constructor reads the thread's last error, so nothing may come between
    // SetLastError and this line.
    const WinError last;
    EXPECT_EQ(last.GetOSErrorCode(), 5);
    // A caller's text is kept as given, with no system lookup, while the code still comes from the
    // number: 9999 is unlisted and gives 42.
    const WinError given(DLLString("library not loaded"), 9999);
    EXPECT_STREQ(given.what(), "library not loaded");
    EXPECT_EQ(given.GetErrorCode(), 42);
}

TEST(HvxExceptions, PosixErrorsAndTheFamilysFixedTexts)
{
    EXPECT_EQ(PosixError(2).GetErrorCode(), 7);
    // Having a run-time text does not imply a mapping: of the errno values only 0 and 2 have codes
    // other than 42.
    EXPECT_EQ(PosixError(13).GetErrorCode(), 42);
    EXPECT_EQ(PosixError(0).GetErrorCode(), 0);
    EXPECT_STREQ(PosixError(13).what(), std::strerror(13));
    errno = ENOENT;
    EXPECT_EQ(PosixError().GetOSErrorCode(), ENOENT);
    EXPECT_STREQ(osdep::OSException().what(), "Unknown error");
    EXPECT_EQ(osdep::OSException().GetErrorCode(), 42);

    struct Case
    {
        // Holding a reference keeps the dynamic type, so the virtual calls reach the overrides.
        // Brace initialization of the array extends the life of each temporary to that of the
        // array.
        const exception::Exception& e;
        const char* text;
        // Unsigned so that codes with the high bit set can be written plainly; the base class's -1
        // becomes 0xFFFFFFFF.
        uint32_t code;
    } cases[] = {
        {exception::Exception(), "unspecified exception", 0xFFFFFFFFu},
        {exception::NotImplemented(), "Not implemented", 0x80004001u},
        {exception::InvalidArgument(), "Invalid argument(s)", 0x8ABC700Fu},
        {exception::NonexistentException(), "The object does not exist", 0x8ABC700Au},
        {exception::OutOfRange(), "Out of range", 0x8ABC7007u},
        {exception::ObjectAlreadyExists(), "Object already exists", 0x8ABC7009u},
        {exception::NotFound(), "Not found", 0x8ABC700Au},
        {exception::UnableToConvert(), "Unable to convert.", 0x8ABC7034u},
        {exception::InvalidOperation(), "Invalid operation", 0x8ABC700Eu},
        {exception::InvalidLocale(), "Invalid locale", 0x8ABC7024u},
        {exception::AccessDenied(DLLWString(u"C:\\x")), "Access denied: C:\\x", 0x8ABC7019u},
        {exception::NotFound2(DLLString("thing")), "Not found: thing", 0x8ABC700Au},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.e.what(), c.text);
        EXPECT_EQ(static_cast<uint32_t>(c.e.GetErrorCode()), c.code) << c.text;
    }
}

TEST(HvxExceptions, ThrowSitesAndCopies)
{
    try
    {
        // The thrown object keeps its full type, so a handler for the base NotFound still sees the
        // longer message, while the code is the one inherited from NotFound.
        ZT_HVX_THROW(exception::NotFound2(DLLString("subject")));
    }
    catch (const exception::NotFound& e)
    {
        EXPECT_STREQ(e.what(), "Not found: subject");
        EXPECT_EQ(e.GetErrorCode(), exception::NotFound().GetErrorCode());
        EXPECT_GT(e.Line(), 0);
        EXPECT_NE(std::string(e.File()).find("Exceptions_test.cpp"), std::string::npos);
    }
    EXPECT_THROW(ZT_HVX_THROW(exception::NotFound2()), exception::Exception);

    auto* first = new exception::AccessDenied(DLLWString(u"C:\\dir"));
    const exception::AccessDenied copy(*first);
    // The original goes first, so the copy's text must not depend on the original's buffer.
    delete first;
    EXPECT_STREQ(copy.what(), "Access denied: C:\\dir");
    EXPECT_EQ(exception::Exception().Line(), 0);
    EXPECT_EQ(exception::Exception().File(), nullptr);
}

TEST(HvxStatus, FilledByAnotherModuleIsFreedHere)
{
    const HMODULE module = LoadLibraryA(TestFactoryPath().c_str());
    ASSERT_NE(module, nullptr);
    using Fill = void (*)(Status*);
    const auto fill = osdep::ProcAs<Fill>(GetProcAddress(module, "TestFillStatus"));
    ASSERT_NE(fill, nullptr);
    {
        // The inner block makes the destructor run before FreeLibrary, while the module that
        // filled the status is still loaded.
        Status status{};
        fill(&status);
        ASSERT_NE(status.message, nullptr);
        EXPECT_EQ(std::u16string(status.message->c_str()), u"filled by another module");
        ASSERT_NE(status.details, nullptr);
        ASSERT_EQ(status.details->end - status.details->begin, 2);
        EXPECT_EQ(status.details->begin[0].value, 7);
        EXPECT_EQ(std::u16string(status.details->begin[0].text->c_str()), u"first detail");
        // The second detail has no text, and freeing the details has to cope with that null.
        EXPECT_EQ(status.details->begin[1].text, nullptr);

        status.SetCode(-5);  // frees the message, keeps the details
        EXPECT_EQ(status.message, nullptr);
        EXPECT_NE(status.details, nullptr);
        // Unlike SetCode, this releases the details too, so the next fill starts with both
        // pointers null.
        status.SetFailed();
        EXPECT_EQ(status.code, static_cast<int32_t>(0x80004005u));
        EXPECT_EQ(status.details, nullptr);
        fill(&status);
        status.Clear();
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(status.message, nullptr);
        fill(&status);  // freed by the destructor
    }
    FreeLibrary(module);
}

}  // namespace
