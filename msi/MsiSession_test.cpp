/*
 * Runs MsiSession against the real msi.dll, using the package supplied by the PackageTest base.
 * Expected values such as the greeting, the product version and the feature names come from that
 * package, so the two must change together. Failures are caught with CatchMsiError and mostly
 * compared by error code. The message buffer test stands outside the fixture because it needs no
 * session.
 */
#include "msi/MsiSession.h"

#include "msi/MsiRecord.h"
#include "msi/WrapperTestSupport.h"

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;
using wrappertest::Text;

// True when msi.dll exports the ordinal (the wrappers bind the costing functions by ordinal).
bool Exports(unsigned ordinal)
{
    // MAKEINTRESOURCEA puts the number where a name pointer would go, which is how GetProcAddress
    // looks up an export by ordinal.
    return GetProcAddress(LoadLibraryW(u"msi.dll"), MAKEINTRESOURCEA(ordinal)) != nullptr;
}

class MsiAccessSession : public wrappertest::PackageTest
{
protected:
    // Runs before each test, so a property set in one test is not seen by the next.
    void SetUp() override { m_session = MsiSession::OpenPackage(PackagePath().c_str()); }

    std::string Property(const WCHAR* name)
    {
        // A fresh string for each read: GetProperty may leave its output alone, and a reused one
        // would then show the previous value.
        MsiOmegaString value;
        return Text(m_session->GetProperty(value, name));
    }

    MsiSmartPtr<MsiSession> m_session;
};

TEST_F(MsiAccessSession, OpensAndDescribesWhatItWasOpenedOn)
{
    EXPECT_NE(m_session->GetHandle(), 0u);
    EXPECT_EQ(Describe(*m_session), "MsiSession Object opened on " + wrappertest::Narrow(PackagePath()));

    MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(PackagePath().c_str());
    // A session opened through a database object has no source text, so its description stops
    // after the class name.
    MsiSmartPtr<MsiSession> onDatabase = database->OpenPackage();
    EXPECT_EQ(Describe(*onDatabase), "MsiSession Object");
    MsiOmegaString value;
    EXPECT_EQ(Text(onDatabase->GetProperty(value, u"GREETING")), "hello");

    // A handle taken over without ownership stays open after the wrapper went.
    const MSIHANDLE handle = m_session->GetHandle();
    {
        // The wrapper is destroyed at the closing brace; reading a property through m_session
        // afterwards shows that the handle is still open.
        MsiSmartPtr<MsiSession> borrowed = MsiSession::FromHandle(handle, false);
        EXPECT_EQ(Describe(*borrowed), "MsiSession Object opened on (on active MSI)");
    }
    EXPECT_EQ(Property(u"GREETING"), "hello");

    const std::u16string missing = testsupport::ZPath(Builder().Folder() / "missing.msi");
    EXPECT_NE(CatchMsiError([&] { MsiSession::OpenPackage(missing.c_str()); }).GetErrorCode(), 0);
}

TEST_F(MsiAccessSession, PropertiesAndFormattedText)
{
    EXPECT_EQ(Property(u"ProductVersion"), "2.4.6");
    m_session->SetProperty(u"NUMBER", -5);
    EXPECT_EQ(Property(u"NUMBER"), "-5");
    // A value of 1000 characters cannot fit the one-character probe, so this goes through the
    // second call with a buffer of 1001.
    const std::u16string longValue(1000, u'v');
    m_session->SetProperty(u"LONG", longValue.c_str());
    EXPECT_EQ(Property(u"LONG"), std::string(1000, 'v'));
    // An unset property reads as empty text and raises nothing, while an empty property name is
    // refused.
    EXPECT_EQ(Property(u"UNSET"), "");
    EXPECT_NE(CatchMsiError([&] { m_session->SetProperty(u"", u"x"); }).GetErrorCode(), 0);

    MsiOmegaString text;
    EXPECT_EQ(Text(m_session->Format(text, u"no brackets here")), "no brackets here");
    // Relies on NUMBER having been set to -5 above.
    EXPECT_EQ(Text(m_session->Format(text, u"[GREETING], [NUMBER]!")), "hello, -5!");
}

TEST_F(MsiAccessSession, ConditionsAndTheirErrors)
{
    EXPECT_EQ(m_session->EvaluateCondition(u"GREETING=\"hello\""), MSICONDITION_TRUE);
    EXPECT_EQ(m_session->EvaluateCondition(u"GREETING=\"bye\""), MSICONDITION_FALSE);
    // An empty condition is neither true nor false but has its own answer.
    EXPECT_EQ(m_session->EvaluateCondition(u""), MSICONDITION_NONE);
    // The unclosed parentheses make Windows Installer answer MSICONDITION_ERROR, whose value 3
    // appears at the end of the expected text.
    const MsiInstallerError error = CatchMsiError([&] { m_session->EvaluateCondition(u"((GREETING"); });
    EXPECT_EQ(error.GetErrorCode(), ERROR_INVALID_PARAMETER);
    const std::string expected = "MsiEvaluateCondition. InstallSession=MsiSession Object opened on " +
                                 wrappertest::Narrow(PackagePath()) + ", Condition=((GREETING, Returned=3";
    EXPECT_EQ(Describe(error), expected);
    EXPECT_EQ(error.GetRecord()->GetInteger(1), 1);
}

TEST_F(MsiAccessSession, EachActiveDatabaseIsANewHandle)
{
    MsiSmartPtr<MsiDatabase> first = m_session->GetActiveDatabase();
    MsiSmartPtr<MsiDatabase> second = m_session->GetActiveDatabase();
    // Both handles are open at the same time, so equal numbers would mean that one handle was
    // shared.
    EXPECT_NE(first->GetHandle(), second->GetHandle());
    EXPECT_EQ(Describe(*first), "MSI Database Handle: " + std::to_string(first->GetHandle()) + " ()");
    // Dropping the only reference closes the install handle; the database handle must go on
    // working without it.
    m_session = MsiSmartPtr<MsiSession>();
    EXPECT_TRUE(first->TableExists(u"Property"));

    MsiSmartPtr<MsiSession> none = MsiSession::FromHandle(0, false);
    EXPECT_EQ(CatchMsiError([&] { none->GetActiveDatabase(); }).GetErrorCode(), ERROR_INVALID_PARAMETER);
}

TEST_F(MsiAccessSession, MessagesAndActions)
{
    // These calls pass if nothing raises; the log itself is not read back.
    m_session->LogInfo(u"line %d of %s", 1, u"the log");
    // An empty format takes the early return of BuildMessageText, and a record with empty text is
    // still sent.
    m_session->ProcessFormattedMessage(MsiSession::kMessageInfo, u"");
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    record->SetString(0, u"plain");
    m_session->ProcessMessage(MsiSession::kMessageInfo, record);
    // Windows Installer answers -1 for a handle it does not know: that alone raises.
    MsiSmartPtr<MsiSession> stale = MsiSession::FromHandle(0x7FFFFFF0, false);
    EXPECT_EQ(CatchMsiError([&] { stale->ProcessMessage(MsiSession::kMessageInfo, record); }).GetErrorCode(),
              -1);

    EXPECT_NE(CatchMsiError([&] { m_session->DoAction(u"NoSuchAction"); }).GetErrorCode(), 0);
    EXPECT_NE(CatchMsiError([&] { m_session->Sequence(u"NoSuchTable"); }).GetErrorCode(), 0);
}

TEST(MsiAccessSessionMessageText, BufferGrowsByTwiceTheFormat)
{
    // Two characters of "%s" and 38 dots make 40, so the buffer grows in steps of 80.
    const std::u16string format = u"%s" + std::u16string(38, u'.');
    ASSERT_EQ(format.size(), 40u);
    // 162 inserted characters and 38 dots make 200. With three to spare that needs 203, which
    // rules out 80 and 160 and leaves 240.
    const std::u16string insert(162, u'x');
    size_t capacity = 0;
    // A va_list can only be started inside a variadic function, hence the ellipsis on the lambda.
    const auto build = [&](const WCHAR* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        std::u16string text = msiaccess::BuildMessageText(fmt, args, &capacity);
        va_end(args);
        return text;
    };
    const std::u16string text = build(format.c_str(), insert.c_str());
    EXPECT_EQ(text.size(), 200u);
    EXPECT_EQ(text, insert + std::u16string(38, u'.'));
    EXPECT_EQ(capacity, 240u);
    // 77 characters fit in 80 (three to spare); 78 do not.
    build(format.c_str(), std::u16string(39, u'y').c_str());
    EXPECT_EQ(capacity, 80u);
    build(format.c_str(), std::u16string(40, u'y').c_str());
    EXPECT_EQ(capacity, 160u);
    EXPECT_EQ(build(u""), u"");
}

TEST_F(MsiAccessSession, CostingFoldersAndFeatureStates)
{
    // ASSERT stops the test here, before any call that depends on a missing ordinal.
    for (const unsigned ordinal : {80u, 58u, 139u, 62u, 140u, 147u})
    {
        ASSERT_TRUE(Exports(ordinal)) << "msi.dll lacks ordinal " << ordinal;
    }
    // Costing has to run in this order. Target paths and feature and component states can be
    // queried only after CostFinalize.
    m_session->DoAction(u"CostInitialize");
    m_session->DoAction(u"FileCost");
    m_session->DoAction(u"CostFinalize");
    MsiOmegaString path;
    m_session->GetTargetPath(path, u"INSTALLDIR");
    // Only the end of the path is compared, because the root depends on the machine.
    EXPECT_NE(Text(path).find("Wrapper\\"), std::string::npos) << Text(path);
    m_session->SetTargetPath(u"INSTALLDIR", u"C:\\Elsewhere\\");
    EXPECT_EQ(Text(m_session->GetTargetPath(path, u"INSTALLDIR")), "C:\\Elsewhere\\");
    EXPECT_EQ(CatchMsiError([&] { m_session->GetTargetPath(path, u"NOSUCHDIR"); }).GetErrorCode(),
              ERROR_DIRECTORY);

    // The state is what is installed now, and the action is what an installation would do: Main is
    // absent but would be installed locally.
    EXPECT_EQ(m_session->GetFeatureState(u"Main"), INSTALLSTATE_ABSENT);
    EXPECT_EQ(m_session->GetFeatureAction(u"Main"), INSTALLSTATE_LOCAL);
    // Level 3 selects Documentation; the explicit request below then overrides the level for that
    // one feature.
    m_session->SetInstallLevel(3);
    EXPECT_EQ(m_session->GetFeatureAction(u"Documentation"), INSTALLSTATE_LOCAL);
    m_session->SetFeatureState(u"Documentation", INSTALLSTATE_ABSENT);
    EXPECT_EQ(m_session->GetFeatureAction(u"Documentation"), INSTALLSTATE_ABSENT);
    // INSTALLSTATE_LOCAL is 3, so this tests the bit with value 8.
    EXPECT_NE(m_session->GetFeatureValidStates(u"Main") & (1u << INSTALLSTATE_LOCAL), 0u);
    EXPECT_EQ(m_session->GetComponentState(u"Core"), INSTALLSTATE_ABSENT);
    EXPECT_EQ(m_session->GetComponentAction(u"Core"), INSTALLSTATE_LOCAL);
    // Nothing to remove of a component that is not installed: no longer a local action.
    m_session->SetComponentState(u"Core", INSTALLSTATE_ABSENT);
    EXPECT_NE(m_session->GetComponentAction(u"Core"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(CatchMsiError([&] { m_session->GetFeatureState(u"NoSuchFeature"); }).GetErrorCode(),
              ERROR_UNKNOWN_FEATURE);
}

}  // namespace
