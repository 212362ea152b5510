/*
 * Small multistatus replies are composed as strings, parsed whole, and the resulting maps compared
 * by local name. The cases cover the order of responses, which elements count, repeated names, and
 * what is left after a cut-off or malformed reply.
 */
#include "DavResponseProcessor.h"

#include <gtest/gtest.h>

using namespace zt::webdav;

namespace
{

std::string Multistatus(const std::string& responses)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses +
           "</D:multistatus>";
}

std::string Response(const std::string& href, const std::string& props)
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::vector<PropertyMap> Parsed(const std::string& reply, bool expectOk = true)
{
    std::vector<PropertyMap> maps;
    DavResponseProcessor processor(reply);
    EXPECT_EQ(processor.Parse(&maps), expectOk) << processor.ErrorText();
    return maps;
}

TEST(DavResponseProcessor, ResponsesBecomeMapsInDocumentOrder)
{
    const auto maps = Parsed(
        Multistatus(Response("/files/", "<D:resourcetype><D:collection/></D:resourcetype>") +
                    Response("/files/a%20b",
                             "<D:resourcetype/><D:getcontentlength>12</D:getcontentlength>"
                             "<D:displayname>a &amp; b</D:displayname>") +
                    Response("/files/sub/", "<D:resourcetype>\n  <D:collection/>\n</D:resourcetype>")));
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[0].at("href"), "/files/");
    EXPECT_EQ(maps[0].at("resourcetype"), "collection");
    EXPECT_EQ(maps[1].at("href"), "/files/a%20b");
    // An empty resourcetype still gets an entry: its end tag finds state 1, not 2, and stores an
    // empty string.
    EXPECT_EQ(maps[1].at("resourcetype"), "");
    EXPECT_EQ(maps[1].at("getcontentlength"), "12");
    EXPECT_EQ(maps[1].at("displayname"), "a & b");  // one element's pieces are joined
    EXPECT_EQ(maps[1].at("status"), "HTTP/1.1 200 OK");
    EXPECT_EQ(maps[2].at("resourcetype"), "collection");
}

TEST(DavResponseProcessor, OnlyNamespacedCompleteResponsesWithTextCount)
{
    // Without a namespace expat reports plain "response", which does not end in "|response", so no
    // map is handed over.
    EXPECT_TRUE(Parsed("<multistatus><response><href>/a</href></response></multistatus>").empty());
    // A response in which no element had text leaves its map empty, and empty maps are not handed
    // over.
    EXPECT_TRUE(Parsed(Multistatus("<D:response><D:propstat/></D:response>")).empty());
    const std::string whole = Multistatus(Response("/a", "") + Response("/b", ""));
    // The closing tag is 13 characters long, so the cut keeps the first response whole and then
    // stops inside the next tag. The reply is not parsed as a final buffer, so that is no error.
    const std::string cut = whole.substr(0, whole.find("</D:response>") + 13) + "<D:response><D:hr";
    EXPECT_EQ(Parsed(cut).size(), 1u);
}

TEST(DavResponseProcessor, TheFirstValueOfANameIsKept)
{
    const auto maps = Parsed(Multistatus(
        "<D:response><D:href>/a</D:href><D:propstat><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
        "<D:propstat><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].at("status"), "HTTP/1.1 200 OK");
}

TEST(DavResponseProcessor, ASyntaxErrorKeepsWhatCameBeforeAndNamesItsLine)
{
    std::vector<PropertyMap> maps;
    DavResponseProcessor processor("<D:multistatus xmlns:D=\"DAV:\">" + Response("/a", "") +
                                   "\n\n</D:wrong>");
    EXPECT_FALSE(processor.Parse(&maps));
    EXPECT_EQ(maps.size(), 1u);
    EXPECT_EQ(processor.ErrorText().rfind("Parse error at line 3:\n", 0), 0u) << processor.ErrorText();
    EXPECT_FALSE(processor.Parse(nullptr));
}

}  // namespace
