// Translations chosen by the run-time's language, and the codec for narrow strings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <filesystem>

#include "HostFixture.h"
#include "testsupport/TempDir.h"

namespace qthosttest
{
namespace
{

// Looks the text up on the Qt GUI thread. Without a matching translator Qt returns the source
// text, so "Hello" means that none is installed.
QString Translated(IQtHost2* host)
{
    QString text;
    RunOnQtGUIThread(host, [&text] { text = QCoreApplication::translate("QtHostTest", "Hello"); });
    return text;
}

// Starts the host with Korean as its language and a resource folder holding the same translation
// twice, at the top and in "sub", so tests can install two files with equal content but different
// paths.
class LocaleTest : public HostTest
{
protected:
    void SetUp() override
    {
        // Plain file calls: this thread must not touch Qt before qthost starts it.
        const std::filesystem::path folder = scratch.Path() / "Korean";
        std::filesystem::create_directories(folder / "sub");
        std::filesystem::copy_file(QTHOST_TEST_QM, folder / "qthost_test_ko.qm");
        std::filesystem::copy_file(QTHOST_TEST_QM, folder / "sub" / "qthost_test_ko.qm");
        resources = QString::fromStdString(folder.string());
        // The callback is filled in before the base SetUp hands it to getQtHost, so the host sees
        // these values from its start.
        callback.language = QStringLiteral("Korean");
        callback.resourceFolder = resources;
        HostTest::SetUp();
    }

    testsupport::TempDir scratch{"qthost-locale"};
    QString resources;
};

}  // namespace

TEST_F(LocaleTest, ATranslationIsInstalledAndRemovedByName)
{
    EXPECT_EQ(QStringLiteral("Hello"), Translated(host));
    // The second name has a backslash, so the Windows separator has to reach the file in "sub" for
    // both install and removal.
    for (const char16_t* name : {u"qthost_test_ko.qm", u"sub\\qthost_test_ko.qm"})
    {
        ASSERT_EQ(S_OK, host->InstallLocaleData(name, nullptr)) << QString::fromUtf16(name).toStdString();
        EXPECT_EQ(QString::fromUtf8("안녕하세요"), Translated(host));
        EXPECT_EQ(S_OK, host->RemoveLocaleData(name, nullptr));
        EXPECT_EQ(QStringLiteral("Hello"), Translated(host));
        // The first removal took the only translator of that name, so a repeat finds nothing and
        // fails.
        EXPECT_EQ(E_FAIL, host->RemoveLocaleData(name, nullptr));
    }
    // An absolute path must work as well as a name relative to the resource folder.
    const std::u16string absolute = (resources + "/qthost_test_ko.qm").toStdU16String();
    EXPECT_EQ(S_OK, host->InstallLocaleData(absolute.c_str(), nullptr));
    EXPECT_EQ(S_OK, host->RemoveLocaleData(absolute.c_str(), nullptr));
}

TEST_F(LocaleTest, WithoutAFileNameEveryTranslationOfTheParentIsRemoved)
{
    ASSERT_EQ(S_OK, host->InstallLocaleData(u"qthost_test_ko.qm", nullptr));
    ASSERT_EQ(S_OK, host->InstallLocaleData(u"sub/qthost_test_ko.qm", nullptr));
    // With a null name and a null parent, one call must remove both translators; the second call
    // below fails because none is left.
    EXPECT_EQ(S_OK, host->RemoveLocaleData(nullptr, nullptr));
    EXPECT_EQ(QStringLiteral("Hello"), Translated(host));
    EXPECT_EQ(E_FAIL, host->RemoveLocaleData(nullptr, nullptr));
}

TEST_F(LocaleTest, TranslationsBelongToTheirParentObject)
{
    QObject* owner = nullptr;
    // The owner is made on the Qt GUI thread because the translator is created there as its child,
    // and Qt requires parent and child to live on the same thread.
    RunOnQtGUIThread(host, [&owner] { owner = new QObject; });
    ASSERT_EQ(S_OK, host->InstallLocaleData(u"qthost_test_ko.qm", owner));
    // A null parent stands for the application object on install, so this removal does not reach a
    // translator owned by another object, and the Korean text stays.
    EXPECT_EQ(E_FAIL, host->RemoveLocaleData(u"qthost_test_ko.qm", nullptr));
    EXPECT_EQ(QString::fromUtf8("안녕하세요"), Translated(host));
    // Ending the parent ends its translations.
    RunOnQtGUIThread(host, [owner] { delete owner; });
    // Deleting the owner deletes its child translator, and a QTranslator takes itself off the
    // application when destroyed.
    EXPECT_EQ(QStringLiteral("Hello"), Translated(host));
}

TEST_F(LocaleTest, TranslationFailuresAreReported)
{
    EXPECT_EQ(E_FAIL, host->InstallLocaleData(u"missing.qm", nullptr));
    // Unlike the missing file, this one exists and opens, so the failure has to come from
    // QTranslator rejecting its content.
    QFile notQm(resources + "/broken.qm");
    ASSERT_TRUE(notQm.open(QIODevice::WriteOnly));
    notQm.write("not a translation");
    notQm.close();
    EXPECT_EQ(E_FAIL, host->InstallLocaleData(u"broken.qm", nullptr));

    // Changed while the host is running: the callback's own error code must come back unchanged,
    // even though the file named below exists.
    callback.languageResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, host->InstallLocaleData(u"qthost_test_ko.qm", nullptr));
    EXPECT_EQ(E_ACCESSDENIED, host->RemoveLocaleData(u"qthost_test_ko.qm", nullptr));
    QString language;
    EXPECT_EQ(E_ACCESSDENIED, host->GetLanguage(&language));
}

TEST_F(LocaleTest, GetLanguageAsksTheHost)
{
    QString language;
    EXPECT_EQ(S_OK, host->GetLanguage(&language));
    EXPECT_EQ(QStringLiteral("Korean"), language);
    EXPECT_EQ(E_POINTER, host->GetLanguage(nullptr));
}

TEST_F(LocaleTest, TheLanguageChoosesTheCodecOfTheDebuggerOutput)
{
    // The two Hangul syllables take four bytes in EUC-KR and six in UTF-8, so the bytes found in
    // the output show which codec wrote them.
    const QString warning = QString::fromUtf8("경고");
    const struct
    {
        const char* language;
        QByteArray written;
    } rows[] = {{"Korean", QTextCodec::codecForName("EUC-KR")->fromUnicode(warning)},
                {"Swedish", warning.toUtf8()}};
    for (const auto& row : rows)
    {
        callback.language = QString::fromUtf8(row.language);
        // A null file name installs no translation, yet the call succeeds and the output that
        // follows must use the codec of the language just set.
        ASSERT_EQ(S_OK, host->InstallLocaleData(nullptr, nullptr)) << row.language;
        // A new capture for each row, so output from the Korean pass cannot satisfy the Swedish
        // one.
        const StderrCapture errors;
        qWarning("%s", warning.toUtf8().constData());
        EXPECT_NE(std::string::npos, errors.Text().find(row.written.toStdString())) << row.language;
    }
    // The resource folder is named after the language: its parent is where plug-ins are found.
    EXPECT_TRUE(QCoreApplication::libraryPaths().contains(QString::fromStdString(scratch.Path().string())));
}

TEST_F(LocaleTest, TheLanguagesCodecLeavesFileNamesAlone)
{
    // The folder name itself is Korean, so opening the file below fails if the language's codec
    // leaks into Qt's handling of file names.
    const std::filesystem::path korean = scratch.Path() / u8"한국어";
    std::filesystem::create_directories(korean);
    std::filesystem::copy_file(QTHOST_TEST_QM, korean / "qthost_test_ko.qm");
    callback.resourceFolder = QString::fromStdString(korean.string());
    // Taken before the language is applied, to compare with the codec afterwards.
    const QByteArray localeCodec = QTextCodec::codecForLocale()->name();

    ASSERT_EQ(S_OK, host->InstallLocaleData(nullptr, nullptr));
    EXPECT_EQ(localeCodec, QTextCodec::codecForLocale()->name());
    ASSERT_EQ(S_OK, host->InstallLocaleData(u"qthost_test_ko.qm", nullptr));
    EXPECT_EQ(QString::fromUtf8("안녕하세요"), Translated(host));
}

// Uses no fixture, because the host object passed here lacks the callback interface; locale calls
// then report E_NOINTERFACE, while creating widgets must still work.
TEST(QtHostLocale, WithoutACallbackInterfaceLocaleOperationsSayNoInterface)
{
    BareHostObject bare;
    IQtHost2* host = nullptr;
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &bare));
    EXPECT_EQ(E_NOINTERFACE, host->InstallLocaleData(u"qthost_test_ko.qm", nullptr));
    EXPECT_EQ(E_NOINTERFACE, host->InstallLocaleData(nullptr, nullptr));
    EXPECT_EQ(E_NOINTERFACE, host->RemoveLocaleData(u"qthost_test_ko.qm", nullptr));
    QString language;
    EXPECT_EQ(E_NOINTERFACE, host->GetLanguage(&language));
    QWidget* widget = nullptr;
    EXPECT_EQ(S_OK, CreateWith(
                        host, [] { return new QWidget; }, &widget));
    // Widgets may only be destroyed on the Qt GUI thread, and this must happen before the release
    // below shuts the host down.
    RunOnQtGUIThread(host, [widget] { delete widget; });
    host->Release();
}

}  // namespace qthosttest
