/*
 * Checks the registry as the static registrations left it, then takes it apart and rebuilds it.
 * Both tests work on the one registry of the process. The second leaves the pages with mask 4 and
 * no page factory, so the mask checks of the first hold only when it runs earlier.
 */
#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "engine/DistributionErrors.h"
#include "wizard/PageRegistry.h"

namespace
{

// Keeps the low byte of each unit, which is enough for the ASCII texts compared here.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

TEST(ConfigPageRegistry, PagesInAscendingOrder)
{
    std::vector<int> pages;
    for (int page = NextPage(0); page != 0; page = NextPage(page))
    {
        pages.push_back(page);
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    try
    {
        // Id 3 lies in the gap between 2 and 4, so it is a value in range that is still
        // unregistered.
        NextPage(3);
        FAIL() << "no error";
    }
    catch (const ValueOutOfRange& error)
    {
        EXPECT_EQ(Narrow(error.GetUserMessage()), "Fatal Error. Value out of range.");
        EXPECT_EQ(Narrow(error.GetDebugMessage()), "current=3");
    }
    // The masks behind these: 63 & 1 is 1, 4 & 1 is 0, and 20 & 16 is 16.
    EXPECT_TRUE(IsPageUsedInMode(16, 1));
    EXPECT_FALSE(IsPageUsedInMode(2, 1));
    EXPECT_TRUE(IsPageUsedInMode(7, 16));
}

TEST(ConfigPageRegistry, PageConfigurationsCarryTheirSections)
{
    CurrentFolderGuard guard;
    ConfigTestHost host;
    CConfigInfo config(host);
    // Page 12 shares the section of page 11, hence the name without a 3.
    std::unique_ptr<CConfigInfo::DialogInfo> info(CreatePageConfig(12, config));
    EXPECT_EQ(Narrow(info->GetBaseName()), "License2");
    EXPECT_TRUE(info->IsShown());
    EXPECT_THROW(CreatePageConfig(3, config), ValueOutOfRange);

    // Removing every page deletes the registry; asking it then says so.
    std::vector<std::pair<int, CConfigInfo::IDialogConfigFactory*>> removed;
    // Starts from 0 each time, because NextPage throws for a page that has just been removed.
    for (int page = NextPage(0); page != 0; page = NextPage(0))
    {
        CConfigInfo::IDialogConfigFactory* factory = nullptr;
        UnregisterPageFactory(page, factory);
        removed.emplace_back(page, factory);
    }
    try
    {
        CreatePageConfig(1, config);
        FAIL() << "no error";
    }
    catch (const UninitializedObject& error)
    {
        EXPECT_EQ(Narrow(error.GetUserMessage()), "Fatal Error. Object not initialized.");
        // Only the text before the type name is compared, since what typeid gives differs between
        // compilers.
        EXPECT_NE(Narrow(error.GetDebugMessage()).find("Object 'M_DialogInfoMap' of type "),
                  std::string::npos);
    }
    EXPECT_EQ(NextPage(0), 0);
    for (const auto& [page, factory] : removed)
    {
        // The first call makes a new map, and the factories belong to the registry again, which
        // lets the static destructors free them at exit.
        RegisterPageFactory(page, nullptr, 4, page == 1 ? u"Welcome" : u"Other", factory);
    }
    RegisterPageFactory(1, nullptr, 4, u"Second", nullptr);  // the first entry stays
    std::unique_ptr<CConfigInfo::DialogInfo> welcome(CreatePageConfig(1, config));
    EXPECT_EQ(Narrow(welcome->GetBaseName()), "Welcome");
}
