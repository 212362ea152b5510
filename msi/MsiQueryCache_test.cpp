/*
 * Checks that a Windows Installer query cache puts each question to a database once and then
 * answers from memory. Two packages are built for the whole suite, one bare and one with the extra
 * tables, and the tests open them read-only or change a copy of them. A test asks a CMsiQueryCache
 * something, often twice, and compares both the answer and the number of handles taken in between,
 * since a remembered answer takes none. Views are the exception: the cache hands them out
 * prepared, and the caller executes them and fetches the rows. Every cache here starts empty,
 * because the first answer it gets decides all later ones.
 */
#include "msi/MsiQueryCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/Utf.h"
#include "msi/InstallerError.h"
#include "msi/MsiRecord.h"
#include "msi/ProductStore.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

const std::filesystem::path kTables = QUERYCACHE_TESTDATA;
const char16_t kPartOne[] = u"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0001}";

// Handles come from one process-wide counter that never reuses a value, so the distance between
// two fresh handles is the number of handles made in between: every view the layer prepares,
// every parameter record it builds and every row it fetches takes one. A question answered from
// memory makes none.
class HandleCounter
{
public:
    HandleCounter() : m_start(Probe()) {}
    // The subtraction leaves out the closing probe itself: if the opening probe got 100 and two
    // handles followed, the closing probe gets 103, and 103 - 100 - 1 = 2. That probe also uses up
    // a number, so a second call on the same counter would report one more.
    MSIHANDLE Made() const { return Probe() - m_start - 1; }

private:
    static MSIHANDLE Probe()
    {
        // The record is closed at once because only its number matters; closing it does not give
        // the number back.
        const MSIHANDLE probe = MsiCreateRecord(0);
        MsiCloseHandle(probe);
        return probe;
    }
    MSIHANDLE m_start;
};

std::string Narrow(const IOmegaStringW& text)
{
    return winplatform::ToUtf8(text.c_str());
}

// Narrow builds its own std::string from the text, so nothing refers to the local `text` after the
// return. Integer columns come back as digits.
std::string Field(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    return Narrow(record->GetString(text, field));
}

// The rows that `view` gives for one parameter, each row's fields joined by '|'.
std::vector<std::string> Rows(const MsiSmartPtr<MsiView>& view, const WCHAR* parameter)
{
    // One field for the single `?` in the query; parameters are bound by position, starting at 1.
    MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
    parameters->SetString(1, parameter);
    view->Execute(parameters);
    std::vector<std::string> rows;
    // A null pointer ends the loop. Reading to the end matters for a cached view, since Windows
    // Installer wants a result set used up or closed before the same view is executed again.
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        std::string text;
        // Field 0 is a record's format template, so data starts at field 1. A row with a file name
        // and a size becomes `bin\one.dll|1024`.
        for (UINT field = 1; field <= row->GetFieldCount(); ++field)
        {
            if (field > 1)
            {
                text += '|';
            }
            text += Field(row, field);
        }
        rows.push_back(text);
    }
    return rows;
}

// A package of four features (F0 to F3) and eight components, and a copy carrying every one of the
// maker's tables that the cache asks about; variants drop or empty tables of that copy.
class MsiQueryCacheTest : public testing::Test
{
protected:
    // Building packages is slow compared with opening them, so this runs once for the suite. The
    // full package is derived from the bare one, which therefore has to exist first.
    static void SetUpTestSuite()
    {
        s_builder = std::make_unique<testsupport::PackageBuilder>();
        const std::filesystem::path folder = s_builder->Folder() / "base";
        testsupport::WriteLargePackageIdt(folder, 4, 8);
        s_bare = std::make_unique<testsupport::Package>(s_builder->FromIdt(folder));
        std::vector<std::filesystem::path> tables;
        // Whatever lies in the folder goes into the full package, so a new table file there
        // reaches every test that uses s_full.
        for (const auto& entry : std::filesystem::directory_iterator(kTables))
        {
            tables.push_back(entry.path());
        }
        s_full = std::make_unique<testsupport::Package>(s_builder->WithIdt(*s_bare, tables));
    }
    static void TearDownTestSuite()
    {
        // Torn down in the reverse order of construction, the builder last.
        s_full.reset();
        s_bare.reset();
        s_builder.reset();
    }

    // Read-only is the default because the two base packages are shared by all tests, and a change
    // to one would leak into the next test.
    static MsiSmartPtr<MsiDatabase> Open(const testsupport::Package& package,
                                         LPCWSTR mode = MSIDBOPEN_READONLY)
    {
        return MsiDatabase::Open(package.windowsPath.c_str(), mode);
    }
    static MsiSmartPtr<MsiDatabase> FullWith(const std::vector<std::string>& queries)
    {
        return Open(s_builder->WithQueries(*s_full, queries));
    }
    // The empty query list is there only to get a package of the test's own. In transacted mode
    // changes show through this handle at once but reach the file only on a commit, which no test
    // makes.
    static MsiSmartPtr<MsiDatabase> WritableCopy(const testsupport::Package& package)
    {
        return Open(s_builder->WithQueries(package, {}), MSIDBOPEN_TRANSACT);
    }
    static void Run(const MsiSmartPtr<MsiDatabase>& database, const WCHAR* statement)
    {
        // The statement travels as an argument of `%s`, so a percent sign in it is not taken for a
        // format. The view is a temporary and is released when the line ends.
        database->OpenView(u"%s", statement)->Execute();
    }

    // Shared by the whole suite; tests that need other contents go through FullWith or
    // WritableCopy.
    static inline std::unique_ptr<testsupport::PackageBuilder> s_builder;
    static inline std::unique_ptr<testsupport::Package> s_bare;
    static inline std::unique_ptr<testsupport::Package> s_full;
};

using Question = std::function<bool(CMsiQueryCache&, MsiSmartPtr<MsiDatabase>)>;

// Pairs a question with a label for failure messages, so that one loop can put every question to
// any cache and database.
struct FlagCase
{
    const char* name;
    Question ask;
};

// Only questions that are true on the full package and false on the bare one belong here.
// IsProductPartProductTableEmpty does not fit, as it throws when its table is absent.
const FlagCase kFlags[] = {
    {"FakeFeatureLinkDist", [](auto& c, auto d) { return c.HasFakeFeatureLinkDistTables(d); }},
    {"DisableDirectoryBrowse", [](auto& c, auto d) { return c.HasDisableDirectoryBrowseTable(d); }},
    {"Condition", [](auto& c, auto d) { return c.HasConditionTable(d); }},
    {"FeatureDisplay", [](auto& c, auto d) { return c.HasFeatureDisplayTable(d); }},
    {"ComponentCost", [](auto& c, auto d) { return c.HasComponentCostTable(d); }},
    {"ProductPartProduct", [](auto& c, auto d) { return c.HasProductPartProductTable(d); }},
    {"PartFileRows", [](auto& c, auto d) { return c.HasPartFileRows(d); }},
    {"PartCacheInfoRows", [](auto& c, auto d) { return c.HasPartCacheInfoRows(d); }},
};

// Each holds on the package with the maker's tables and fails on the one without them.
TEST_F(MsiQueryCacheTest, TableFlagsAnswerFromTheMakersTablesOnce)
{
    for (const bool full : {true, false})
    {
        const MsiSmartPtr<MsiDatabase> database = Open(full ? *s_full : *s_bare);
        // One cache per package: a cache reused for the second package would repeat the answers of
        // the first.
        CMsiQueryCache cache;
        for (const FlagCase& flag : kFlags)
        {
            EXPECT_EQ(flag.ask(cache, database), full) << flag.name << " full=" << full;
            // Started after the first question, so that only the repeat is measured. Both true and
            // false have to be remembered for the count to stay 0.
            const HandleCounter counter;
            EXPECT_EQ(flag.ask(cache, database), full) << flag.name;
            EXPECT_EQ(counter.Made(), 0u) << flag.name << " asked the database again";
        }
    }
}

// Separates questions that need rows from those that need only a table. The fake feature flag
// needs a row in ZTFakeFeatureLinkDist and all four menu tables, so losing any one of the five
// turns it false.
TEST_F(MsiQueryCacheTest, RowFlagsLookAtEveryTableTheyNeed)
{
    struct Case
    {
        std::vector<std::string> queries;
        Question ask;
        bool expected;
    };
    const Question fake = [](auto& c, auto d) { return c.HasFakeFeatureLinkDistTables(d); };
    const Question partFiles = [](auto& c, auto d) { return c.HasPartFileRows(d); };
    const Question cacheInfo = [](auto& c, auto d) { return c.HasPartCacheInfoRows(d); };
    const Question partProductEmpty = [](auto& c, auto d) { return c.IsProductPartProductTableEmpty(d); };
    // Each case damages one thing in an otherwise full package, so a wrong answer points at the
    // table that was not looked at. The last case runs the other way: HasComponentCostTable stays
    // true after the delete because it asks for the table, not for rows.
    const Case cases[] = {
        {{"DELETE FROM `ZTFakeFeatureLinkDist`"}, fake, false},  // the menu tables all exist
        {{"DROP TABLE `ZTFakeFeature`"}, fake, false},
        {{"DROP TABLE `ZTFakeFeatureMenuItem`"}, fake, false},
        {{"DROP TABLE `ZTFakeFeatureMenu`"}, fake, false},
        {{"DROP TABLE `ZTFakeFeatureMenuMenuItem`"}, fake, false},
        // msibuild's DELETE removes one row per statement, so the two rows go one by one.
        {{"DELETE FROM `ZTPartFile` WHERE `FileSize`=1024", "DELETE FROM `ZTPartFile` WHERE `FileSize`=2048"},
         partFiles,
         false},
        {{"DELETE FROM `ZTPartCacheInfo`"}, cacheInfo, false},
        {{"DROP TABLE `ZTPartCacheInfo`"}, cacheInfo, false},
        {{"DELETE FROM `ZTProductPartProduct`"}, partProductEmpty, true},
        {{"DELETE FROM `ZTComponentCost`"}, [](auto& c, auto d) { return c.HasComponentCostTable(d); }, true},
    };
    for (const Case& test : cases)
    {
        // A new cache for every case, since several cases ask the same question of differently
        // altered packages.
        CMsiQueryCache cache;
        EXPECT_EQ(test.ask(cache, FullWith(test.queries)), test.expected) << test.queries.front();
    }
    CMsiQueryCache cache;
    // The counterpart of the emptied case above: with its rows in place the table is not reported
    // as empty.
    EXPECT_FALSE(cache.IsProductPartProductTableEmpty(Open(*s_full)));
}

// Having both columns is not enough, their order counts: ProductCode has to come after ProductId.
// A missing table gives false and no exception.
TEST_F(MsiQueryCacheTest, SummaryPatchLayoutNeedsProductIdAndALaterProductCode)
{
    struct Case
    {
        const char* layout;
        const WCHAR* columns;  // null: the fixture's table; empty: none
        // Null means that no table is created. In the other cases the key is the first column of
        // the list.
        const WCHAR* key;
        bool expected;
    };
    const Case cases[] = {
        {"ProductId first, ProductCode later", nullptr, nullptr, true},
        {"ProductCode first", u"`ProductCode` CHAR(38) NOT NULL, `ProductId` CHAR(38) NOT NULL",
         u"ProductCode", false},
        {"no ProductId", u"`Name` CHAR(38) NOT NULL, `ProductCode` CHAR(38) NOT NULL", u"Name", false},
        {"no ProductCode", u"`ProductId` CHAR(38) NOT NULL, `Name` CHAR(38) NOT NULL", u"ProductId", false},
        {"no table", u"", nullptr, false},
    };
    for (const Case& test : cases)
    {
        const MsiSmartPtr<MsiDatabase> database = WritableCopy(*s_full);
        // The two conditions combine into three paths: both null keeps the fixture's table, both
        // set replaces it, and an empty column list with a null key drops it and creates nothing.
        if (test.columns != nullptr)
        {
            Run(database, u"DROP TABLE `ZTSummaryPatch`");
        }
        if (test.key != nullptr)
        {
            MsiOmegaString statement;
            // For the case without ProductId this ends in PRIMARY KEY `Name`, after the column
            // list with Name and ProductCode.
            statement.format(u"CREATE TABLE `ZTSummaryPatch` (%s PRIMARY KEY `%s`)", test.columns, test.key);
            Run(database, statement.c_str());
        }
        CMsiQueryCache cache;
        EXPECT_EQ(cache.SummaryPatchHasProductColumns(database), test.expected) << test.layout;
        const HandleCounter counter;
        EXPECT_EQ(cache.SummaryPatchHasProductColumns(database), test.expected) << test.layout;
        EXPECT_EQ(counter.Made(), 0u) << test.layout;
    }
}

// A remembered false is as final as a true. The cache does not watch the database and does not
// tell one database from another, so it suits a run that works on one unchanging package.
TEST_F(MsiQueryCacheTest, AnswersStayForTheRunEvenWhenTheDatabaseChanges)
{
    const MsiSmartPtr<MsiDatabase> database = WritableCopy(*s_bare);
    CMsiQueryCache cache;
    // Asked before the tables exist, so that false is what gets stored.
    EXPECT_FALSE(cache.HasConditionTable(database));
    EXPECT_FALSE(cache.HasPartFileRows(database));
    Run(database,
        u"CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, "
        u"`Condition` CHAR(255) PRIMARY KEY `Feature_`, `Level`)");
    Run(database,
        u"CREATE TABLE `ZTPartFile` (`ProductId` CHAR(38) NOT NULL, `FilePath` CHAR(255) NOT NULL, "
        u"`FileSize` LONG PRIMARY KEY `ProductId`, `FilePath`)");
    Run(database, u"INSERT INTO `ZTPartFile` (`ProductId`, `FilePath`, `FileSize`) VALUES ('P', 'a', 1)");
    // Makes sure the table is really there now; without this the false answers below could simply
    // be correct instead of remembered.
    ASSERT_TRUE(database->TableExists(u"Condition"));
    EXPECT_FALSE(cache.HasConditionTable(database));
    EXPECT_FALSE(cache.HasPartFileRows(database));
    // Another database later in the run gets the first one's answers too.
    EXPECT_FALSE(cache.HasConditionTable(Open(*s_full)));
}

// An exception stores nothing. The same cache object is used before and after the tables are
// created, and it gives real answers as soon as the query can succeed, unlike a false, which
// stays.
TEST_F(MsiQueryCacheTest, FailedQuestionsAreAskedAgain)
{
    const MsiSmartPtr<MsiDatabase> database = WritableCopy(*s_bare);
    CMsiQueryCache cache;
    // A missing table is an error here and not "empty", so callers ask HasProductPartProductTable
    // first.
    EXPECT_THROW(cache.IsProductPartProductTableEmpty(database), MsiInstallerError);
    EXPECT_THROW(cache.GetMediaVolumeLabelView(database), MsiInstallerError);
    Run(database,
        u"CREATE TABLE `ZTProductPartProduct` (`ProductCode` CHAR(38) NOT NULL, "
        u"`PartProductCode_` CHAR(38) NOT NULL PRIMARY KEY `ProductCode`, `PartProductCode_`)");
    Run(database,
        u"CREATE TABLE `ZTMediaProduct` (`ProductCode` CHAR(38) NOT NULL, "
        u"`VolumeLabel` CHAR(32) NOT NULL PRIMARY KEY `ProductCode`, `VolumeLabel`)");
    Run(database, u"INSERT INTO `ZTMediaProduct` (`ProductCode`, `VolumeLabel`) VALUES ('P', 'DISC9')");
    // No row was put into this table, so it exists and is empty, which is a proper answer and no
    // longer an error.
    EXPECT_TRUE(cache.IsProductPartProductTableEmpty(database));
    EXPECT_EQ(Rows(cache.GetMediaVolumeLabelView(database), u"P"), std::vector<std::string>{"DISC9"});
}

// The first half checks what each view selects, the second that repeated requests give the same
// view object and cost no handles of their own.
TEST_F(MsiQueryCacheTest, ViewsArePreparedOnceAndExecutedByTheCaller)
{
    const MsiSmartPtr<MsiDatabase> database = Open(*s_full);
    CMsiQueryCache cache;
    using Rows_ = std::vector<std::string>;
    EXPECT_EQ(Rows(cache.GetConditionView(database), u"F0"), Rows_{"NOT Installed|3"});
    EXPECT_EQ(Rows(cache.GetFeatureDisplayView(database), u"F2"), Rows_{"Installed|0|1"});
    // Two rows for one product. The extra parentheses keep the macro from splitting the list at
    // its comma.
    EXPECT_EQ(Rows(cache.GetMediaVolumeLabelView(database), kPartOne), (Rows_{"DISC1", "DISC2"}));
    EXPECT_EQ(Rows(cache.GetPartProductView(database), kPartOne),
              Rows_{"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0002}"});
    EXPECT_EQ(Rows(cache.GetUpgradeProductView(database), kPartOne),
              Rows_{"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0010}|1.0.0|2.0.0|1033|256|OLDPARTONE|ALL|0"});
    // This view is looked up by the part's name, while the ones above take a product code.
    EXPECT_EQ(Rows(cache.GetPartCacheInfoView(database), u"PartOne"), Rows_{"PartOneCache|core\\one|2"});
    EXPECT_EQ(Rows(cache.GetSummaryProductView(database,
                                               u"SELECT ProductName FROM ZTSummaryProduct WHERE "
                                               u"ProductCode=?"),
                   kPartOne),
              Rows_{"Part One"});

    // The part populate's loop: every later request is the same view, re-executed.
    const HandleCounter counter;
    // A raw pointer is enough for comparing, and it stays valid because the cache holds the view
    // after the temporary is gone.
    const MsiView* const first = cache.GetConditionView(database).get();
    for (const WCHAR* feature : {u"F1", u"F2", u"F3", u"F0"})
    {
        const MsiSmartPtr<MsiView> view = cache.GetConditionView(database);
        EXPECT_EQ(view.get(), first);
        MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
        parameters->SetString(1, feature);
        view->Execute(parameters);
        // Each row fetched takes one handle and the closing null takes none. F2 and F3 have no
        // Condition row, so their loops end at once.
        while (view->Fetch())
        {
        }
    }
    // Four parameter records and the two rows (F1, F0); nothing prepared or asked by the cache.
    EXPECT_EQ(counter.Made(), 6u);
}

// GetPartFileView and GetPartFileAttributesView share one slot, and so do all queries passed to
// GetSummaryProductView. Whoever asks first fixes the columns, and later callers get that view
// whatever they asked for.
TEST_F(MsiQueryCacheTest, TheFirstRequestOfASlotDecidesItsQuery)
{
    const MsiSmartPtr<MsiDatabase> database = Open(*s_full);
    {
        CMsiQueryCache cache;
        const MsiSmartPtr<MsiView> twoColumns = cache.GetPartFileView(database);
        const MsiSmartPtr<MsiView> asked = cache.GetPartFileAttributesView(database);
        EXPECT_EQ(asked.get(), twoColumns.get());
        // The attributes request still gets the two-column view, so the field count tells a caller
        // which of the two it holds.
        EXPECT_EQ(asked->GetColumnNames()->GetFieldCount(), 2u);
        EXPECT_EQ(Rows(asked, u"PartOne"),
                  (std::vector<std::string>{"bin\\one.dll|1024", "bin\\two.dll|2048"}));
    }
    {
        // The opposite order in a new cache: now the plain request receives all three columns.
        CMsiQueryCache cache;
        const MsiSmartPtr<MsiView> threeColumns = cache.GetPartFileAttributesView(database);
        EXPECT_EQ(cache.GetPartFileView(database).get(), threeColumns.get());
        EXPECT_EQ(threeColumns->GetColumnNames()->GetFieldCount(), 3u);
    }
    {
        CMsiQueryCache cache;
        const MsiSmartPtr<MsiView> first = cache.GetSummaryProductView(
            database, u"SELECT ProductName FROM ZTSummaryProduct WHERE ProductCode=?");
        const MsiSmartPtr<MsiView> second = cache.GetSummaryProductView(
            database, u"SELECT ProductVersion, ProductName FROM ZTSummaryProduct WHERE ProductCode=?");
        EXPECT_EQ(second.get(), first.get());
        // The second text, with ProductVersion in front, was never prepared; field 1 is still the
        // product name.
        EXPECT_EQ(Narrow(second->GetQuery()), "SELECT ProductName FROM ZTSummaryProduct WHERE ProductCode=?");
    }
    {
        // A caller's text is a statement, not a format: a '%' in it reaches Windows Installer as is.
        CMsiQueryCache cache;
        const MsiSmartPtr<MsiView> view = cache.GetSummaryProductView(
            database,
            u"SELECT ProductName FROM ZTSummaryProduct WHERE ProductName <> '%s%n' AND ProductCode=?");
        EXPECT_EQ(Narrow(view->GetQuery()),
                  "SELECT ProductName FROM ZTSummaryProduct WHERE ProductName <> '%s%n' AND ProductCode=?");
        // The row passes because its name differs from the literal, which shows that the query
        // runs as well as keeping its text.
        EXPECT_EQ(Rows(view, kPartOne), std::vector<std::string>{"Part One"});
    }
}

TEST_F(MsiQueryCacheTest, ViewsLiveAsLongAsTheCache)
{
    MsiSmartPtr<MsiDatabase> database = Open(*s_full);
    {
        CMsiQueryCache cache;
        // The smart pointer returned here dies at the end of the statement, so the count below
        // sees only the cache's own reference.
        const MsiView* view = cache.GetConditionView(database).get();
        cache.GetFeatureDisplayView(database);
        EXPECT_EQ(view->GetRefCount(), 1);  // only the slot holds it between requests
        // One reference from the local variable and one from each of the two prepared views. An
        // open view therefore keeps its database open.
        EXPECT_EQ(database->GetRefCount(), 3);
    }
    // Destroying the cache released both views and with them their references, leaving only the
    // local one.
    EXPECT_EQ(database->GetRefCount(), 1);
}

TEST_F(MsiQueryCacheTest, PropertiesAreReadOncePresentOrNot)
{
    const MsiSmartPtr<MsiDatabase> database = Open(*s_full);
    CMsiQueryCache cache;
    EXPECT_EQ(cache.GetDatabaseProperty(database, u"ProductName"), u"Large");
    // A missing property reads as an empty string and not as an error, and that answer is
    // remembered too.
    EXPECT_EQ(cache.GetDatabaseProperty(database, u"NoSuchProperty"), u"");
    EXPECT_EQ(cache.GetDatabaseProperty(database, u"productname"), u"");  // names are exact
    const HandleCounter counter;
    EXPECT_EQ(cache.GetDatabaseProperty(database, u"ProductName"), u"Large");
    EXPECT_EQ(cache.GetDatabaseProperty(database, u"NoSuchProperty"), u"");
    EXPECT_EQ(cache.GetDatabaseProperty(database, u"productname"), u"");
    EXPECT_EQ(counter.Made(), 0u);
}

// These answers come from the products installed on the machine, not from a package, so the test
// seeds a product and needs no database.
TEST_F(MsiQueryCacheTest, FeatureStatesAreAskedOncePerExactPair)
{
    using winplatform::msi::SeededProduct;
    SeededProduct product;
    product.productCode = kPartOne;
    product.productName = u"Part One";
    product.features = {{u"Core", u"", INSTALLSTATE_LOCAL}, {u"Extras", u"Core", INSTALLSTATE_ABSENT}};
    ASSERT_EQ(winplatform::msi::SeedProduct(product), ERROR_SUCCESS);

    CMsiQueryCache cache;
    EXPECT_EQ(cache.QueryFeatureState(kPartOne, u"Core"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(cache.QueryFeatureState(kPartOne, u"Extras"), INSTALLSTATE_ABSENT);
    EXPECT_EQ(cache.QueryFeatureState(kPartOne, u"Missing"), INSTALLSTATE_UNKNOWN);
    // A malformed product code gives an error state as the return value, not an exception, and it
    // is stored like any other state.
    EXPECT_EQ(cache.QueryFeatureState(u"not a product", u"Core"), INSTALLSTATE_INVALIDARG);

    // The machine changes under the run: each pair asked before keeps its first answer, error
    // states included, while a name that differs only in case is a new question.
    product.features = {{u"Core", u"", INSTALLSTATE_ABSENT},
                        {u"Extras", u"Core", INSTALLSTATE_ABSENT},
                        {u"Missing", u"", INSTALLSTATE_ABSENT}};
    ASSERT_EQ(winplatform::msi::SeedProduct(product), ERROR_SUCCESS);
    EXPECT_EQ(cache.QueryFeatureState(kPartOne, u"Core"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(cache.QueryFeatureState(kPartOne, u"Missing"), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(cache.QueryFeatureState(u"not a product", u"Core"), INSTALLSTATE_INVALIDARG);
    // The lookup itself ignores case and finds Core in its new state, while the cache compares
    // names exactly and so had no entry for this spelling.
    EXPECT_EQ(cache.QueryFeatureState(kPartOne, u"core"), INSTALLSTATE_ABSENT);
    // A new cache sees the changed machine, which proves that the LOCAL above came from memory.
    EXPECT_EQ(CMsiQueryCache().QueryFeatureState(kPartOne, u"Core"), INSTALLSTATE_ABSENT);
}

// What the feature and part populates of a distribution ask, feature by feature and part by part:
// the second pass over the same tree finds every answer in memory.
TEST_F(MsiQueryCacheTest, APopulatePassAsksTheDatabaseOnce)
{
    const MsiSmartPtr<MsiDatabase> database = Open(*s_full);
    CMsiQueryCache cache;
    const auto pass = [&]
    {
        // Counts what the pass itself must use: one parameter record per execution plus one record
        // per row. F0 with its single condition adds 1 + 1 = 2.
        MSIHANDLE callerHandles = 0;
        for (const WCHAR* feature : {u"F0", u"F1", u"F2", u"F3"})
        {
            // The result is not needed; the question is asked only so that the handle count covers
            // it.
            cache.HasDisableDirectoryBrowseTable(database);
            cache.HasFakeFeatureLinkDistTables(database);
            if (cache.HasConditionTable(database))
            {
                callerHandles += 1 + Rows(cache.GetConditionView(database), feature).size();
            }
            if (cache.HasFeatureDisplayTable(database))
            {
                callerHandles += 1 + Rows(cache.GetFeatureDisplayView(database), feature).size();
            }
        }
        for (const WCHAR* part : {kPartOne, u"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0002}"})
        {
            cache.HasComponentCostTable(database);
            callerHandles += 1 + Rows(cache.GetMediaVolumeLabelView(database), part).size();
            // The order matters: the emptiness question throws if the table does not exist, and
            // the short circuit keeps it from being asked then.
            if (cache.HasProductPartProductTable(database) && !cache.IsProductPartProductTableEmpty(database))
            {
                callerHandles += 1 + Rows(cache.GetPartProductView(database), part).size();
            }
            if (cache.HasPartFileRows(database) && cache.HasPartCacheInfoRows(database))
            {
                callerHandles += 1 + Rows(cache.GetPartCacheInfoView(database), u"PartOne").size();
                callerHandles += 1 + Rows(cache.GetPartFileView(database), u"PartOne").size();
            }
            cache.GetDatabaseProperty(database, u"ProductName");
            cache.GetDatabaseProperty(database, u"ZTARPVISIBLE");
        }
        return callerHandles;
    };
    HandleCounter first;
    const MSIHANDLE firstCaller = pass();
    EXPECT_GT(first.Made(), firstCaller);  // the first pass prepares the views and asks the tables
    // Constructed after the first counter was read, so that counter's closing probe is not counted
    // here.
    HandleCounter second;
    const MSIHANDLE secondCaller = pass();
    EXPECT_EQ(secondCaller, firstCaller);
    EXPECT_EQ(second.Made(), secondCaller);  // only the caller's parameters and rows
}

}  // namespace
