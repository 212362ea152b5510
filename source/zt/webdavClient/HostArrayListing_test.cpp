// A listing's names into a host array, against the run-time stand-in (linked, found as rode.dll).
#include "HostArrayListing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DavDirEntry.h"
#include "GraphonHost.h"
#include "Request.h"

using namespace zt::webdav;
using namespace graphon;

extern "C"
{
    AllocHostHandleFn AllocHostHandle;
    FreeHostHandleFn FreeHostHandle;
    void GraphonMoveBlocksOnResize(int on);
    void GraphonFailAllocationsAfter(long count);
    size_t GraphonLiveHandleCount();
}

namespace
{

// Percent escapes in an href stay as they are, a trailing slash is ignored ("/files/sub/" gives
// "sub"), and a bare "/" gives an empty name. The length of 3000000000 would not fit a signed
// 32-bit field.
TEST(DavDirEntry, EntriesTakeTheirNameFromTheDisplayNameElseTheHrefsLastSegment)
{
    const struct
    {
        PropertyMap properties;
        const char* name;
        int32_t kind;
        int64_t length;
    } cases[] = {
        {{{"href", "/files/a%20b"}, {"getcontentlength", "3000000000"}},
         "a%20b",
         DAV_ENTRY_RESOURCE,
         3000000000},
        {{{"href", "/files/sub/"}, {"resourcetype", "collection"}}, "sub", DAV_ENTRY_COLLECTION, 0},
        {{{"href", "/files/x"}, {"displayname", "Shown"}}, "Shown", DAV_ENTRY_RESOURCE, 0},
        {{{"href", "/"}}, "", DAV_ENTRY_RESOURCE, 0},
        {{{"href", "plain"}}, "plain", DAV_ENTRY_RESOURCE, 0},
    };
    for (const auto& c : cases)
    {
        PropertyMap properties = c.properties;
        const auto entry = BuildDirEntry(properties);
        ASSERT_TRUE(entry);
        EXPECT_STREQ(entry->displayName, c.name);
        EXPECT_EQ(entry->kind, c.kind);
        EXPECT_EQ(entry->contentLength, c.length);
        EXPECT_EQ(entry->creationDate, nullptr);
    }
    // A display name alone is not enough: without an href no entry is built.
    PropertyMap noHref{{"displayname", "x"}};
    EXPECT_FALSE(BuildDirEntry(noHref));
}

// Gives each test an empty host array and five built entries. The bool parameter is passed to
// GraphonMoveBlocksOnResize, so each test covers both settings.
class DavHostArrayListing : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        GraphonMoveBlocksOnResize(GetParam());
        m_array = AllocHostHandle(ArrayBytes(0));
        WriteCount(*m_array, 0);
        // The names include a percent escape, a two-byte UTF-8 character and an empty string, so
        // the expected lengths count bytes and may be zero.
        for (const char* name : {"a.txt", "a%20b", "\xC3\xBC.bin", "sub", ""})
        {
            m_properties.push_back({{"href", std::string("/files/x")}, {"displayname", name}});
        }
        // Entries are built only once the vector of maps is complete, so no map is relocated by a
        // later push_back after its entry was made.
        for (PropertyMap& properties : m_properties)
        {
            m_entries.push_back(*BuildDirEntry(properties));
        }
        // Taken after the array's own handle exists, so the tests compare only what the listing
        // adds.
        m_before = GraphonLiveHandleCount();
    }
    void TearDown() override
    {
        GraphonFailAllocationsAfter(-1);
        GraphonMoveBlocksOnResize(0);
        // Only counted elements are freed, so a test that leaves the count at zero frees just the
        // array here.
        for (HostCount i = 0; i < ReadCount(*m_array); ++i)
        {
            FreeHostHandle(ArrayElements(*m_array)[i]);
        }
        FreeHostHandle(m_array);
    }
    void List(int32_t code = 0, int32_t type = DAV_REQTYPE_LIST_DIR_RESOURCE, uint32_t count = 5)
    {
        DirListingToHostArray(1001, type, code, m_entries.data(), count, m_array);
    }

    HostHandle m_array = nullptr;
    std::vector<PropertyMap> m_properties;
    std::vector<DavDirEntry> m_entries;
    size_t m_before = 0;
};

TEST_P(DavHostArrayListing, NamesArriveInOrderAsHostStrings)
{
    List();
    ASSERT_EQ(ReadCount(*m_array), 5);
    const std::vector<std::string> expected = {"a.txt", "a%20b", "\xC3\xBC.bin", "sub", ""};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const HostHandle text = ArrayElements(*m_array)[i];
        EXPECT_EQ(StringText(*text), expected[i]);
        EXPECT_EQ((*text)[kStringBytesOffset + expected[i].size()], 0);
    }
    // Five more live handles means one per name, with none left over from resizing the array.
    EXPECT_EQ(GraphonLiveHandleCount(), m_before + 5);
}

// The count alone would not show a leak. Live handles back at the starting figure show that the
// strings stored before the failure were freed too.
TEST_P(DavHostArrayListing, ANameThatCannotBeCopiedEmptiesTheArrayAndKeepsNothing)
{
    GraphonFailAllocationsAfter(3);
    List();
    EXPECT_EQ(ReadCount(*m_array), 0);
    EXPECT_EQ(GraphonLiveHandleCount(), m_before);
}

// Each call trips a different early return: error code, request type, zero count, null data, null
// user data.
TEST_P(DavHostArrayListing, FailedOrEmptyListingsLeaveTheArrayAlone)
{
    List(-124100);
    List(0, DAV_REQTYPE_DOWNLOAD_FILE);
    List(0, DAV_REQTYPE_LIST_DIR_RESOURCE, 0);
    DirListingToHostArray(1001, DAV_REQTYPE_LIST_DIR_RESOURCE, 0, nullptr, 5, m_array);
    DirListingToHostArray(1001, DAV_REQTYPE_LIST_DIR_RESOURCE, 0, m_entries.data(), 5, nullptr);
    EXPECT_EQ(ReadCount(*m_array), 0);
    EXPECT_EQ(GraphonLiveHandleCount(), m_before);
}

INSTANTIATE_TEST_SUITE_P(BlocksStayOrMove, DavHostArrayListing, ::testing::Bool());

}  // namespace
