/*
 * Loads msi.dll as a program would and checks that name and ordinal lookups reach the very
 * functions linked into the test, then checks at compile time the types under the installer enums.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "libloaderapi.h"
#include "msidefs.h"
#include "msiquery.h"

TEST(MsiModule, ExportsByNameAndByOrdinal)
{
    const HMODULE msi = LoadLibraryW(u"msi.dll");
    ASSERT_NE(nullptr, msi);
    // Function pointers of different signatures are cast to one common type, so they can share a
    // table and be compared; they are never called through it.
    struct Case
    {
        const char* name;
        WORD ordinal;
        void (*function)();
    };
    const Case cases[] = {
        {"MsiCloseHandle", 8, reinterpret_cast<void (*)()>(&MsiCloseHandle)},
        {"MsiOpenDatabaseW", 92, reinterpret_cast<void (*)()>(&MsiOpenDatabaseW)},
        {"MsiViewFetch", 160, reinterpret_cast<void (*)()>(&MsiViewFetch)},
        {"MsiFormatRecordW", 171, reinterpret_cast<void (*)()>(&MsiFormatRecordW)},
        {"MsiCreateTransformSummaryInfoW", 186,
         reinterpret_cast<void (*)()>(&MsiCreateTransformSummaryInfoW)},
    };
    for (const Case& c : cases)
    {
        const auto byName = reinterpret_cast<void (*)()>(GetProcAddress(msi, c.name));
        // GetProcAddress takes an ordinal as a pointer whose value is the number itself, so 92 is
        // passed as address 0x5C and no string is read.
        const auto byOrdinal = reinterpret_cast<void (*)()>(
            GetProcAddress(msi, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(c.ordinal))));
        EXPECT_EQ(c.function, byName) << c.name;
        EXPECT_EQ(c.function, byOrdinal) << c.ordinal;
    }
    EXPECT_EQ(nullptr, GetProcAddress(msi, "MsiNoSuchFunction"));
    FreeLibrary(msi);
}

// Windows' enums hold any int: a state outside the named values (the costing's 9) is no undefined
// load, as it is for an enum whose range is only its values.
template <class... Enums>
constexpr bool AllInt = (std::is_same_v<std::underlying_type_t<Enums>, int> && ...);
// An enum that lost its fixed int type would stop the build here.
static_assert(AllInt<INSTALLSTATE, INSTALLMESSAGE, INSTALLLOGMODE, INSTALLLOGATTRIBUTES, INSTALLUILEVEL,
                     MSIINSTALLCONTEXT, MSIDBSTATE, MSIMODIFY, MSICOLINFO, MSICONDITION, MSIDBERROR,
                     MSICOSTTREE, tagMSITRANSFORM_ERROR, tagMSITRANSFORM_VALIDATE>);
