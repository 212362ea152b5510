// Patches: their sections against the ZTSummaryPatch rows of either layout, the load's end on an
// inconsistency, core patches and conditions.
#include <gtest/gtest.h>

#include <fstream>

#include "machine/Machine.h"
#include "model/CPatch.h"
#include "model/PartsFixture.h"

namespace
{

using namespace partstest;

// Reads messagebox.log from the start at each call, one entry per line. A file that cannot be
// opened gives an empty vector, because the first getline fails, so a count taken before any box
// was recorded is 0.
std::vector<std::string> MessageBoxRecords()
{
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// ZTSummaryPatch with a ProductId column (ProductCode second) or keyed by ProductCode alone.
testsupport::Package PatchPackage(testsupport::PackageBuilder& builder, bool withProductId)
{
    // The merged package is the base and the queries collected in q are applied to it last, so the
    // CREATE TABLE has to come before the rows that row() appends.
    const testsupport::Package base = MergedPackage(builder, true);
    std::vector<std::string> q;
    if (withProductId)
    {
        q.push_back(
            "CREATE TABLE `ZTSummaryPatch` (`ProductId` CHAR(38) NOT NULL, `ProductCode` CHAR(38) NOT NULL, "
            "`ProductName` CHAR(64), `CoreProductCode` CHAR(38), `PatchVersion` CHAR(32), "
            "`BaseProductVersion` CHAR(32), `Condition` CHAR(255), `VisibleInSummary` CHAR(8) "
            "PRIMARY KEY `ProductId`, `ProductCode`)");
    }
    else
    {
        q.push_back(
            "CREATE TABLE `ZTSummaryPatch` (`ProductCode` CHAR(38) NOT NULL, `ProductName` CHAR(64), "
            "`CoreProductCode` CHAR(38), `PatchVersion` CHAR(32), `BaseProductVersion` CHAR(32), "
            "`Condition` CHAR(255), `VisibleInSummary` CHAR(8) PRIMARY KEY `ProductCode`)");
    }
    // Writes the same patch into whichever layout was created. Without the ProductId column `id`
    // is dropped, so rows then differ by `code` alone and the codes must be distinct. The values
    // are pasted between single quotes, so none may contain a quote.
    auto row = [&](const char* id, const char* code, const char* name, const char* core,
                   const char* condition, const char* visible)
    {
        if (withProductId)
        {
            q.push_back(
                std::string("INSERT INTO `ZTSummaryPatch` (`ProductId`, `ProductCode`, `ProductName`, "
                            "`CoreProductCode`, `PatchVersion`, `BaseProductVersion`, `Condition`, "
                            "`VisibleInSummary`) VALUES ('") +
                id + "', '" + code + "', '" + name + "', '" + core + "', '1.1', '1.0', '" + condition +
                "', '" + visible + "')");
        }
        else
        {
            q.push_back(
                std::string("INSERT INTO `ZTSummaryPatch` (`ProductCode`, `ProductName`, `CoreProductCode`, "
                            "`PatchVersion`, `BaseProductVersion`, `Condition`, `VisibleInSummary`) VALUES "
                            "('") +
                code + "', '" + name + "', '" + core + "', '1.1', '1.0', '" + condition + "', '" + visible +
                "')");
        }
    };
    // {P1} and {P3} name themselves as core and {P2} names {P1}, which gives two core patches and
    // one member under a single ProductId. The visibility cells "00", "0" and "" and the false
    // condition 1=0 are there for the visibility and condition checks of the first test.
    row("Fix", "{P1}", "Core fix", "{P1}", "", "00");
    row("Fix", "{P2}", "Member fix", "{P1}", "1=0", "0");
    row("Fix", "{P3}", "Other core", "{P3}", "", "");
    return builder.WithQueries(base, q);
}

// Runs patches through a real package and setup.ini. A test calls Load first, which replaces the
// environment, and then Populate per section. The PatchInfo objects are built on a raw pointer to
// the environment's config, so they must go before it: the tests clear infos before resetting env,
// and infos is declared last so that it is also destroyed first.
class PartsPatches : public ::testing::Test
{
protected:
    void Load(bool withProductId, const std::string& sections)
    {
        // A new environment per load keeps the log, the cancel count and the registered patches of
        // one pass out of the next.
        env = std::make_unique<PartsEnvironment>();
        package = PatchPackage(env->builder, withProductId);
        // The file has to exist before SetIniFile names it. The caller's sections follow the fixed
        // [Localization] section, so they need their own section headers.
        env->folder.Write("setup.ini", "[Localization]\r\nLanguages=1033\r\n" + sections);
        env->config = std::make_unique<CConfigInfo>(env->host);
        env->config->SetIniFile(env->folder.Root().c_str(), u"setup.ini");
        env->distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
    }
    std::shared_ptr<CPatch> Populate(const WCHAR* name)
    {
        // Kept in the fixture and not in a local, so the section's data outlives this call along
        // with the patch filled from it.
        infos.push_back(std::make_unique<CConfigInfo::PatchInfo>(env->config.get(), name));
        IniFileErrors::ErrorList errors;
        infos.back()->Read(errors);
        auto patch = std::make_shared<CPatch>();
        patch->Populate(env->distribution.GetDatabase(), env->distribution, *infos.back());
        // Registration takes its keys from the patch itself and so has to follow Populate. When
        // Populate throws, the distribution is left without the patch.
        env->distribution.AddPatch(patch, patch->GetProductId(), patch->GetProductCode());
        return patch;
    }

    std::unique_ptr<PartsEnvironment> env;
    testsupport::Package package;
    std::vector<std::unique_ptr<CConfigInfo::PatchInfo>> infos;
};

// Both layouts get the same three sections, so differences in the outcome come from the table's
// key alone.
TEST_F(PartsPatches, SectionsAndRowsOfBothLayouts)
{
    for (bool withProductId : {true, false})
    {
        Load(withProductId,
             "[A]\r\nProductId=Fix\r\nProductCode={P1}\r\nPatchCode={C1}\r\nPath=a.MSP\r\nType=MAJOR\r\n"
             "[B]\r\nProductId=Fix\r\nProductCode={P2}\r\nPath=b.msi\r\nType=Minor\r\n"
             "[C]\r\nProductId=Fix\r\nProductCode={P3}\r\nPath=c\r\nType=smallupdate\r\n");
        auto a = Populate(u"A");
        auto b = Populate(u"B");
        auto c = Populate(u"C");
        // The Type words are matched without regard to case: MAJOR gives 2, Minor 1 and
        // smallupdate 0.
        EXPECT_EQ(a->GetType(), 2);
        EXPECT_EQ(b->GetType(), 1);
        EXPECT_EQ(c->GetType(), 0);
        // The path decides, again ignoring case: a.MSP is an MSP, while the bare "c" is not.
        EXPECT_TRUE(a->IsMsp());
        EXPECT_FALSE(c->IsMsp());
        EXPECT_EQ(a->GetProductName(), u"Core fix");
        // The cell is not judged as a number: "00" and an empty cell both leave the patch visible,
        // and the plain "0" of {P2} hides it.
        EXPECT_TRUE(a->IsVisibleInSummary());  // "00"
        EXPECT_FALSE(b->IsVisibleInSummary());
        EXPECT_TRUE(c->IsVisibleInSummary());  // empty
        // An empty condition counts as true; the 1=0 of {P2} is evaluated and fails.
        EXPECT_TRUE(a->IsConditionTrue());
        EXPECT_FALSE(b->IsConditionTrue());

        std::vector<std::u16string> conflicts;
        // The order matters. a resolves first and so makes the first claim, which is why c, a core
        // patch itself, can end up under a in the ProductId layout. The three calls share one
        // conflict list.
        a->ResolveCorePatch(env->distribution, conflicts);
        b->ResolveCorePatch(env->distribution, conflicts);
        c->ResolveCorePatch(env->distribution, conflicts);
        EXPECT_EQ(a->GetCorePatch(), a.get());
        EXPECT_EQ(b->GetCorePatch(), a.get());
        EXPECT_EQ(a->GetMemberPatches().front(), a.get());
        if (withProductId)
        {
            // Rows of one ProductId are all claimed by every core patch of it: the second claimer of each
            // is reported.
            EXPECT_EQ(c->GetCorePatch(), a.get());
            // a claims {P1}, {P2} and {P3}, then c claims the same three rows again, giving one
            // conflict per row. Index 1 is therefore the {P2} row, and its text lists the claimers
            // in the order they claimed.
            ASSERT_EQ(conflicts.size(), 3u);
            EXPECT_EQ(conflicts[1],
                      u"Member fix {P2}\nis claimed by the following core parts:\n   Core fix {P1}\n"
                      u"   Other core {P3}\n");
        }
        else
        {
            // Keyed by ProductCode, a core patch reaches just the rows that name it: {P1} and {P2}
            // go to a, {P3} to c, and nothing is claimed twice.
            EXPECT_EQ(c->GetCorePatch(), c.get());
            EXPECT_TRUE(conflicts.empty());
        }
        infos.clear();
        env.reset();
    }
}

// Four faulty sections at three UI levels make twelve separate loads. Each must throw, cancel once
// and log its text, but a message box belongs to the full UI level alone.
TEST_F(PartsPatches, InconsistenciesEndTheLoadWithTheirTexts)
{
    struct Case
    {
        std::string section;
        std::string text;
    };
    // In order: an unknown Type word, a ProductCode without a row, an MSP lacking its PatchCode,
    // and an MSI that has one. Adjacent literals are joined by the compiler, so their breaks are
    // not part of the expected text.
    const Case cases[] = {
        {"[X]\r\nProductId=Fix\r\nProductCode={P1}\r\nPath=x.msi\r\nType=huge\r\n",
         "Initialization aborted. Patch section [X] in setup.ini file contains an invalid Type value "
         "(=huge)."},
        {"[X]\r\nProductId=Fix\r\nProductCode={P9}\r\nPath=x.msi\r\nType=major\r\n",
         "Initialization aborted. Patch section [X] in setup.ini file contains an invalid ProductId key "
         "value (=Fix) "
         "or invalid ProductCode key value (={P9})."},
        {"[X]\r\nProductId=Fix\r\nProductCode={P1}\r\nPath=x.msp\r\nType=major\r\n",
         "Initialization aborted. Patch section [X] in setup.ini file specifies an MSP but does not contain "
         "a "
         "PatchCode item."},
        {"[X]\r\nProductId=Fix\r\nProductCode={P1}\r\nPatchCode={C}\r\nPath=x.msi\r\nType=major\r\n",
         "Initialization aborted. Patch section [X] in setup.ini file specifies an MSI but also contains a "
         "PatchCode "
         "item, which should only be set for MSPs."},
    };
    for (const Case& c : cases)
    {
        for (int uiLevel : {eUILevelFull, eUILevelSilent, eUILevelBasicNoModal})
        {
            Load(true, c.section);
            // Load creates the host anew, so the level has to be set after it and before Populate
            // reports the error.
            env->host.cmdLine.m_nUILevel = uiLevel;
            // The box log may already hold entries of earlier passes, so the checks compare with
            // this count and not with zero.
            const size_t boxesBefore = MessageBoxRecords().size();
            EXPECT_THROW(Populate(u"X"), ZTInstallerError::IInstallerError) << c.text;
            EXPECT_EQ(env->cancelled, 1);
            const std::vector<std::string> boxes = MessageBoxRecords();
            if (uiLevel == eUILevelFull)
            {
                // ASSERT, since back() on an empty vector would be undefined. The tabs around the
                // title and text make the search match whole fields, not a fragment of a longer
                // message.
                ASSERT_EQ(boxes.size(), boxesBefore + 1) << c.text;
                EXPECT_NE(boxes.back().find("\tDistribution Error\t" + c.text + "\t"), std::string::npos)
                    << boxes.back();
            }
            else
            {
                EXPECT_EQ(boxes.size(), boxesBefore) << c.text;
            }
            // The log receives the text at all three levels, which makes it the lasting trace
            // where no box is shown.
            EXPECT_NE(env->LogText().find(c.text), std::string::npos) << c.text;
            infos.clear();
            env.reset();
        }
    }
}

}  // namespace
