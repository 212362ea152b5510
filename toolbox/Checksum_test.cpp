/*
 * Checks MD5 digests of files, look-ups in checksum lists and the outside tool that writes such
 * lists. The first fixture makes small files and reads lists through ChecksumFile; the second
 * derives from it, adds a dist folder and a link to the real tool, and runs that tool through
 * TavoChecksum. Files are written by their host path, while the code under test gets the Windows
 * form of the same name. Failures are checked by error code and, in most places, by the text of
 * the report.
 */
#include <filesystem>
#include <functional>

#include "files/PathMapping.h"
#include "toolbox/ChecksumFile.h"
#include "toolbox/Md5Digest.h"
#include "toolbox/TavoChecksum.h"
#include "toolbox/XmlTestSupport.h"

namespace
{

using namespace TavoToolbox;
using toolboxtest::WriteBytes;

class ToolboxChecksum : public toolboxtest::XmlTest
{
protected:
    // Records each percentage and asks to cancel in the call whose one-based number is cancelAt.
    // The count is at least 1 when compared, so the default 0 lets the work run to its end.
    struct Recorder final : ChecksumProgress
    {
        void Progress(LONG percent, bool& cancel) override
        {
            EXPECT_FALSE(cancel);
            calls.push_back(percent);
            cancel = cancelAt == static_cast<int>(calls.size());
        }
        std::vector<LONG> calls;
        int cancelAt = 0;
    };
    // Writes the file and returns the path in the form that the digest classes take.
    std::u16string Make(const char* name, const std::string& bytes)
    {
        WriteBytes(HostPath(name), bytes);
        return WindowsPath(name);
    }
};

TEST_F(ToolboxChecksum, DigestsOfKnownContents)
{
    const std::u16string empty = Make("empty", "");
    const std::u16string abc = Make("abc", "abc");
    const std::u16string copy = Make("copy", "abc");
    EXPECT_EQ(Md5Base64Digest(empty.c_str()).GetText(), u"1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(Md5Base64Digest(abc.c_str()).GetText(), u"kAFQmDzST7DWlj99KOF/cg==");
    // The same 16 bytes as the base64 text above: kAFQ decodes to 90 01 50, the first three bytes
    // here.
    EXPECT_EQ(Md5HexDigest(abc.c_str(), nullptr).GetText(), u"900150983cd24fb0d6963f7d28e17f72");
    BYTE digest[16] = {};
    ComputeFileMd5(abc.c_str(), digest);
    // The first and last bytes are enough to show that the raw digest has the order of the
    // hexadecimal text.
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);

    EXPECT_EQ(Md5Base64Digest(abc.c_str()).CompareWithFile(copy.c_str()), 0);
    EXPECT_NE(Md5Base64Digest(abc.c_str()).CompareWithFile(empty.c_str()), 0);
    EXPECT_EQ(Md5HexDigest(abc.c_str(), nullptr).CompareWithFile(copy.c_str()), 0);

    // A missing file gives an empty digest, and every comparison with one gives -1.
    const std::u16string missing = WindowsPath("missing");
    EXPECT_TRUE(Md5Base64Digest(missing.c_str()).GetText().empty());
    EXPECT_EQ(Md5Base64Digest(missing.c_str()).CompareWithFile(abc.c_str()), -1);
    EXPECT_EQ(Md5Base64Digest(abc.c_str()).CompareWithFile(missing.c_str()), -1);
    EXPECT_EQ(Md5HexDigest(missing.c_str(), nullptr).CompareWithFile(abc.c_str()), -1);
    // Called directly, the function is expected to raise an error for the missing file, where the
    // digest classes give an empty text.
    EXPECT_EQ(CodeOf([&] { ComputeFileMd5(missing.c_str(), digest); }), ErrorCodes::CRuntimeFailed);
    EXPECT_TRUE(ReportHas(u"_tfopen"));
}

TEST_F(ToolboxChecksum, ProgressAboutEveryMegabyteAndCancel)
{
    // The size is three times 1,024,000 bytes, so reports one third apart give 0, 33 and 66. The
    // last is 66.7 cut down, not rounded, and no report of 100 is expected.
    const std::u16string big = Make("big", std::string(3072000, 'x'));
    Recorder recorder;
    const Md5HexDigest digest(big.c_str(), &recorder);
    EXPECT_EQ(recorder.calls, (std::vector<LONG>{0, 33, 66}));
    // Watching the progress must not change the digest.
    EXPECT_EQ(digest.GetText(), Md5HexDigest(big.c_str(), nullptr).GetText());
    EXPECT_EQ(digest.GetText().size(), 32u);

    Recorder cancelling;
    // Cancelling in the first call must leave an empty digest, not one of the part read so far,
    // and no second call may follow.
    cancelling.cancelAt = 1;
    EXPECT_TRUE(Md5HexDigest(big.c_str(), &cancelling).GetText().empty());
    EXPECT_EQ(cancelling.calls.size(), 1u);
}

TEST_F(ToolboxChecksum, ListLookups)
{
    // The first and third names differ only in case, so they are equal to a look-up and show which
    // entry wins. The second has no MD5 element.
    Make("list.xml",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FCIV>\n"
         "<FILE_ENTRY><name>sub\\Setup.EXE</name><MD5>abc=</MD5></FILE_ENTRY>\n"
         "<FILE_ENTRY><name>nodigest.txt</name></FILE_ENTRY>\n"
         "<FILE_ENTRY><name>sub\\setup.exe</name><MD5>second=</MD5></FILE_ENTRY>\n"
         "</FCIV>\n");
    Make("other.xml", "<LIST><FILE_ENTRY><name>a</name><MD5>x</MD5></FILE_ENTRY></LIST>");
    const ChecksumFile list(StrictPath(WindowsPath("list.xml").c_str(), 0));
    // A marker value: it shows below whether a failed look-up leaves the caller's text alone.
    std::u16string digest = u"untouched";
    EXPECT_TRUE(list.GetEntryMd5(StrictPath(u"SUB\\setup.exe", 0), digest));
    EXPECT_EQ(digest, u"abc=");  // the first entry, matched without regard to case
    EXPECT_EQ(list.CompareEntryMd5(StrictPath(u"sub\\setup.exe", 0), u"abc="), 0);
    // Names ignore case but digests do not, since upper and lower case are different digits in
    // base64.
    EXPECT_NE(list.CompareEntryMd5(StrictPath(u"sub\\setup.exe", 0), u"ABC="), 0);
    EXPECT_EQ(list.CompareEntryMd5(StrictPath(u"sub\\setup.exe", 0), u""), -1);
    // An entry without a digest is found, with the empty text.
    EXPECT_TRUE(list.GetEntryMd5(StrictPath(u"nodigest.txt", 0), digest));
    EXPECT_EQ(digest, u"");
    // The entry is found, so this is a real comparison of the empty text with x. Only its sign is
    // certain, unlike the fixed -1 for an empty argument or an absent entry.
    EXPECT_LT(list.CompareEntryMd5(StrictPath(u"nodigest.txt", 0), u"x"), 0);
    digest = u"untouched";
    EXPECT_FALSE(list.GetEntryMd5(StrictPath(u"absent", 0), digest));
    EXPECT_EQ(digest, u"untouched");
    EXPECT_EQ(list.CompareEntryMd5(StrictPath(u"absent", 0), u"x"), -1);

    // Entries no path can hold are skipped; the entries after them still answer.
    Make("bad.xml",
         "<FCIV><FILE_ENTRY><name>a|b&lt;c</name><MD5>1</MD5></FILE_ENTRY>"
         "<FILE_ENTRY><name>*.cab</name><MD5>2</MD5></FILE_ENTRY>"
         "<FILE_ENTRY><name>" +
             std::string(300, 'x') +
             "</name><MD5>3</MD5></FILE_ENTRY>"
             "<FILE_ENTRY><name>good.cab</name><MD5>4</MD5></FILE_ENTRY></FCIV>");
    // The constructor drops the first three entries: one with characters no path may hold, one
    // with a wildcard and one of 300 characters.
    const ChecksumFile bad(StrictPath(WindowsPath("bad.xml").c_str(), 0));
    // The second round shows that a look-up leaves the list as it was.
    for (int round = 0; round < 2; ++round)
    {
        // Look-ups build a StrictPath from every entry name they pass, so a bad name still in the
        // list would raise an error here before good.cab is reached.
        EXPECT_EQ(
            toolboxtest::CodeOf([&] { EXPECT_TRUE(bad.GetEntryMd5(StrictPath(u"good.cab", 0), digest)); }),
            0);
        EXPECT_EQ(digest, u"4");
        EXPECT_EQ(
            toolboxtest::CodeOf([&] { EXPECT_FALSE(bad.GetEntryMd5(StrictPath(u"other.cab", 0), digest)); }),
            0);
    }

    // The first file does hold an entry named a, but under another root; the second does not
    // exist. Both leave the root node empty, so the look-up has nothing to walk through.
    for (const char* name : {"other.xml", "missing.xml"})
    {
        const ChecksumFile none(StrictPath(WindowsPath(name).c_str(), 0));
        EXPECT_FALSE(none.GetEntryMd5(StrictPath(u"a", 0), digest)) << name;
    }
}

// Adds the real tool and a dist folder with one file at the top and one in a subfolder, so that
// relative names with and without a folder both occur.
class ToolboxChecksumTool : public ToolboxChecksum
{
protected:
    void SetUp() override
    {
        ToolboxChecksum::SetUp();
        // A link: the tool finds the layer beside its real place.
        std::filesystem::create_symlink(ZTFCIV_PATH, HostPath("ztfciv.exe"));
        std::filesystem::create_directories(HostPath("dist/sub"));
        WriteBytes(HostPath("dist/setup.ini"), "[Setup]\r\n");
        WriteBytes(HostPath("dist/sub/data.cab"), std::string(5000, 'c'));
    }
    void TearDown() override
    {
        // The variable belongs to the whole process, so one left set would reach the tool runs of
        // later tests.
        SetEnvironmentVariableW(u"ZTFCIV_FAIL_EXIT", nullptr);
        ToolboxChecksum::TearDown();
    }
    StrictPath Path(const char* name) { return StrictPath(WindowsPath(name).c_str(), 0); }
    // Work folders the tool left in the temporary folder.
    static int WorkFolders()
    {
        WCHAR temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        int count = 0;
        // A temporary folder with no host path, or one that does not exist, counts as holding no
        // work folders.
        const std::filesystem::path host = winplatform::HostPathFor(temp).value_or("");
        if (host.empty() || !std::filesystem::exists(host))
        {
            return 0;
        }
        for (const auto& entry : std::filesystem::directory_iterator(host))
        {
            count += entry.path().filename().string().starts_with("ZTTavoMD5_") ? 1 : 0;
        }
        return count;
    }

    // Built before SetUp makes the link. That works because a missing tool is reported when a
    // method runs, not by the constructor.
    TavoChecksum m_tool{StrictPath(WindowsPath("ztfciv.exe").c_str(), 0)};
};

TEST_F(ToolboxChecksumTool, GenerateVerifyAndUpdate)
{
    const StrictPath dist = Path("dist");
    const StrictPath list = Path("lists\\dist.xml");
    // The folder is given with a trailing backslash here and without one in the calls below; both
    // forms must lead to the same relative names.
    m_tool.GenerateChecksumFile(StrictPath((WindowsPath("dist") + u"\\").c_str(), StrictPath::Directory),
                                list);
    EXPECT_EQ(WorkFolders(), 0);
    {
        const ChecksumFile read(list);
        const Md5Base64Digest cab(WindowsPath("dist/sub/data.cab").c_str());
        // The entry name is relative to dist, and the look-up in capitals must still find it.
        EXPECT_EQ(read.CompareEntryMd5(StrictPath(u"SUB\\DATA.CAB", 0), cab.GetText()), 0);
        EXPECT_EQ(read.CompareEntryMd5(StrictPath(u"setup.ini", 0),
                                       Md5Base64Digest(WindowsPath("dist/setup.ini").c_str()).GetText()),
                  0);
    }
    EXPECT_TRUE(m_tool.VerifyChecksum(dist, list));

    // The steps build on each other: the changed file makes the list fail, updating that one entry
    // makes it pass again.
    WriteBytes(HostPath("dist/setup.ini"), "[Setup]\r\nChanged=1\r\n");
    EXPECT_FALSE(m_tool.VerifyChecksum(dist, list));
    EXPECT_TRUE(m_tool.UpdateChecksum(Path("dist\\setup.ini"), dist, list));
    EXPECT_TRUE(m_tool.VerifyChecksum(dist, list));

    // A new file gets an entry of its own.
    WriteBytes(HostPath("dist/sub/new.txt"), "new");
    EXPECT_TRUE(m_tool.UpdateChecksum(Path("dist\\sub\\new.txt"), dist, list));
    std::u16string digest;
    EXPECT_TRUE(ChecksumFile(list).GetEntryMd5(StrictPath(u"sub\\new.txt", 0), digest));
    EXPECT_EQ(digest, Md5Base64Digest(WindowsPath("dist/sub/new.txt").c_str()).GetText());
}

TEST_F(ToolboxChecksumTool, FailedGenerationKeepsTheOldListAndNoWorkFolder)
{
    const StrictPath list = Path("dist.xml");
    m_tool.GenerateChecksumFile(Path("dist"), list);
    const std::string old = toolboxtest::ReadBytes(HostPath("dist.xml"));
    // Without this, two empty reads would compare equal below and the test would prove nothing.
    ASSERT_FALSE(old.empty());
    // The 7 is the exit code that must turn up in the report.
    SetEnvironmentVariableW(u"ZTFCIV_FAIL_EXIT", u"7");
    EXPECT_EQ(CodeOf([&] { m_tool.GenerateChecksumFile(Path("dist"), list); }),
              ErrorCodes::OutsideToolFailed);
    EXPECT_TRUE(ReportHas(u"Checksum tool returned an error : 7"));
    EXPECT_TRUE(ReportHas(u"Error in TavoToolbox::TavoChecksum::GenerateChecksumFile"));
    EXPECT_TRUE(ReportHas(u"     Directory = \"" + WindowsPath("dist") + u"\"; Checksum File = \""));
    EXPECT_EQ(toolboxtest::ReadBytes(HostPath("dist.xml")), old);
    EXPECT_EQ(WorkFolders(), 0);
    // Verification and updates that the tool refuses are answers, not errors.
    EXPECT_FALSE(m_tool.VerifyChecksum(Path("dist"), list));
    // The variable is still set, so these two runs fail as well, yet they must return false and
    // not raise.
    EXPECT_FALSE(m_tool.UpdateChecksum(Path("dist\\setup.ini"), Path("dist"), list));
}

TEST_F(ToolboxChecksumTool, MissingToolFolderListAndFile)
{
    const StrictPath dist = Path("dist");
    const StrictPath list = Path("dist.xml");
    TavoChecksum absent(Path("nowhere\\ztfciv.exe"));
    // The list does not exist either, so the report also shows that the tool is looked for before
    // the list.
    EXPECT_EQ(CodeOf([&] { absent.VerifyChecksum(dist, list); }), ErrorCodes::NotFound);
    EXPECT_TRUE(ReportHas(u"Checksum tool not found at path: " + WindowsPath("nowhere\\ztfciv.exe")));

    // Some rows lack two things at once, and the text then fixes the order of the checks: with
    // neither nodir nor the list present the folder is reported, and with neither the new file nor
    // the list present the file is.
    const struct
    {
        // Each lambda has a type of its own; std::function lets them share one array.
        std::function<void()> call;
        const char16_t* text;
    } rows[] = {
        {[&] { m_tool.GenerateChecksumFile(Path("nodir"), list); }, u"Directory not found"},
        {[&] { m_tool.VerifyChecksum(Path("nodir"), list); }, u"Directory not found"},
        {[&] { m_tool.VerifyChecksum(dist, list); }, u"Checksum file not found"},
        {[&] { m_tool.UpdateChecksum(Path("dist\\none"), dist, list); }, u"New file not found"},
        {[&] { m_tool.UpdateChecksum(Path("dist\\setup.ini"), dist, list); }, u"Checksum file not found"},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(CodeOf(row.call), ErrorCodes::NotFound) << toolboxtest::Narrow(row.text);
        EXPECT_TRUE(ReportHas(row.text)) << toolboxtest::Narrow(m_report);
    }
}

TEST_F(ToolboxChecksumTool, DefaultToolSitsBesideTheModule)
{
    WCHAR module[MAX_PATH] = {};
    // A null module stands for the running program, here the test itself.
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const TavoChecksum tool;
    const std::u16string path = tool.GetToolPath().GetString();
    EXPECT_TRUE(path.ends_with(u"\\ztfciv.exe")) << toolboxtest::Narrow(path);
    StrictPath folder(module, 0);
    folder.GetParentDirectory();
    // Compares only as many characters as the folder has, without regard to case; the file name
    // was checked above.
    EXPECT_EQ(_wcsnicmp(path.c_str(), folder.GetString(), folder.Length()), 0);
}

}  // namespace
