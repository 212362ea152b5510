/*
 * Checks Machine against real folders: a test makes a temporary folder, creates the machine there
 * or writes its own machine.ini, builds a Machine on it and compares the typed getters, the drive
 * table or the file's bytes with what that text should give. Rules about several processes run in
 * forked children, which report through their exit codes because a failed expectation in a child
 * would not reach the parent. The environment test also changes process-wide state, the WINMACHINE
 * variable and the current Machine, so it puts both through a reset at its end.
 */
#include "machine/Machine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testsupport/TempDir.h"

namespace fs = std::filesystem;
using winplatform::DriveKind;
using winplatform::Machine;
using winplatform::MachineError;

namespace
{

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller, not as an error here.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    // The parent folder may not exist yet, and an ofstream does not create folders. Binary mode
    // keeps the bytes exactly as given.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `body` in `count` forked children started together; returns their exit codes.
template <class Body>
std::vector<int> RunInChildren(int count, Body body)
{
    // The pipe is a starting gate that nobody writes to. A child's read returns only at end of
    // file, which comes once every copy of the write end is closed; each child therefore closes
    // its inherited copy first, or it would wait on itself.
    int gate[2];
    EXPECT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1);  // wait until every child exists
            // The child leaves through _exit, so it runs no destructors or exit handlers inherited
            // from the parent, and the remaining tests do not run a second time in it.
            int code = 0;
            try
            {
                code = body(i);
            }
            catch (...)
            {
                // An exception must not unwind into the test framework's copy in the child; 99
                // marks it apart from the codes the bodies return.
                code = 99;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // EOF releases all children at once
    std::vector<int> codes;
    // Waiting in fork order, not in order of completion, makes codes[i] belong to body(i). A child
    // ended by a signal has no exit code and counts as -1.
    for (const pid_t pid : children)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

}  // namespace

TEST(Machine, FreshMachineHasTheDefaults)
{
    testsupport::TempDir dir;
    const fs::path root = dir.Path() / "m";
    EXPECT_TRUE(Machine::EnsureCreated(root));
    // The result tells whether this call made the machine, so a second call on the same root gives
    // false.
    EXPECT_FALSE(Machine::EnsureCreated(root));
    EXPECT_TRUE(fs::is_directory(root / "drive_c"));
    EXPECT_TRUE(fs::is_directory(root / "proc"));
    EXPECT_TRUE(fs::is_directory(root / "records"));

    const Machine machine(root);
    EXPECT_TRUE(machine.Problems().empty());
    const auto version = machine.WindowsVersion();
    EXPECT_EQ(version.major, 10u);
    EXPECT_EQ(version.minor, 0u);
    EXPECT_EQ(version.build, 19045u);
    EXPECT_EQ(version.productType, 1);
    EXPECT_TRUE(machine.Is64Bit());
    EXPECT_TRUE(machine.IsAdmin());
    EXPECT_EQ(machine.UserLangId(), 1033);
    EXPECT_EQ(machine.SystemLangId(), 1033);
    EXPECT_EQ(machine.UILangId(), 1033);
    EXPECT_EQ(machine.AnsiCodePage(), 1252u);
    EXPECT_EQ(machine.OemCodePage(), 437u);
    EXPECT_EQ(machine.ComputerName(), u"WINMACHINE");
    EXPECT_EQ(machine.UserName(), u"User");
    EXPECT_EQ(machine.Dpi(), 96u);
    EXPECT_TRUE(machine.InternetConnected());

    const auto drives = machine.Drives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].letter, u'C');
    EXPECT_EQ(drives[0].hostRoot, root / "drive_c");
    EXPECT_EQ(drives[0].kind, DriveKind::Fixed);
    EXPECT_EQ(drives[0].label, u"Windows");
    EXPECT_EQ(drives[0].serial, 0x1A2B3C4Du);
    // No free space is set by default, which is different from a set value of 0;
    // DrivesComeFromTheIni checks the latter.
    EXPECT_FALSE(drives[0].freeBytes);
    EXPECT_EQ(drives[1].letter, u'Z');
    EXPECT_EQ(drives[1].hostRoot, fs::path("/"));
}

TEST(Machine, RootIsAbsoluteSoAChangedWorkingFolderKeepsTheMachine)
{
    testsupport::TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    // The relative path has to be resolved while the temporary folder is current. The old folder
    // comes back on the next line, before the root is looked at.
    const Machine machine("relative/m/");
    fs::current_path(previous);
    EXPECT_TRUE(machine.Root().is_absolute());
    // weakly_canonical accepts paths that do not exist and resolves links in the part that does,
    // so a temporary folder reached through a link still compares equal.
    EXPECT_EQ(fs::weakly_canonical(machine.Root()), fs::weakly_canonical(dir.Path() / "relative" / "m"));
    EXPECT_EQ(machine.RegistryFile().filename(), "registry.db");
}

TEST(Machine, MissingIniGivesDefaultsWithoutProblems)
{
    testsupport::TempDir dir;
    const Machine machine(dir.Path());
    EXPECT_TRUE(machine.Problems().empty());
    EXPECT_EQ(machine.AnsiCodePage(), 1252u);
    EXPECT_EQ(machine.Drives().size(), 2u);
}

TEST(Machine, SetSettingEditsOneLineAndKeepsTheRest)
{
    testsupport::TempDir dir;
    Machine::EnsureCreated(dir.Path());
    Machine machine(dir.Path());
    EXPECT_FALSE(machine.Drive(u'D'));  // the drive table is made and kept before the change
    machine.SetSetting("windows", "buildnumber", "22631");  // existing key, other case
    machine.SetSetting("User", "Theme", "dark");            // new key in a section
    machine.SetSetting("Drive D", "Path", "/srv/media");    // new section
    machine.SetSetting("Drive D", "Type", "cdrom");

    // The object that made the change must see it too: drive D, absent from the table read above,
    // now has to appear.
    EXPECT_EQ(machine.WindowsVersion().build, 22631u);
    ASSERT_TRUE(machine.Drive(u'D'));
    EXPECT_EQ(machine.Drive(u'D')->hostRoot, fs::path("/srv/media"));
    EXPECT_EQ(machine.Drive(u'D')->kind, DriveKind::CdRom);
    const std::string text = ReadText(dir.Path() / "machine.ini");
    // The key was set as "buildnumber", but the line keeps the spelling already in the file.
    EXPECT_NE(text.find("BuildNumber=22631\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; 1 workstation, 2 domain controller, 3 server\n"), std::string::npos);
    // UILanguage is the last key of its section, so the new key lands directly below it and not at
    // the end of the file.
    EXPECT_NE(text.find("UILanguage=1033\nTheme=dark\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Drive D]\nPath=/srv/media\nType=cdrom\n"), std::string::npos) << text;

    // A second object reads from disk, which shows that the changes were written and not just held
    // in memory.
    const Machine reread(dir.Path());
    EXPECT_TRUE(reread.Problems().empty());
    EXPECT_EQ(reread.Setting("USER", "theme"), "dark");
    EXPECT_EQ(reread.Setting("User", "Missing", "fallback"), "fallback");
    ASSERT_TRUE(reread.Drive(u'd'));
    EXPECT_EQ(reread.Drive(u'D')->kind, DriveKind::CdRom);
}

TEST(Machine, SetSettingRefusesBadValuesAndLeavesTheFile)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
    };
    // Besides values a known key cannot hold, the list has names that do not fit their section
    // ("Drive 12", a share without its leading slashes), an empty section, and text that would
    // break the Key=Value line: '=' in a key and a line break in a value.
    const Case cases[] = {
        {"Windows", "Is64Bit", "maybe"},
        {"Windows", "ProductType", "4"},
        {"System", "ANSICodePage", "-1"},
        {"System", "DPI", "lots"},
        {"User", "Name", ""},
        {"Drive D", "Type", "floppy"},
        {"Drive D", "Serial", "XYZ"},
        {"Drive D", "FreeBytes", "1GB"},
        {"Drive 12", "Path", "/x"},
        {"Shares", "server", "/x"},
        {"", "Key", "1"},
        {"Windows", "Key=", "1"},
        {"System", "ComputerName", "a\nb"},
    };
    testsupport::TempDir dir;
    Machine::EnsureCreated(dir.Path());
    Machine machine(dir.Path());
    const std::string before = ReadText(dir.Path() / "machine.ini");
    for (const Case& c : cases)
    {
        EXPECT_THROW(machine.SetSetting(c.section, c.key, c.value), MachineError)
            << c.section << "." << c.key << "=" << c.value;
    }
    EXPECT_EQ(ReadText(dir.Path() / "machine.ini"), before);
}

TEST(Machine, MalformedIniIsReportedByLineAndFallsBackToDefaults)
{
    struct Case
    {
        const char* text;
        const char* problem;  // expected start of the only problem
    };
    const Case cases[] = {
        {"[Windows]\nthis is not a setting\n", "machine.ini:2: expected Key=Value"},
        {"[Windows\n", "machine.ini:1: a section header is [Name]"},
        {"Is64Bit=0\n[Windows]\n", "machine.ini:1: 'Is64Bit=0' is outside any [Section]"},
        {"[Windows]\nIs64Bit=maybe\n", "machine.ini:2: Is64Bit: expected 0 or 1"},
        {"[System]\n\nANSICodePage=abc\n", "machine.ini:3: ANSICodePage: expected a number"},
        {"[Drive CD]\nPath=/x\n", "machine.ini:1: a drive section is named [Drive X]"},
        {"[Drive E]\nType=floppy\n", "machine.ini:2: Type: expected fixed, removable"},
        {"[Windows]\n=3\n", "machine.ini:2: expected Key=Value"},
        {"[System]\nDPI=120\n[system]\ndpi=144\n", "machine.ini:4: dpi is set again; line 2 counts"},
        {"[Windows]\n\xff\xfe\x01garbage\n", "machine.ini:2: expected Key=Value"},
    };
    for (const Case& c : cases)
    {
        testsupport::TempDir dir;
        WriteText(dir.Path() / "machine.ini", c.text);
        const Machine machine(dir.Path());
        const auto problems = machine.Problems();
        ASSERT_EQ(problems.size(), 1u) << c.text;
        // rfind with position 0 matches only at the start, so the rest of the message may change
        // freely.
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
        // The defaults must survive each fault: Is64Bit=0 above any header is not applied, and
        // neither the misnamed drive section nor drive E without a path adds to the two default
        // drives.
        EXPECT_TRUE(machine.Is64Bit()) << c.text;
        EXPECT_EQ(machine.AnsiCodePage(), 1252u) << c.text;
        EXPECT_EQ(machine.Drives().size(), 2u) << c.text;
    }
}

TEST(Machine, DrivesComeFromTheIni)
{
    testsupport::TempDir dir;
    WriteText(dir.Path() / "machine.ini",
              "[Drive z]\nPath=/srv\n"
              "[Drive D:]\nPath=media\nType=CDROM\nLabel=SETUP_DISC\nSerial=ABCD-1234\n"
              "FreeBytes=0\nTotalBytes=0x100000\n"
              "[Drive C]\nLabel=\nFreeBytes=1048576\n"
              "[Drive Q]\nType=remote\n"  // no folder: no drive
              "[Drive R]\nPath=/mnt/r\nType=removable\n");
    const Machine machine(dir.Path());
    EXPECT_TRUE(machine.Problems().empty());
    // Drives come sorted by letter, not in file order: z is written first and returned last. Keys
    // left out keep the defaults of C and Z, such as the drive_c folder and the label "Host",
    // while an empty "Label=" does replace the default label.
    const auto drives = machine.Drives();
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].letter, u'C');
    EXPECT_EQ(drives[0].label, u"");
    EXPECT_EQ(drives[0].freeBytes, 1048576u);
    EXPECT_EQ(drives[0].hostRoot, dir.Path() / "drive_c");
    EXPECT_EQ(drives[1].letter, u'D');
    // A relative path is taken from the machine's root, not from the working folder.
    EXPECT_EQ(drives[1].hostRoot, dir.Path() / "media");
    EXPECT_EQ(drives[1].kind, DriveKind::CdRom);
    EXPECT_EQ(drives[1].label, u"SETUP_DISC");
    EXPECT_EQ(drives[1].serial, 0xABCD1234u);
    EXPECT_EQ(drives[1].freeBytes, 0u);
    EXPECT_EQ(drives[1].totalBytes, 0x100000u);
    EXPECT_EQ(drives[2].letter, u'R');
    EXPECT_EQ(drives[2].kind, DriveKind::Removable);
    EXPECT_EQ(drives[3].letter, u'Z');
    EXPECT_EQ(drives[3].hostRoot, fs::path("/srv"));
    EXPECT_EQ(drives[3].label, u"Host");
    EXPECT_FALSE(machine.Drive(u'Q'));
}

// A media change reloads the machine another process edited; what callers hold stays the machine.
TEST(Machine, ReloadingSettingsSeesAnotherWritersDrivesInPlace)
{
    testsupport::TempDir dir;
    WriteText(dir.Path() / "machine.ini", "[Drive R]\nPath=/mnt/r\nType=removable\nLabel=ONE\n");
    Machine machine(dir.Path());
    const Machine& held = machine;
    ASSERT_EQ(held.Drive(u'R')->label, u"ONE");
    // Writing the file directly, without SetSetting, stands for the other process: this Machine
    // gets no sign of the change.
    WriteText(dir.Path() / "machine.ini", "[Drive R]\nPath=/mnt/r\nType=removable\nLabel=TWO\n");
    EXPECT_EQ(held.Drive(u'R')->label, u"ONE");  // kept until asked to read again
    machine.ReloadSettings();
    EXPECT_EQ(held.Drive(u'R')->label, u"TWO");
    EXPECT_EQ(held.Setting("Drive R", "Label"), "TWO");
}

TEST(Machine, SharesMatchWithoutRegardToCaseOrSlashes)
{
    testsupport::TempDir dir;
    // Unescaped, the first entry is \\Build\Drops=/srv/drops. The lookups below vary its case, use
    // forward slashes and add a trailing one.
    WriteText(dir.Path() / "machine.ini", "[Shares]\n\\\\Build\\Drops=/srv/drops\n\\\\fs\\rel=rel\n");
    const Machine machine(dir.Path());
    EXPECT_TRUE(machine.Problems().empty());
    EXPECT_EQ(machine.ShareRoot(u"\\\\BUILD\\drops"), fs::path("/srv/drops"));
    EXPECT_EQ(machine.ShareRoot(u"//build/Drops/"), fs::path("/srv/drops"));
    EXPECT_EQ(machine.ShareRoot(u"\\\\fs\\rel"), dir.Path() / "rel");
    EXPECT_FALSE(machine.ShareRoot(u"\\\\build\\other"));
}

TEST(Machine, ProcessesCreatingOneMachineAtOnceEndWithOneGoodMachine)
{
    testsupport::TempDir dir;
    const fs::path root = dir.Path() / "shared";
    // Each child exits with 1 if its call created the machine and 0 if it found one, so the sum of
    // the codes is the number of creators. A 99 or -1 fails the range check first.
    const auto codes = RunInChildren(8, [&](int) { return Machine::EnsureCreated(root) ? 1 : 0; });
    int created = 0;
    for (const int code : codes)
    {
        ASSERT_TRUE(code == 0 || code == 1) << code;
        created += code;
    }
    EXPECT_EQ(created, 1);
    // An exact match rules out a file that is cut short or mixed from several writers.
    EXPECT_EQ(ReadText(root / "machine.ini"), Machine::DefaultIni());
    for (const auto& entry : fs::directory_iterator(root))
    {
        // Names starting with a dot must not stay behind in the root, whichever child won.
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left over " << entry.path();
    }
}

TEST(Machine, ConcurrentSettersFromProcessesLoseNothing)
{
    testsupport::TempDir dir;
    Machine::EnsureCreated(dir.Path());
    RunInChildren(4,
                  [&](int child)
                  {
                      // Each child has its own Machine and all edit one file. Writing back a copy
                      // read before another child's change would drop that child's key; all 40
                      // distinct keys must be there at the end.
                      Machine machine(dir.Path());
                      for (int i = 0; i < 10; ++i)
                      {
                          machine.SetSetting("Test",
                                             "Child" + std::to_string(child) + "_" + std::to_string(i),
                                             std::to_string(i));
                      }
                      return 0;
                  });
    const Machine machine(dir.Path());
    for (int child = 0; child < 4; ++child)
    {
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ(machine.Setting("Test", "Child" + std::to_string(child) + "_" + std::to_string(i)),
                      std::to_string(i));
        }
    }
}

TEST(Machine, CurrentFollowsTheEnvironmentAndCreatesTheMachine)
{
    testsupport::TempDir dir;
    const char* saved = std::getenv("WINMACHINE");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    const std::string previous = saved ? saved : "";
    setenv("WINMACHINE", (dir.Path() / "current").c_str(), 1);
    // Without the reset, a Machine made current earlier in this process could be returned in place
    // of the one the variable now names.
    Machine::Reset();
    Machine& machine = Machine::Current();
    EXPECT_EQ(machine.Root(), dir.Path() / "current");
    EXPECT_TRUE(fs::exists(dir.Path() / "current" / "machine.ini"));
    EXPECT_EQ(&Machine::Current(), &machine);

    machine.AppendRecord("reboot", "first");
    machine.AppendRecord("reboot", "second");
    EXPECT_EQ(ReadText(machine.RecordsDir() / "reboot.log"), "first\nsecond\n");

    setenv("WINMACHINE", previous.c_str(), 1);
    // Later callers of Current must not get the machine in this test's temporary folder.
    Machine::Reset();
}
