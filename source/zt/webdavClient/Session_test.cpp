#include "Session.h"

#include <gtest/gtest.h>

#include <memory>

#include "DavStatus.h"
#include "windows.h"

using namespace zt::webdav;

namespace
{

bool FileExists(const zt::hvx::DLLWString& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(DavSession, EachSessionHasItsOwnCookieFileUntilItIsDestroyed)
{
    auto first = std::make_unique<Session>("http://127.0.0.1/", "u", "p");
    auto second = std::make_unique<Session>("http://127.0.0.1/", nullptr, nullptr);
    EXPECT_EQ(second->GetHandle(), first->GetHandle() + 1);
    const zt::hvx::DLLWString firstFile = first->GetCookieFile();
    const zt::hvx::DLLWString secondFile = second->GetCookieFile();
    ASSERT_FALSE(firstFile.empty());
    EXPECT_FALSE(firstFile == secondFile);
    for (const auto* file : {&firstFile, &secondFile})
    {
        const std::u16string path(file->c_str());
        EXPECT_NE(path.find(u"\\dav_cookie_"), std::u16string::npos);
        EXPECT_TRUE(FileExists(*file));
    }
    first.reset();
    EXPECT_FALSE(FileExists(firstFile));
    EXPECT_TRUE(FileExists(secondFile));
    second.reset();
    EXPECT_FALSE(FileExists(secondFile));
}

TEST(DavSession, SettingsRefuseValuesTheirKeyDoesNotTake)
{
    Session session("http://127.0.0.1/", "", "");
    const struct
    {
        int32_t key, value, result;
    } cases[] = {
        {DAV_CONFIG_TIMEOUT, 5000, 0},        {DAV_CONFIG_TIMEOUT, -2, 1},
        {DAV_CONFIG_VERIFY_SSL_SERVER, 2, 1}, {DAV_CONFIG_VERIFY_SSL_SERVER, 0, 0},
        {DAV_CONFIG_CA_CERTS_FILE, 0, 0},     {99, 0, DAV_STATUS_UNEXPECTED},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(session.SetConfig(c.key, c.value, "x"), c.result) << c.key << " " << c.value;
    }
    EXPECT_EQ(session.GetTimeout(), 5000);
    EXPECT_EQ(session.SetConfig(DAV_CONFIG_TIMEOUT, -1, nullptr), 0);
    EXPECT_EQ(session.GetTimeout(), -1);
}

TEST(DavSession, RequestsAreCountedOnce)
{
    Session session("http://127.0.0.1/", "", "");
    session.AddRequestToSession(1001);
    session.AddRequestToSession(1001);
    session.AddRequestToSession(1002);
    EXPECT_EQ(session.GetRequestCount(), 2u);
    session.DeleteRequestFromSession(1001);
    session.DeleteRequestFromSession(1001);
    EXPECT_EQ(session.GetRequestCount(), 1u);
}

}  // namespace
