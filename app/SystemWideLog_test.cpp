/*
 * Runs the installation summary log and the details file against real files and checks what lands
 * on disk. The tests build a SystemWideLogging over the fixture's installer log, initialize it
 * with sample facts, send changes through its setters and read the files back as UTF-8, masking
 * times and run numbers where they vary. Some plant an obstacle before or during the run, such as
 * a foreign document, a directory or a link, and check both the record and what the obstacle stood
 * for. The installer log is read last, because reading it closes it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/ArdoLogStream.h"
#include "app/SystemWideLogging.h"
#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"
#include "toolbox/XmlFile.h"

namespace fs = std::filesystem;

namespace
{

// A UTF-16LE file with its byte-order mark as UTF-8, the mark shown as "#".
std::string ReadUtf16(const fs::path& path)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    std::u16string text;
    // Stops before an unpaired last byte, so a file of odd length loses that byte instead of being
    // read past its end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        // Low byte first. The casts to unsigned char keep bytes from 0x80 up from being
        // sign-extended into the other half: FF FE has to give 0xFEFF.
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    if (!text.empty() && text[0] == 0xFEFF)
    {
        // The visible "#" makes a missing mark show up as a difference when the text is compared
        // with a golden file.
        return "#" + winplatform::ToUtf8(text.substr(1));
    }
    return winplatform::ToUtf8(text);
}

// Time texts ("Thu Dec 17 17:10:14 2026") and details numbers masked.
std::string MaskTimes(const std::string& text)
{
    static const std::regex time("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}");
    // Twelve digits fit the numbers of years from 2000 on, such as 126347194516. A 1999 number has
    // eleven and would stay unmasked.
    static const std::regex number("\\d{12} - ");
    return std::regex_replace(std::regex_replace(text, time, "TIME"), number, "NUMBER - ");
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    // A missing folder gives an empty list, so a test can count files without checking for the
    // folder first. The sort is needed because directory_iterator promises no order and some tests
    // index the result.
    std::vector<fs::path> files;
    if (fs::exists(folder))
    {
        for (const auto& entry : fs::directory_iterator(folder))
        {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

VolumeIdValues SampleIds()
{
    return {u"{6C1B1D2E-0000-4000-8000-000000000001}",
            u"{6C1B1D2E-0000-4000-8000-000000000002}",
            u"1.0.0.0",
            u"Full",
            u"ENU",
            u"1",
            u"\\setup.exe",
            u"update.ini"};
}

// Gives each test its own temporary folder, which holds both the installer log and a stand-alone
// "ProgramData". m_dir is declared before m_log, so the stream is destroyed before the folder
// object.
class AppRecordsSummaryLog : public ::testing::Test
{
protected:
    void SetUp() override { m_log.Open(testsupport::ZPath(m_dir.Path() / "setup.log").c_str(), false); }

    SystemWideLogging::RunFacts Facts(const char16_t* title = u"Sample Suite", bool modify = false) const
    {
        SystemWideLogging::RunFacts facts;
        facts.modify = modify;
        facts.distributionTitle = title;
        facts.readVolumeId = SampleIds;
        // Keeps the record inside the temporary folder; a test that clears this field gets the
        // system's common folder instead.
        facts.commonAppData = testsupport::ZPath(m_dir.Path() / "ProgramData");
        return facts;
    }
    fs::path Logs() const { return m_dir.Path() / "ProgramData" / "Velmora" / "Installation Logs"; }
    fs::path Summary() const { return Logs() / "InstallationSummaryLog.xml"; }
    std::string InstallerLog()
    {
        // Closed before reading so that the file is complete. Call this after the last step that
        // logs, since later lines would find the stream closed.
        m_log.Close();
        return ReadUtf16(m_dir.Path() / "setup.log");
    }
    static std::string Golden(const char* name)
    {
        // Raw bytes, compared with text that has already been converted and masked: the golden
        // files therefore hold UTF-8 with "#" for the mark, and TIME and NUMBER in place of the
        // varying parts.
        return testsupport::ReadFileBytes(fs::path(APP_RECORDS_TESTDATA) / name);
    }

    testsupport::TempDir m_dir{"records"};
    ArdoLogFileStream m_log;
};

}  // namespace

TEST(AppRecordsNames, DetailsNumberAndSafeTitle)
{
    // Built up step by step: 126 * 1000 + 347 = 126347, with the hour 12634719, with the minute
    // 1263471945, with the second 126347194516. The result exceeds 32 bits, hence the LL literals.
    EXPECT_EQ(SystemWideLog::DetailsNumber(126, 347, 19, 45, 16), 126347194516LL);
    // The first second of 1999: 99 * 1000 + 0 = 99000, followed by three empty pairs of digits.
    // Day 0 is January 1.
    EXPECT_EQ(SystemWideLog::DetailsNumber(99, 0, 0, 0, 0), 99000000000LL);
    const struct
    {
        // Each forbidden character becomes one "_", so the length stays the same. Dots are kept,
        // since without a separator ".." cannot climb a folder; control characters such as a tab
        // or 0x1F are replaced and letters beyond ASCII pass through.
        const char16_t* title;
        const char16_t* safe;
    } rows[] = {
        {u"Sample Suite 2026", u"Sample Suite 2026"},
        {u"..\\..\\Windows\\evil", u".._.._Windows_evil"},
        {u"a/b:c*d?e\"f<g>h|i", u"a_b_c_d_e_f_g_h_i"},
        {u"tab\there\x1f", u"tab_here_"},
        {u"Grüße ✓", u"Grüße ✓"},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(SystemWideLog::FileNameSafe(row.title), row.safe) << winplatform::ToUtf8(row.title);
    }
    EXPECT_EQ(std::u16string(SystemWideLogging::StateText(2)), u"absent");
    EXPECT_EQ(std::u16string(SystemWideLogging::StateText(3)), u"local");
    // A state without a word gives an empty text, not a null pointer, which the string constructor
    // here could not take.
    EXPECT_EQ(std::u16string(SystemWideLogging::StateText(-1)), u"");
}

// A new machine: both folders made, one event, and the details file grows in event order; each
// change rewrites the files (UTF-16LE, mark, CR LF).
TEST_F(AppRecordsSummaryLog, ARunWritesItsEventAndItsDetails)
{
    SystemWideLogging logging(m_log);
    logging.InitializeSystemWideLogging(Facts());
    ASSERT_NE(logging.Get(), nullptr);
    logging.SetDetailedLogStartTime(u"Thu Dec 17 17:10:14 2026");
    logging.SetDetailedLogPathItemValue(u"Z:\\media\\sample");
    logging.SetDetailedLogDistTypeItemValue(u"ZT");
    logging.SetDetailedLogLaunchedByItemValue(u"User");
    logging.SetDetailedLogInitializationEndTime(u"Thu Dec 17 17:10:15 2026");
    logging.SetDetailedLogDirectoryDirItem(u"INSTALLDIR", u"C:\\Program Files\\Sample\\");
    logging.SetDetailedLogDirectoryFeatureItem(u"Core", u"INSTALLDIR", u"C:\\Program Files\\Sample\\");
    // Sent after another entry has been written, so an update that appended a second INSTALLDIR
    // instead of changing the first would differ from the golden file.
    logging.SetDetailedLogDirectoryDirItem(u"INSTALLDIR", u"D:\\Sample\\");  // updated in place
    logging.SetDetailedLogFeatureItem(u"Core Files", u"Core", u"absent", u"local");
    logging.SetDetailedLogFeatureItem(u"Extras", u"Extras", u"local", u"absent");
    logging.SetDetailedLogMSIItem(u"core.msi", u"0");
    logging.SetDetailedLogMSIItem(u"extras.msi", u"0");
    logging.SetDetailedLogCustomExecuteItem(u"Readme", u"notepad readme.txt", u"0");

    // Until the end the event says the run has not finished.
    EXPECT_NE(ReadUtf16(Summary()).find("returnCode=\"-1\""), std::string::npos);
    // Overwrites the "-1" set at initialization, so the golden summary shows the finished state.
    logging.SetSummaryLogInstallEventAttrReturnValue(u"0");
    logging.SetDetailedLogReturnCodeItemValue(u"0");
    logging.SetDetailedLogEndTime(u"Thu Dec 17 17:11:00 2026");

    // Compared only after the last setter, because each change rewrites its file and the golden
    // files describe the end of the run.
    EXPECT_EQ(MaskTimes(ReadUtf16(Summary())), Golden("summary.golden.xml"));
    const std::vector<fs::path> details = FilesIn(Logs() / "Details");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(MaskTimes(details[0].filename().string()), "NUMBER - Sample Suite.xml");
    EXPECT_EQ(MaskTimes(ReadUtf16(details[0])), Golden("details.golden.xml"));
    const std::string log = InstallerLog();
    EXPECT_NE(log.find("***Progress Info*** Start: InitializeSystemWideLog. "), std::string::npos);
    EXPECT_NE(log.find("***Progress Info*** End: InitializeSystemWideLog. "), std::string::npos);
    // A failing setter does not throw to its caller but leaves an "Error:" line, so this is what
    // proves that none of the calls above failed.
    EXPECT_EQ(log.find("Error:"), std::string::npos) << log;
}

TEST_F(AppRecordsSummaryLog, TheDefaultPlaceIsTheMachinesProgramData)
{
    SystemWideLogging logging(m_log);
    SystemWideLogging::RunFacts facts = Facts();
    // An empty base folder makes SystemWideLog ask the system, so this test writes outside the
    // temporary folder.
    facts.commonAppData.clear();
    logging.InitializeSystemWideLogging(facts);
    ASSERT_NE(logging.Get(), nullptr);
    EXPECT_EQ(logging.Get()->GetSummaryPath(),
              u"C:\\ProgramData\\Velmora\\Installation Logs\\InstallationSummaryLog.xml");
    // The record keeps Windows paths; the file check needs the host path behind it, and the
    // mapping may yield none.
    const auto host = winplatform::HostPathFor(logging.Get()->GetDetailsPath());
    ASSERT_TRUE(host.has_value());
    EXPECT_TRUE(fs::exists(*host));
}

// "tree" gives modify; without a title the event type names the file, under an install root.
TEST_F(AppRecordsSummaryLog, ModifyWithoutTitle)
{
    SystemWideLogging logging(m_log);
    logging.InitializeSystemWideLogging(Facts(u"", true));
    ASSERT_NE(logging.Get(), nullptr);
    EXPECT_NE(ReadUtf16(Summary()).find("eventType=\"modify\""), std::string::npos);
    const std::vector<fs::path> details = FilesIn(Logs() / "Details");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(MaskTimes(details[0].filename().string()), "NUMBER - modify.xml");
    // The root element is installDetails for a modify run too; only the summary's eventType and,
    // here, the file name tell the two kinds apart.
    EXPECT_NE(ReadUtf16(details[0]).find("<installDetails version=\"1.0\">"), std::string::npos);
}

// A title that names folders stays one file name inside Details.
TEST_F(AppRecordsSummaryLog, TheTitleCannotLeaveTheDetailsFolder)
{
    SystemWideLogging logging(m_log);
    // Four backslashes become four "_", which leaves a single name: "..\..\..\Windows\win" turns
    // into ".._.._.._Windows_win".
    logging.InitializeSystemWideLogging(Facts(u"..\\..\\..\\Windows\\win"));
    ASSERT_NE(logging.Get(), nullptr);
    const std::vector<fs::path> details = FilesIn(Logs() / "Details");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(MaskTimes(details[0].filename().string()), "NUMBER - .._.._.._Windows_win.xml");
    EXPECT_EQ(FilesIn(m_dir.Path() / "ProgramData").size(), 1u);  // only Velmora
}

TEST_F(AppRecordsSummaryLog, AForeignRootIsLeftAloneAndNothingIsRecorded)
{
    fs::create_directories(Logs());
    // Well-formed and even holding an installEvent, so only the name of its root can be the reason
    // for refusing it.
    const std::string foreign = "<?xml version=\"1.0\"?>\n<other><installEvent/></other>\n";
    {
        std::ofstream(Summary(), std::ios::binary) << foreign;
    }
    SystemWideLogging logging(m_log);
    logging.InitializeSystemWideLogging(Facts());
    EXPECT_EQ(logging.Get(), nullptr);
    // With no record held, the setter returns before it touches a file and without logging a
    // failure.
    logging.SetDetailedLogMSIItem(u"core.msi", u"0");
    EXPECT_EQ(testsupport::ReadFileBytes(Summary()), foreign);
    // The details file is made only after the summary log has opened, so a refusal leaves no
    // Details folder behind.
    EXPECT_FALSE(fs::exists(Logs() / "Details"));
    // Refusing a foreign document ends the initialization quietly: the start line is logged, but
    // no error.
    EXPECT_EQ(InstallerLog().find("Error:"), std::string::npos);
}

TEST_F(AppRecordsSummaryLog, AnUnreadableLogIsSetAsideAndANewOneBegins)
{
    fs::create_directories(Logs());
    {
        // Cut off inside a tag, so it cannot be parsed. Unlike a foreign root, this does not end
        // the record.
        std::ofstream(Summary(), std::ios::binary) << "<summary><installEvent";
    }
    SystemWideLogging logging(m_log);
    logging.InitializeSystemWideLogging(Facts());
    ASSERT_NE(logging.Get(), nullptr);
    std::vector<std::string> names;
    for (const fs::path& file : FilesIn(Logs()))
    {
        names.push_back(MaskTimes(file.filename().string()));
    }
    // The set-aside name holds no ":" (a file name cannot).
    const std::regex aside(
        "InstallationSummaryLog\\.xml\\.[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d-\\d\\d-\\d\\d \\d{4}");
    // The indexes below rely on the sorted list: "Details" comes first, and the log's own name
    // sorts before the longer set-aside name that begins with it.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Details");
    EXPECT_EQ(names[1], "InstallationSummaryLog.xml");
    EXPECT_TRUE(std::regex_match(names[2], aside)) << names[2];
    // Setting aside keeps the damaged content byte for byte.
    EXPECT_EQ(testsupport::ReadFileBytes(FilesIn(Logs())[2]), "<summary><installEvent");
    EXPECT_NE(ReadUtf16(Summary()).find("<summary>"), std::string::npos);
}

TEST_F(AppRecordsSummaryLog, SpecFileGenerationTouchesNeitherFile)
{
    SystemWideLogging logging(m_log);
    // Set before the initialization, which is where the mode is checked first; hence no folder and
    // not even a start line in the installer log.
    logging.SetSpecFileGenerationMode(true);
    logging.InitializeSystemWideLogging(Facts());
    logging.SetDetailedLogMSIItem(u"core.msi", u"0");
    EXPECT_EQ(logging.Get(), nullptr);
    EXPECT_FALSE(fs::exists(m_dir.Path() / "ProgramData"));
    EXPECT_EQ(InstallerLog().find("InitializeSystemWideLog"), std::string::npos);
}

// Runs within one second each keep their own event and details file.
TEST_F(AppRecordsSummaryLog, RunsInTheSameSecondKeepTheirOwnRecords)
{
    SystemWideLogging first(m_log);
    SystemWideLogging second(m_log);
    first.InitializeSystemWideLogging(Facts());
    // Opens the same folder while the first run still holds its copy of the summary in memory.
    second.InitializeSystemWideLogging(Facts());
    ASSERT_NE(first.Get(), nullptr);
    ASSERT_NE(second.Get(), nullptr);
    // Both runs usually start in the same second, so the stamp has to be made distinct; an event
    // is later found again among the others in the file.
    EXPECT_NE(first.Get()->GetEventTimeStamp(), second.Get()->GetEventTimeStamp());
    EXPECT_NE(first.Get()->GetDetailsPath(), second.Get()->GetDetailsPath());
    first.SetSummaryLogInstallEventAttrReturnValue(u"0");  // into a log the second run has grown
    const std::string summary = ReadUtf16(Summary());
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n') > 0, true);
    size_t events = 0;
    // Continues one character past the last hit; starting at the hit itself would find it again
    // forever.
    for (size_t at = summary.find("<installEvent"); at != std::string::npos;
         at = summary.find("<installEvent", at + 1))
    {
        ++events;
    }
    EXPECT_EQ(events, 1u);  // the first run's copy was read before the second added its event

    // A details name another run took gets a number: the same file name made again.
    SystemWideLog log(testsupport::ZPath(m_dir.Path() / "ProgramData"));
    ASSERT_TRUE(log.OpenSummaryLog());
    const std::u16string name = log.MakeDetailsFileName();
    // Takes the name before the run does. The Details folder already exists from the two runs
    // above, which this stream needs, as it creates no folders.
    std::ofstream(Logs() / "Details" / winplatform::ToUtf8(name)) << "taken";
    ASSERT_TRUE(log.CreateDetailsFile());
    // The name depends on the clock. If it is unchanged after the call, it was the same during the
    // call and the collision did occur; otherwise there is nothing to check.
    if (log.MakeDetailsFileName() == name)  // still the same second
    {
        // Cuts off the folder and the four characters of ".xml", so a taken "X.xml" is expected to
        // become "X (2).xml".
        EXPECT_EQ(winplatform::ToUtf8(log.GetDetailsPath())
                      .substr(winplatform::ToUtf8(log.GetDetailsPath()).rfind('\\') + 1),
                  winplatform::ToUtf8(name.substr(0, name.size() - 4)) + " (2).xml");
    }
    // Whatever the clock did, the file that was there first must not be overwritten.
    EXPECT_EQ(testsupport::ReadFileBytes(Logs() / "Details" / winplatform::ToUtf8(name)), "taken");
}

// Linked installers append their events while the run has let go of the log.
TEST_F(AppRecordsSummaryLog, EventsWrittenWhileUnloadedStay)
{
    SystemWideLogging logging(m_log);
    logging.InitializeSystemWideLogging(Facts());
    ASSERT_NE(logging.Get(), nullptr);
    logging.UnloadSystemWideLogging();
    logging.SetDetailedLogMSIItem(u"core.msi", u"0");  // nothing held: nothing written
    {
        // The inner scope ends the linked run before the reload, so its event is already in the
        // file when this run reads it back.
        SystemWideLogging linked(m_log);
        linked.InitializeSystemWideLogging(Facts(u"Linked"));
        ASSERT_NE(linked.Get(), nullptr);
    }
    logging.ReloadSystemWideLogging();
    // Saving writes the whole document. Without the reload it would write the copy from before the
    // linked run and erase that run's event.
    logging.SetSummaryLogInstallEventAttrReturnValue(u"3010");
    logging.SetDetailedLogMSIItem(u"extras.msi", u"0");
    const std::string summary = ReadUtf16(Summary());
    EXPECT_NE(summary.find("<distribution>Linked</distribution>"), std::string::npos);
    EXPECT_NE(summary.find("returnCode=\"3010\""), std::string::npos);
    const std::string details = ReadUtf16(*winplatform::HostPathFor(logging.Get()->GetDetailsPath()));
    // A change made while unloaded is dropped, not kept for later: core.msi stays missing although
    // the file is saved again for extras.msi.
    EXPECT_EQ(details.find("core.msi"), std::string::npos);
    EXPECT_NE(details.find("extras.msi"), std::string::npos);
}

TEST_F(AppRecordsSummaryLog, AFailingSetterIsOneLogLineAndTheRunGoesOn)
{
    SystemWideLogging logging(m_log);
    logging.InitializeSystemWideLogging(Facts());
    ASSERT_NE(logging.Get(), nullptr);
    // A folder where the details file was: it cannot be replaced.
    const fs::path details = *winplatform::HostPathFor(logging.Get()->GetDetailsPath());
    fs::remove(details);
    // A directory in the file's place makes the save fail without any link being involved, so the
    // record is not dropped.
    fs::create_directory(details);
    logging.SetDetailedLogMSIItem(u"core.msi", u"0");
    logging.SetSummaryLogInstallEventAttrReturnValue(u"0");  // the summary still takes changes
    EXPECT_NE(ReadUtf16(Summary()).find("returnCode=\"0\""), std::string::npos);
    const std::string log = InstallerLog();
    // The message names the setter that failed, under the application's class name. The part
    // before "Error:" is added by the log stream, not by the code that reports the failure.
    EXPECT_NE(log.find("TavoInstaller: Error: System Wide Logging Exception in "
                       "CArdoInstallerApp::SetDetailedLogMSIItem\r\n"),
              std::string::npos)
        << log;
}

// The shared folder is writable by any user: a link on the way to either file, or at it, ends the
// record of the run and nothing is written where it points.
TEST_F(AppRecordsSummaryLog, ALinkEndsTheRecordAndNothingIsWrittenThroughIt)
{
    testsupport::TempDir outside("outside");
    const struct
    {
        const char* what;
        // True for links planted before the initialization, which must then refuse the record;
        // false for those that replace something of a record already open.
        bool atOpen;
    } rows[] = {{"Velmora", true},
                {"Installation Logs", true},
                {"summary", true},
                {"Details", false},
                {"details file", false}};
    for (const auto& row : rows)
    {
        // The rows share one temporary folder, so each starts from scratch. remove_all deletes a
        // link itself and does not follow it into the target.
        fs::remove_all(m_dir.Path() / "ProgramData");
        fs::remove_all(outside.Path() / "target");
        fs::create_directories(outside.Path() / "target");
        const fs::path target = outside.Path() / "target";
        SystemWideLogging logging(m_log);
        const std::string what = row.what;
        if (what == "Velmora")
        {
            fs::create_directories(m_dir.Path() / "ProgramData");
            fs::create_directory_symlink(target, m_dir.Path() / "ProgramData" / "Velmora");
        }
        else if (what == "Installation Logs")
        {
            fs::create_directories(Logs().parent_path());
            fs::create_directory_symlink(target, Logs());
        }
        else if (what == "summary")
        {
            fs::create_directories(Logs());
            // The link points at a file that does not exist, so writing through it would create
            // victim.xml, which the check for an empty target would find.
            fs::create_symlink(target / "victim.xml", Summary());
        }
        logging.InitializeSystemWideLogging(Facts());
        if (!row.atOpen)
        {
            ASSERT_NE(logging.Get(), nullptr) << what;
            const fs::path details = *winplatform::HostPathFor(logging.Get()->GetDetailsPath());
            if (what == "Details")
            {
                fs::remove_all(Logs() / "Details");
                fs::create_directory_symlink(target, Logs() / "Details");
            }
            else
            {
                fs::remove(details);
                fs::create_symlink(target / "victim.xml", details);
            }
            logging.SetDetailedLogMSIItem(u"core.msi", u"0");
            // Only the details side carries a link here, yet this summary change must be dropped
            // as well, because a link ends both documents.
            logging.SetSummaryLogInstallEventAttrReturnValue(u"0");
            EXPECT_EQ(ReadUtf16(Summary()).find("returnCode=\"0\""), std::string::npos) << what;
        }
        // Two outcomes count as ended: no record at all when the open was refused, or a record
        // that has let go of both documents.
        EXPECT_TRUE(logging.Get() == nullptr ||
                    (!logging.Get()->HasSummary() && !logging.Get()->HasDetails()))
            << what;
        EXPECT_TRUE(FilesIn(target).empty()) << what;
    }
}

// A hard link is no reparse point: planted at either file's place it is replaced, never written
// through, so the file it shares stays as it was.
TEST_F(AppRecordsSummaryLog, AHardLinkAtEitherFileIsReplacedNotWrittenThrough)
{
    testsupport::TempDir outside("outside");
    const fs::path victim = outside.Path() / "victim.xml";
    // A valid document with the expected root, so the run accepts it and goes on to save; a
    // foreign or broken one would never test the replacement.
    const std::string original = "<?xml version=\"1.0\"?><summary/>";
    {
        std::ofstream(victim, std::ios::binary) << original;
    }
    fs::create_directories(Logs());
    fs::create_hard_link(victim, Summary());
    SystemWideLogging logging(m_log);
    logging.InitializeSystemWideLogging(Facts());
    ASSERT_NE(logging.Get(), nullptr);
    const fs::path details = *winplatform::HostPathFor(logging.Get()->GetDetailsPath());
    // The real details file has to go first, since a hard link cannot be created over an existing
    // name.
    fs::remove(details);
    fs::create_hard_link(victim, details);
    logging.SetDetailedLogMSIItem(u"core.msi", u"0");
    logging.SetSummaryLogInstallEventAttrReturnValue(u"0");
    EXPECT_EQ(testsupport::ReadFileBytes(victim), original);
    // Only the victim's own name is left. A planted link that had been kept and written through
    // would still be counted here.
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    EXPECT_NE(ReadUtf16(Summary()).find("returnCode=\"0\""), std::string::npos);
    EXPECT_NE(ReadUtf16(details).find("core.msi"), std::string::npos);
}
