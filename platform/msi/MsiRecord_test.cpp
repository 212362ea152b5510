/*
 * Drives the record functions through real handles, so each test sees what a caller of the API
 * would see. The record tests set fields and read them back as integer, text, stream or formatted
 * text, and check the error codes and the lengths left in the count argument. The last two tests
 * use records merely as something to open, and check how handle numbers are given out and closed
 * across threads.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <thread>

#include "kernel/Utf.h"
#include "msi/MsiTestSupport.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

using msitest::Handle;
using msitest::Text;

TEST(MsiRecord, FieldsHoldNullIntegersAndTexts)
{
    Handle record(MsiCreateRecord(3));
    ASSERT_NE(0u, record);
    EXPECT_EQ(3u, MsiRecordGetFieldCount(record));
    EXPECT_TRUE(MsiRecordIsNull(record, 1));
    EXPECT_EQ(MSI_NULL_INTEGER, MsiRecordGetInteger(record, 1));

    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetInteger(record, 1, -42));
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStringW(record, 2, u"17"));
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStringW(record, 3, u"text"));
    EXPECT_EQ(u"-42", Text(record, 1));             // integers read as decimal text
    EXPECT_EQ(17, MsiRecordGetInteger(record, 2));  // a numeric text reads as a number
    // Numbers past 32 bits wrap as Windows reads them; anything else is no number.
    const std::pair<const char16_t*, int> numbers[] = {
        {u"4294967297", 1},        {u"1000000000000000", -1530494976}, {u"-7", -7},
        {u"2147483648", INT_MIN},  {u"-", MSI_NULL_INTEGER},           {u"12a", MSI_NULL_INTEGER},
        {u" 5", MSI_NULL_INTEGER},
    };
    // 1000000000000000 less the whole multiples of 2^32 leaves 2764472320, which read as a signed
    // 32-bit number is -1530494976.
    for (const auto& [text, number] : numbers)
    {
        ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStringW(record, 2, text));
        EXPECT_EQ(number, MsiRecordGetInteger(record, 2)) << winplatform::ToUtf8(text);
    }
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStringW(record, 2, u"17"));
    // A text that is no number reads the same as a null field, so only MsiRecordIsNull tells the
    // two apart.
    EXPECT_EQ(MSI_NULL_INTEGER, MsiRecordGetInteger(record, 3));
    // The size of a text is counted in characters without the terminator.
    EXPECT_EQ(4u, MsiRecordDataSize(record, 3));

    // An empty text and the null integer make the field null again.
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStringW(record, 3, u""));
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetInteger(record, 1, MSI_NULL_INTEGER));
    EXPECT_TRUE(MsiRecordIsNull(record, 3));
    EXPECT_TRUE(MsiRecordIsNull(record, 1));
    EXPECT_EQ(u"", Text(record, 3));

    // Field 4 is one past the end: writing it is an error, while reading it looks like reading a
    // null field.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER), MsiRecordSetInteger(record, 4, 1));
    EXPECT_EQ(MSI_NULL_INTEGER, MsiRecordGetInteger(record, 4));
    EXPECT_EQ(u"", Text(record, 4));

    // Field 2 gets a value first, so that finding it null afterwards proves the clearing. The
    // fields are emptied, not removed, so the count stays 3.
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStringW(record, 2, u"x"));
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordClearData(record));
    EXPECT_TRUE(MsiRecordIsNull(record, 2));
    EXPECT_EQ(3u, MsiRecordGetFieldCount(record));
}

TEST(MsiRecord, ShortBuffersAnswerMoreDataWithTheLength)
{
    Handle record(MsiCreateRecord(2));
    MsiRecordSetStringW(record, 1, u"abcdef");

    // The question marks make sure that the terminator found below was written by the call: four
    // units take "abc" and the terminator.
    WCHAR buffer[4] = {u'?', u'?', u'?', u'?'};
    DWORD length = 4;
    EXPECT_EQ(static_cast<UINT>(ERROR_MORE_DATA), MsiRecordGetStringW(record, 1, buffer, &length));
    EXPECT_EQ(6u, length);
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(buffer));

    // The count goes in with room for the terminator and comes out without it, so 7 is the
    // smallest buffer that takes six characters.
    length = 7;
    WCHAR fits[7];
    EXPECT_EQ(ERROR_SUCCESS, MsiRecordGetStringW(record, 1, fits, &length));
    EXPECT_EQ(6u, length);

    // An empty value into a zero-length buffer still needs room for the terminator.
    length = 0;
    EXPECT_EQ(static_cast<UINT>(ERROR_MORE_DATA), MsiRecordGetStringW(record, 2, buffer, &length));
    EXPECT_EQ(0u, length);

    // No buffer: the length alone.
    length = 0;
    EXPECT_EQ(ERROR_SUCCESS, MsiRecordGetStringW(record, 1, nullptr, &length));
    EXPECT_EQ(6u, length);
}

TEST(MsiRecord, StreamsComeFromFilesAndReadInChunks)
{
    testsupport::TempDir dir("stream");
    const auto file = dir.Path() / "data.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the record reads it.
    std::ofstream(file, std::ios::binary) << "0123456789";
    Handle record(MsiCreateRecord(2));
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStreamW(record, 1, testsupport::ZPath(file).c_str()));

    DWORD size = 0;
    // Asking for the size with a null buffer must not move the read position, or the loop below
    // would miss bytes.
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordReadStream(record, 1, nullptr, &size));
    EXPECT_EQ(10u, size);
    char chunk[4];
    std::string read;
    // Ten bytes come as 4, 4 and 2; the end shows as success with a count of 0. A failing read
    // leaves the test through ASSERT_EQ, so it cannot loop forever.
    for (;;)
    {
        DWORD count = sizeof chunk;
        ASSERT_EQ(ERROR_SUCCESS, MsiRecordReadStream(record, 1, chunk, &count));
        if (count == 0)
        {
            break;
        }
        read.append(chunk, count);
    }
    EXPECT_EQ("0123456789", read);
    // The size is that of the whole stream, even after it has been read to its end.
    EXPECT_EQ(10u, MsiRecordDataSize(record, 1));

    WCHAR text[8];
    DWORD length = 8;
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_DATATYPE), MsiRecordGetStringW(record, 1, text, &length));
    MsiRecordSetStringW(record, 2, u"x");
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_DATATYPE), MsiRecordReadStream(record, 2, chunk, &size));
    // A missing file is reported when the stream is set, not at the first read.
    EXPECT_EQ(static_cast<UINT>(ERROR_BAD_PATHNAME),
              MsiRecordSetStreamW(record, 1, testsupport::ZPath(dir.Path() / "missing").c_str()));
}

TEST(MsiRecord, FormatWithoutSession)
{
    struct Case
    {
        const char16_t* templ;  // null: field 0 stays null
        const char16_t* expected;
    };
    // In the first case each field gives its number, a colon, its value and a space, so the null
    // field 3 ends the text with two spaces.
    const Case cases[] = {
        {nullptr, u"1: alpha 2: 7 3:  "},
        {u"[1] and [2]", u"alpha and 7"},
        {u"[3]x[4]", u"x"},        // null and missing fields are empty
        {u"open [1", u"open [1"},  // no closing bracket: as written
        // Only fields are substituted: escapes, properties and [~] stay, values are not formatted.
        {u"[\\[]1]", u"[\\[]1]"},
        {u"[Property]!", u"[Property]!"},
        {u"[~]", u"[~]"},
        {u"[[2]]", u"[7]"},
        {u"[1] [\\x]", u"alpha [\\x]"},
        // Groups: one naming a null field goes, a complete one loses its braces.
        {u"{[1][2][3]} [2]", u" 7"},
        {u"{[2][1]} [2]", u"7alpha 7"},
        {u"{plain}", u"{plain}"},
    };
    // Field 3 is left null on purpose: the listing, the "[3]" case and the dropped group depend on
    // it.
    Handle record(MsiCreateRecord(3));
    MsiRecordSetStringW(record, 1, u"alpha");
    MsiRecordSetInteger(record, 2, 7);
    for (const Case& c : cases)
    {
        MsiRecordSetStringW(record, 0, c.templ);
        WCHAR buffer[64];
        DWORD length = 64;
        ASSERT_EQ(ERROR_SUCCESS, MsiFormatRecordW(0, record, buffer, &length));
        // Building the text from the returned length checks that length along with the characters.
        EXPECT_EQ(std::u16string(c.expected), std::u16string(buffer, length))
            << msitest::Narrow(c.templ ? c.templ : u"(null)");
    }
    // A field naming another field stays as its text.
    MsiRecordSetStringW(record, 0, u"[1] [2]");
    // Substitution is a single pass: the "[2]" that comes out of field 1 is not replaced by "hey".
    MsiRecordSetStringW(record, 1, u"[2]");
    MsiRecordSetStringW(record, 2, u"hey");
    WCHAR buffer[64];
    DWORD size = 64;
    ASSERT_EQ(ERROR_SUCCESS, MsiFormatRecordW(0, record, buffer, &size));
    EXPECT_EQ(u"[2] hey", std::u16string(buffer, size));
    DWORD length = 0;
    WCHAR none[1];
    // Zero is accepted as the session, but not as the record.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE), MsiFormatRecordW(0, 0, none, &length));
}

TEST(MsiHandles, NeverReusedAndSafeAcrossThreads)
{
    const MSIHANDLE first = MsiCreateRecord(1);
    ASSERT_EQ(ERROR_SUCCESS, MsiCloseHandle(first));
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE), MsiCloseHandle(first));
    EXPECT_EQ(ERROR_SUCCESS, MsiCloseHandle(0));

    std::vector<std::thread> threads;
    // One list for each thread, all in place before the first thread starts, so the references
    // stay valid and no lock is needed.
    std::vector<std::vector<MSIHANDLE>> made(4);
    for (auto& list : made)
    {
        threads.emplace_back(
            [&list]
            {
                for (int i = 0; i < 500; ++i)
                {
                    list.push_back(MsiCreateRecord(1));
                    MsiRecordSetInteger(list.back(), 1, i);
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    std::vector<MSIHANDLE> all;
    for (const auto& list : made)
    {
        all.insert(all.end(), list.begin(), list.end());
    }
    // adjacent_find sees only neighbours, so the handles must be sorted for it to find a
    // duplicate.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    // Even the lowest new handle lies above the closed one, so its number was not given out again.
    EXPECT_GT(all.front(), first);
    for (const MSIHANDLE handle : all)
    {
        MsiCloseHandle(handle);
    }
}

TEST(MsiHandles, CloseAllClosesOnlyTheCallingThreadsHandles)
{
    MSIHANDLE other = 0;
    // The thread has ended before its handle is used here; the handle outlives it.
    std::thread([&other] { other = MsiCreateRecord(1); }).join();
    const MSIHANDLE mine = MsiCreateRecord(1);
    // At least one, because this thread may hold handles besides this record.
    EXPECT_GE(MsiCloseAllHandles(), 1u);
    EXPECT_EQ(static_cast<UINT>(-1), MsiRecordGetFieldCount(mine));
    EXPECT_EQ(1u, MsiRecordGetFieldCount(other));
    MsiCloseHandle(other);
}
