/*
 * Runs the winmachine reg command in-process and checks its exit codes, its output and its effects
 * on a registry kept on disk. Each test starts on a newly created machine folder named by
 * WINMACHINE. Run hands the tool an argument list and canned answers, and later calls on the same
 * machine see what earlier ones changed. The open store and current machine are process-wide, so a
 * test that switches machines or edits a setting closes the store and resets the machine before
 * its next Run. Import and export files live in the first machine's folder, so they outlast a
 * switch.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Commands.h"
#include "machine/Machine.h"
#include "registry/RegFile.h"
#include "registry/RegistrySeed.h"
#include "registry/RegistryStore.h"
#include "testsupport/TempDir.h"
#include "winreg.h"

namespace
{

// Keeps the two streams apart, so a test can require that a message went to the error stream and
// not merely that it was printed.
struct Result
{
    int code;
    std::string out;
    std::string err;
};

// The constructor makes the first machine, so a test body can call Run at once. Tests that need a
// second, untouched registry call NewMachine again.
class RegistryTool : public testing::Test
{
protected:
    RegistryTool() { NewMachine(); }
    // The body runs before m_machines is destroyed, so the store is closed while its folder still
    // exists.
    ~RegistryTool() override
    {
        winplatform::registry::Store::CloseCurrent();
        winplatform::Machine::Reset();
    }

    // Switches to a fresh machine (the previous one stays on disk until the test ends).
    void NewMachine()
    {
        // The store goes first: it belongs to the machine being left, and the next command must
        // open the one in the new folder.
        winplatform::registry::Store::CloseCurrent();
        m_machines.push_back(std::make_unique<testsupport::TempDir>("regtool"));
        // The final 1 makes setenv overwrite. Without it a second call, or the next test in the
        // same process, would keep pointing at the earlier folder.
        setenv("WINMACHINE", (m_machines.back()->Path() / "machine").c_str(), 1);
        winplatform::Machine::EnsureCreated(m_machines.back()->Path() / "machine");
        winplatform::Machine::Reset();
    }

    // Takes front() and not back(): the path stays the same after NewMachine, which lets a file
    // exported from one machine be imported into another.
    std::filesystem::path Scratch() const { return m_machines.front()->Path(); }

    // Runs one command line, with args[0] naming the tool ("reg"). With the default empty answers
    // a prompt meets end of input, which the tool treats as a refusal, so a test that expects an
    // overwrite must pass "yes\n" or /f.
    Result Run(std::vector<std::string> args, const std::string& answers = "") const
    {
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in(answers);
        const int code = winmachine::Run(args, winmachine::Io{out, err, &in});
        return {code, out.str(), err.str()};
    }

    // Reads in binary mode so that byte-order marks and CRLF pairs arrive unchanged. A file that
    // cannot be opened gives an empty string, not an error, so callers assert that the export
    // succeeded first.
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

private:
    // Oldest first: front() is the scratch folder and back() the current machine. Entries are
    // never removed during a test, so earlier folders stay usable.
    std::vector<std::unique_ptr<testsupport::TempDir>> m_machines;
};

// Writes each value in one call and reads it back in another, so the text compared has been
// through the registry and is not an echo of the arguments.
TEST_F(RegistryTool, AddThenQueryEveryType)
{
    struct Case
    {
        std::vector<std::string> add;  // after "reg add HKLM\Software\Tool /v NAME"
        const char* shown;
    };
    // The first case gives no /t and so pins REG_SZ as the default type. Data may come back in
    // another form than it was typed: 42 is shown as 0x2a, 00ff10 as 00FF10, and x;y split at /s
    // ";" as x\0y, where \0 is a printed backslash and zero.
    const Case cases[] = {
        {{"/d", "plain text"}, "    sz    REG_SZ    plain text\n"},
        {{"/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\x"}, "    expand    REG_EXPAND_SZ    %TEMP%\\x\n"},
        {{"/t", "REG_MULTI_SZ", "/d", "a\\0b\\0c"}, "    multi    REG_MULTI_SZ    a\\0b\\0c\n"},
        {{"/t", "REG_MULTI_SZ", "/s", ";", "/d", "x;y"}, "    multi2    REG_MULTI_SZ    x\\0y\n"},
        {{"/t", "REG_DWORD", "/d", "42"}, "    dword    REG_DWORD    0x2a\n"},
        {{"/t", "REG_DWORD", "/d", "0xFFFFFFFF"}, "    dword2    REG_DWORD    0xffffffff\n"},
        {{"/t", "REG_QWORD", "/d", "0x100000000"}, "    qword    REG_QWORD    0x100000000\n"},
        {{"/t", "REG_BINARY", "/d", "00ff10"}, "    binary    REG_BINARY    00FF10\n"},
    };
    // Matched to cases by index, and each name also appears inside that case's expected line. A
    // new case needs a name at the same position, because the loop is bounded by the size of cases
    // alone.
    const char* names[] = {"sz", "expand", "multi", "multi2", "dword", "dword2", "qword", "binary"};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        std::vector<std::string> args = {"reg", "add", "HKLM\\Software\\Tool", "/v", names[i]};
        args.insert(args.end(), cases[i].add.begin(), cases[i].add.end());
        const Result added = Run(args);
        EXPECT_EQ(added.code, 0) << names[i] << ": " << added.err;
        EXPECT_EQ(added.out, "The operation completed successfully.\n");
        // The key was added as HKLM\Software\Tool and is asked for in lower case, so the lookup
        // must ignore case. The heading expands hklm to its full name but keeps the rest as typed
        // here.
        const Result shown = Run({"reg", "query", "hklm\\software\\tool", "/v", names[i]});
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(shown.out, std::string("\nHKEY_LOCAL_MACHINE\\software\\tool\n") + cases[i].shown + "\n");
    }
    // Without /v the whole key is listed, including a line for the default value although nothing
    // ever set it.
    const Result all = Run({"reg", "query", "HKLM\\SOFTWARE\\Tool"});
    EXPECT_NE(all.out.find("    (Default)    REG_SZ    (value not set)\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("    binary    REG_BINARY    00FF10\n"), std::string::npos) << all.out;

    // The 64-bit tool's HKLM\Software is not the 32-bit programs' one.
    EXPECT_EQ(Run({"reg", "query", "HKLM\\Software\\Tool", "/reg:32"}).code, 1);
    EXPECT_EQ(Run({"reg", "add", "HKLM\\Software\\Tool32", "/v", "x", "/d", "1", "/reg:32"}).code, 0);
    // The key written through the 32-bit view is visible to the default view under WOW6432Node,
    // which shows where /reg:32 redirected it.
    EXPECT_EQ(Run({"reg", "query", "HKLM\\SOFTWARE\\WOW6432Node\\Tool32", "/v", "x"}).code, 0);
}

// Exit code 2 goes with a command line that cannot be understood (operation, option, type or
// data). Code 1 goes with a bad key name or with a command that was understood but could not be
// carried out.
TEST_F(RegistryTool, MistakesGetClearErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        int code;
        // Only the beginning of the error text, so the wording after it may change without
        // breaking the case.
        const char* err;
    };
    // Several entries sit just past a limit: 4294967296 is 2^32, one more than a DWORD holds,
    // "abc" leaves half a byte over, and 256 letters exceed the 255 allowed in a key name.
    // HKCU\A\\B holds an empty name between its two backslashes. /dev/zero never ends, so it has
    // to be turned down by its kind and not by reading it.
    const Case cases[] = {
        {{"reg"}, 2, "usage: winmachine reg"},
        {{"reg", "frob"}, 2, "ERROR: Invalid operation 'frob'."},
        {{"reg", "query", "HKXX\\Software"}, 1, "ERROR: Invalid key name."},
        {{"reg", "query", "HKLM\\Software\\Nothing"}, 1, "ERROR: The system was unable to find"},
        {{"reg", "query", "HKLM\\Software\\Microsoft", "/v", "Nothing"},
         1,
         "ERROR: The system was unable to find"},
        {{"reg", "query"}, 2, "ERROR: Invalid syntax."},
        {{"reg", "query", "HKLM", "/bogus"}, 2, "ERROR: Invalid syntax: '/bogus'."},
        {{"reg", "add", "HKCU\\X", "/v", "n", "/t", "REG_DWORD", "/d", "12ab"},
         2,
         "ERROR: Invalid syntax. Specify"},
        {{"reg", "add", "HKCU\\X", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"},
         2,
         "ERROR: Invalid syntax."},
        {{"reg", "add", "HKCU\\X", "/v", "n", "/t", "REG_BINARY", "/d", "abc"}, 2, "ERROR: Invalid syntax."},
        {{"reg", "add", "HKCU\\X", "/v", "n", "/t", "REG_FOO"}, 2, "ERROR: Invalid type 'REG_FOO'."},
        {{"reg", "delete", "HKLM", "/f"}, 1, "ERROR: Invalid key name."},
        {{"reg", "delete", "HKCU\\Nothing", "/f"}, 1, "ERROR: The system was unable to find"},
        {{"reg", "import", "/nonexistent/file.reg"},
         1,
         "ERROR: cannot import /nonexistent/file.reg: No such file or directory"},
        {{"reg", "import", "/"}, 1, "ERROR: cannot import /: it is a folder"},
        {{"reg", "import", "/dev/zero"}, 1, "ERROR: cannot import /dev/zero: not a regular file"},
        {{"reg", "add", "HKCU\\X", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "", "/d", "a", "/f"},
         2,
         "ERROR: Invalid syntax: /s takes one character"},
        {{"reg", "query", "HKCU", "/v", "X", "/ve"},
         2,
         "ERROR: Invalid syntax: /v, /ve and /va exclude each other."},
        {{"reg", "delete", "HKCU\\X", "/ve", "/va"}, 2, "ERROR: Invalid syntax: /v, /ve and /va"},
        {{"reg", "query", "HKCU", "/reg:32", "/reg:64"}, 2, "ERROR: Invalid syntax: /reg:32 and /reg:64"},
        {{"reg", "add", "HKCU\\" + std::string(256, 'k')},
         1,
         "ERROR: Invalid key name: a key's name has at most 255"},
        {{"reg", "add", "HKCU\\A\\\\B"}, 1, "ERROR: Invalid key name."},
        {{"reg", "delete", "HKLM\\SOFTWARE", "/f"}, 1, "ERROR: Access is denied."},
        {{"reg", "delete", "HKCU\\Software", "/v", "Nothing", "/f"},
         1,
         "ERROR: The system was unable to find"},
        {{"reg", "export", "HKCU\\Nothing", "/tmp/never.reg"}, 1, "ERROR: cannot open HKCU\\Nothing"},
    };
    for (const Case& c : cases)
    {
        const Result result = Run(c.args);
        EXPECT_EQ(result.code, c.code) << c.args.back();
        // rfind with position 0 can match only at the start, so this is a prefix test: 0 means the
        // error begins with the expected text.
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    }
    // A named pipe with no writer is refused at once, not waited on.
    const std::filesystem::path pipe =
        std::filesystem::temp_directory_path() / ("winmachine-pipe-" + std::to_string(::getpid()) + ".reg");
    // Opening a pipe for reading normally blocks until a writer appears, so a tool that simply
    // opened the path would hang the test here. The process id in the name keeps simultaneous runs
    // apart.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Result fromPipe = Run({"reg", "import", pipe.string()});
    // Removed before the checks, since the result is already captured and the pipe should not
    // outlive the test whatever they find.
    std::filesystem::remove(pipe);
    EXPECT_EQ(fromPipe.code, 1);
    EXPECT_EQ(fromPipe.err, "ERROR: cannot import " + pipe.string() + ": not a regular file\n");
    // Nothing of the machine went with the refused deletes.
    EXPECT_EQ(Run({"reg", "query", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"}).code, 0);
    // A help switch wins over an otherwise valid add: usage goes to the normal output with code 0,
    // and the key is not created.
    for (const char* help : {"/?", "--help"})
    {
        const Result result = Run({"reg", "add", "HKCU\\X", help});
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.out.rfind("usage: winmachine reg", 0), 0u);
    }
    // Covers both the help calls and the rejected adds in the table, which all named HKCU\X: not
    // one of them may have created the key before failing.
    EXPECT_EQ(Run({"reg", "query", "HKCU\\X"}).code, 1);
}

// Goes through refused access, an oversized file, an overlong key name, a damaged database and an
// empty file, and expects a separate message for each.
TEST_F(RegistryTool, FailuresNameTheirCause)
{
    // Has to happen before IsAdmin is cleared below, because afterwards writes under HKLM\SOFTWARE
    // are refused. The value must exist so that the deletes fail on access and not on a missing
    // name.
    ASSERT_EQ(Run({"reg", "add", "HKLM\\SOFTWARE\\Kept", "/v", "v", "/d", "1"}).code, 0);
    winplatform::registry::Store::CloseCurrent();
    // Written through a separate Machine object on the same root. The store is closed before and
    // the current machine reset after, so the next Run starts with the new setting.
    winplatform::Machine(winplatform::Machine::RootFromEnvironment()).SetSetting("User", "IsAdmin", "0");
    winplatform::Machine::Reset();
    struct Case
    {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"reg", "delete", "HKLM\\SOFTWARE\\Kept", "/f"}, "ERROR: Access is denied.\n"},
        {{"reg", "delete", "HKLM\\SOFTWARE\\Kept", "/v", "v", "/f"}, "ERROR: Access is denied.\n"},
        {{"reg", "delete", "HKLM\\SOFTWARE\\Kept", "/va", "/f"}, "ERROR: Access is denied.\n"},
        {{"reg", "add", "HKLM\\SOFTWARE\\Kept", "/v", "v", "/d", "2", "/f"}, "ERROR: Access is denied.\n"},
        {{"reg", "add", "HKLM\\SOFTWARE\\Kept\\New"}, "ERROR: Access is denied.\n"},
    };
    for (const Case& c : cases)
    {
        const Result result = Run(c.args);
        EXPECT_EQ(result.code, 1) << c.args[1];
        EXPECT_EQ(result.err, c.err) << c.args[1];
    }
    // The old data 1 proves that neither the overwrite nor the deletes took effect, and that
    // reading is still allowed without administrator rights.
    EXPECT_NE(Run({"reg", "query", "HKLM\\SOFTWARE\\Kept", "/v", "v"}).out.find("REG_SZ    1"),
              std::string::npos);

    // A file larger than any export is refused before it is read (sparse here: nothing is written).
    const auto huge = Scratch() / "huge.reg";
    // The temporary stream closes at the end of this statement, so the header is on disk before
    // the file is resized. A valid header leaves the size as the reason for refusal.
    std::ofstream(huge, std::ios::binary) << "Windows Registry Editor Version 5.00\n";
    // 2^30 + 1 bytes is one byte over 1 GiB, the smallest size that must be refused.
    std::filesystem::resize_file(huge, (std::uintmax_t(1) << 30) + 1);
    const Result tooLarge = Run({"reg", "import", huge.string()});
    EXPECT_EQ(tooLarge.code, 1);
    EXPECT_NE(tooLarge.err.find("larger than 1 GiB"), std::string::npos) << tooLarge.err;

    // A key Windows would refuse is refused by an import too, naming the line and why.
    const auto longName = Scratch() / "long.reg";
    std::ofstream(longName, std::ios::binary)
        << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\" << std::string(256, 'k')
        << "]\n";
    const Result refused = Run({"reg", "import", longName.string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("line 2: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(": a name is too long (keys 255 characters"), std::string::npos)
        << refused.err;

    // A damaged registry is named as such, not as a missing key.
    NewMachine();
    // Overwritten after NewMachine has closed the old store and before any command runs on the new
    // machine, so the query is the first command to meet the damaged content.
    std::ofstream(winplatform::Machine::RootFromEnvironment() / "registry.db",
                  std::ios::binary | std::ios::trunc)
        << std::string(8192, 'x');
    EXPECT_EQ(Run({"reg", "query", "HKLM\\SOFTWARE"}).err,
              "ERROR: The configuration registry database is corrupt.\n");

    // An empty .reg file is reported at its first line.
    const auto file = Scratch() / "empty.reg";
    // Opening the stream is what creates the zero-length file. The damaged database is still the
    // current one here, yet the error expected is the one about the file.
    std::ofstream(file, std::ios::binary).flush();
    const Result empty = Run({"reg", "import", file.string()});
    EXPECT_EQ(empty.code, 1);
    EXPECT_NE(empty.err.find("line 1: the file is empty"), std::string::npos) << empty.err;
}

// No setting is changed here, unlike the test before: these keys are refused on a machine as
// created, whether by an import's [-KEY] line or by reg delete.
TEST_F(RegistryTool, TheMachinesOwnKeysCannotBeDeleted)
{
    const auto file = Scratch() / "wipe.reg";
    for (const char* key :
         {"HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SYSTEM", "HKEY_USERS\\.DEFAULT"})
    {
        // The file is reused, and truncation keeps each pass down to a header and a single delete
        // line.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << "Windows Registry Editor Version 5.00\n[-" << key << "]\n";
        const Result result = Run({"reg", "import", file.string()});
        EXPECT_EQ(result.code, 1) << key;
        EXPECT_NE(result.err.find("access is denied; nothing was imported"), std::string::npos) << result.err;
    }
    EXPECT_EQ(Run({"reg", "delete", "HKU\\.DEFAULT", "/f"}).code, 1);
    // Reads a value several levels below SOFTWARE, which would be missing had a refused delete
    // removed part of the tree before stopping.
    EXPECT_EQ(
        Run({"reg", "query", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "/v", "CurrentBuild"})
            .code,
        0);
    EXPECT_EQ(Run({"reg", "query", "HKU\\.DEFAULT"}).code, 0);
}

// One chain of nested keys near the limit is searched, exported and deleted, so each command that
// walks a tree has to cope with its depth.
TEST_F(RegistryTool, DeepTreesStopAtWindowsLimitAndWalkWithoutRecursion)
{
    // 511 levels below HKCU's root (the user's key under HKEY_USERS is one more) is the deepest.
    std::string path = "HKCU";
    // Builds 510 levels below HKCU. With the user's own key that makes 511, so one more \k reaches
    // 512 and is accepted, while two more would make 513 and are refused.
    for (int level = 0; level < 510; ++level)
    {
        path += "\\k";
    }
    ASSERT_EQ(Run({"reg", "add", path, "/v", "deep", "/d", "x"}).code, 0);
    const Result tooDeep = Run({"reg", "add", path + "\\k\\k"});
    EXPECT_EQ(tooDeep.code, 1);
    EXPECT_EQ(tooDeep.err, "ERROR: Invalid key name: keys nest at most 512 levels deep.\n");
    EXPECT_EQ(Run({"reg", "add", path + "\\k"}).code, 0);  // the 512th level

    // The value sits on the last of the 510 levels, so the search finds it only by walking the
    // whole chain.
    const Result search = Run({"reg", "query", "HKCU\\k", "/s", "/v", "deep"});
    EXPECT_EQ(search.code, 0) << search.err;
    EXPECT_NE(search.out.find("End of search: 1 match(es) found."), std::string::npos);
    const auto file = Scratch() / "deep.reg";
    ASSERT_EQ(Run({"reg", "export", "HKCU\\k", file.string()}).code, 0);
    EXPECT_NE(winplatform::DecodeRegFileBytes(ReadFile(file)).find(u"\"deep\"=\"x\""), std::u16string::npos);
    EXPECT_EQ(Run({"reg", "delete", "HKCU\\k", "/f"}).code, 0);
}

// Without /f a command that would destroy data asks first. Each step relies on the state the
// previous one left, so their order matters.
TEST_F(RegistryTool, OverwritingAndDeletingAskFirst)
{
    ASSERT_EQ(Run({"reg", "add", "HKCU\\Software\\Ask", "/v", "n", "/d", "first"}).code, 0);
    // No answer is supplied, and end of input counts as no: code 1, with the question on the
    // normal output.
    const Result refused = Run({"reg", "add", "HKCU\\Software\\Ask", "/v", "n", "/d", "second"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.out.find("Value n exists, overwrite (Yes/No)?"), std::string::npos);
    EXPECT_EQ(Run({"reg", "add", "HKCU\\Software\\Ask", "/v", "n", "/d", "second"}, "yes\n").code, 0);
    EXPECT_NE(Run({"reg", "query", "HKCU\\Software\\Ask", "/v", "n"}).out.find("REG_SZ    second"),
              std::string::npos);

    ASSERT_EQ(Run({"reg", "add", "HKCU\\Software\\Ask\\Sub\\Deeper", "/v", "m", "/d", "x"}).code, 0);
    EXPECT_EQ(Run({"reg", "delete", "HKCU\\Software\\Ask"}, "no\n").code, 1);
    EXPECT_EQ(Run({"reg", "delete", "HKCU\\Software\\Ask\\Sub\\Deeper", "/v", "m", "/f"}).code, 0);
    EXPECT_EQ(Run({"reg", "query", "HKCU\\Software\\Ask\\Sub\\Deeper", "/v", "m"}).code, 1);
    // /va removes the key's values but leaves the key and its subkeys, which is why deleting the
    // key itself can still succeed below.
    EXPECT_EQ(Run({"reg", "delete", "HKCU\\Software\\Ask", "/va", "/f"}).code, 0);
    EXPECT_EQ(Run({"reg", "query", "HKCU\\Software\\Ask", "/v", "n"}).code, 1);
    EXPECT_EQ(Run({"reg", "delete", "HKCU\\Software\\Ask", "/f"}).code, 0);  // the whole tree
    EXPECT_EQ(Run({"reg", "query", "HKCU\\Software\\Ask"}).code, 1);

    ASSERT_EQ(Run({"reg", "add", "HKCU\\Software\\Tree\\A\\B"}).code, 0);
    // The tree holds keys but no values. They are still listed, while the match count stays at 0.
    const Result search = Run({"reg", "query", "HKCU\\Software\\Tree", "/s"});
    EXPECT_NE(search.out.find("\nHKEY_CURRENT_USER\\Software\\Tree\\A\\B\n"), std::string::npos)
        << search.out;
    EXPECT_NE(search.out.find("End of search: 0 match(es) found."), std::string::npos) << search.out;
}

// Exports both roots, imports them into a second machine and exports again. Equal bytes mean that
// data, types, key order and formatting all survived the trip.
TEST_F(RegistryTool, ExportOfASeededMachineImportsIntoAFreshOneUnchanged)
{
    // Names and data that stress the format: quotes, backslashes, other scripts, long binary data
    // (wrapped lines), text without its terminator, an empty binary, a key only a 32-bit program sees.
    winplatform::SeedRegistry(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\Common\Installer]
"ZTSHAREDDIR"="C:\\Program Files (x86)\\Velmora\\Shared"
@="default \"quoted\""
"Ärger Σ Привет"="ok"
"Empty"=hex:
"Long"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d,1e,1f,\
  20,21,22,23,24,25,26,27,28,29
"Bare"=hex(1):61,00,62,00
"Number"=dword:0000002a
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Q"=hex(b):01,00,00,00,00,00,00,00
[HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\Common\Installer\Parts\{0D3F-11}]
"ProductName"="Part"
[HKEY_CURRENT_USER\Software\Velmora]
"Line"="multi\nline"
)");
    // Added through the tool and not the seed text, so that the export has to show a redirected
    // key under its real place, WOW6432Node.
    ASSERT_EQ(Run({"reg", "add", "HKLM\\Software\\Velmora32", "/v", "w", "/d", "32", "/reg:32"}).code, 0);
    const auto machineFile = Scratch() / "hklm.reg";
    const auto userFile = Scratch() / "hkcu.reg";
    ASSERT_EQ(Run({"reg", "export", "HKLM", machineFile.string()}).code, 0);
    ASSERT_EQ(Run({"reg", "export", "HKCU", userFile.string()}).code, 0);
    const std::string machineText = ReadFile(machineFile);
    // Asserted, since the text checks that follow make sense only if the file is UTF-16LE.
    ASSERT_EQ(machineText.substr(0, 2), "\xFF\xFE");  // UTF-16LE with a byte-order mark
    const std::u16string decoded = winplatform::DecodeRegFileBytes(machineText);
    EXPECT_EQ(decoded.rfind(u"Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
    EXPECT_NE(decoded.find(u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velmora32]\r\n\"w\"=\"32\"\r\n"),
              std::u16string::npos);
    EXPECT_NE(decoded.find(u"\"ZTSHAREDDIR\"=\"C:\\\\Program Files (x86)\\\\Velmora\\\\Shared\"\r\n"),
              std::u16string::npos);
    // The bytes 61,00,62,00 are "ab" without the closing 00,00. A quoted string could not record
    // that the terminator is absent, so the raw hex(1) form has to be kept.
    EXPECT_NE(decoded.find(u"\"Bare\"=hex(1):61,00,62,00\r\n"), std::u16string::npos);
    EXPECT_NE(decoded.find(u"\"Number\"=dword:0000002a\r\n"), std::u16string::npos);
    // "Long" has 42 bytes, enough to be split: a comma and backslash end the line and two spaces
    // start the next.
    EXPECT_NE(decoded.find(u",\\\r\n  "), std::u16string::npos);  // the long value wraps

    // The exported files stay readable because Scratch still names the first machine's folder.
    NewMachine();
    ASSERT_EQ(Run({"reg", "import", machineFile.string()}).code, 0);
    ASSERT_EQ(Run({"reg", "import", userFile.string()}).code, 0);
    const auto again = Scratch() / "again.reg";
    ASSERT_EQ(Run({"reg", "export", "HKLM", again.string()}).code, 0);
    EXPECT_EQ(ReadFile(again), machineText);
    // again.reg already exists from the HKLM export, so /y is needed to replace it without a
    // question. The call after the comparison leaves it out to show the refusal.
    ASSERT_EQ(Run({"reg", "export", "HKCU", again.string(), "/y"}).code, 0);
    EXPECT_EQ(ReadFile(again), ReadFile(userFile));
    const Result exists = Run({"reg", "export", "HKCU", again.string()});
    EXPECT_EQ(exists.code, 1);  // asked, and nobody said yes
}

// First the accepted encodings, then files with a mistake, then a file the registry itself
// refuses. In the failing cases not even the valid lines before the error may leave a trace.
TEST_F(RegistryTool, ImportReadsEveryEncodingAndAppliesAllOrNothing)
{
    const auto file = Scratch() / "in.reg";
    // ANSI (Windows-1252) with REGEDIT4's header; Ä is 0xC4.
    std::ofstream(file, std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"\xC4\"=\"ansi\"\r\n";
    ASSERT_EQ(Run({"reg", "import", file.string()}).code, 0);
    // The single byte C4 in the file must be found under the UTF-8 name typed here, so the import
    // converted it from Windows-1252.
    EXPECT_NE(Run({"reg", "query", "HKCU\\Software\\Enc", "/v", "Ä"}).out.find("REG_SZ    ansi"),
              std::string::npos);
    // UTF-8 with a byte-order mark; deleting a value and a key.
    std::ofstream(file, std::ios::binary)
        << "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
           "[HKEY_CURRENT_USER\\Software\\Enc]\n\"\xC3\x84\"=-\n\"n\"=\"\xE2\x82\xAC\"\n"
           "[HKEY_CURRENT_USER\\Software\\Gone]\n"
           "[-HKEY_CURRENT_USER\\Software\\Gone]\n";
    ASSERT_EQ(Run({"reg", "import", file.string()}).code, 0);
    EXPECT_EQ(Run({"reg", "query", "HKCU\\Software\\Enc", "/v", "Ä"}).code, 1);
    EXPECT_NE(Run({"reg", "query", "HKCU\\Software\\Enc", "/v", "n"}).out.find("REG_SZ    €"),
              std::string::npos);
    // The file first creates Gone and then deletes it, so the key is absent only if the lines are
    // applied in the order written.
    EXPECT_EQ(Run({"reg", "query", "HKCU\\Software\\Gone"}).code, 1);

    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[HKEY_CURRENT_USER\\Software\\Partial]\n", "line 1: not a registry file"},
        {"Windows Registry Editor Version "
         "5.00\n[HKEY_CURRENT_USER\\Software\\Partial]\n\"a\"=\"1\"\nnonsense\n",
         "line 4: expected [KEY]"},
        {"Windows Registry Editor Version "
         "5.00\n[HKEY_CURRENT_USER\\Software\\Partial]\n\"a\"=dword:123456789\n",
         "line 3: dword: takes up to eight hex digits"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Partial]\n\"a\"=hex:zz\n",
         "line 3: 'zz' is not a hex byte"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Partial]\n\"a=\"1\"\n",
         "line 3: expected = after"},
        {"Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\Software\\Partial]\n",
         "line 2: 'HKEY_NOWHERE"},
        {"Windows Registry Editor Version 5.00\n\"a\"=\"1\"\n", "line 2: a value must follow the [KEY]"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Partial\n",
         "line 2: a key line"},
    };
    for (const Case& c : cases)
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const Result result = Run({"reg", "import", file.string()});
        EXPECT_EQ(result.code, 1) << c.text;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        // The cases share the key Partial, and some set a valid value before the faulty line. The
        // key must still be missing after each one, or a later case would fail as well.
        EXPECT_EQ(Run({"reg", "query", "HKCU\\Software\\Partial"}).code, 1) << "applied part of " << c.text;
    }
    // A change the registry refuses rolls back the changes before it.
    winplatform::registry::Store::CloseCurrent();
    // Without administrator rights HKCU can still be written but HKLM\SOFTWARE cannot, so one file
    // can hold changes that succeed followed by one that is refused.
    winplatform::Machine(winplatform::Machine::RootFromEnvironment()).SetSetting("User", "IsAdmin", "0");
    winplatform::Machine::Reset();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Partial]\n\"a\"=\"1\"\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Denied]\n";
    const Result denied = Run({"reg", "import", file.string()});
    EXPECT_EQ(denied.code, 1);
    EXPECT_NE(denied.err.find(
                  "line 4: [HKEY_LOCAL_MACHINE\\SOFTWARE\\Denied]: access is denied; nothing was imported"),
              std::string::npos)
        << denied.err;
    EXPECT_EQ(Run({"reg", "query", "HKCU\\Software\\Partial"}).code, 1);
}

}  // namespace
