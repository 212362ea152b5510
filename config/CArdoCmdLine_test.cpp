/*
 * Checks the command-line parser from the outside: each test hands a list of arguments to the
 * framework's walk and then looks at the fields left behind. Most cases are table rows holding the
 * arguments, the expected m_bError and an optional check of the fields, and one helper runs them.
 * Since parsing goes on after a problem, a row can expect the error and still check what was
 * stored. The last test installs its own property lookup and has to clear it again at the end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/CArdoCmdLine.h"
#include "config/PropertyOverride.h"

namespace
{

// Runs the framework's walk over the arguments (after a program name).
CArdoCmdLine Parse(std::vector<std::u16string> args)
{
    // The walk takes the first entry as the program's name and does not count it: the row without
    // arguments expects m_nParamCount to be 0. Without this entry the first real argument would be
    // lost.
    args.insert(args.begin(), u"setup.exe");
    std::vector<const WCHAR*> argv;
    // argv only borrows the characters of args, so args must not grow or change between this loop
    // and the end of the walk. The program name therefore goes in before the loop; inserting it
    // later would move the strings and leave dangling pointers.
    for (const std::u16string& arg : args)
    {
        argv.push_back(arg.c_str());
    }
    CArdoCmdLine line;
    AfxParseCommandLine(line, static_cast<int>(argv.size()), argv.data());
    return line;
}

// Cuts every UTF-16 unit down to one byte, which is exact for the ASCII arguments of these tables
// and would garble others. The result serves just as the message of a failed expectation.
std::string Join(const std::vector<std::u16string>& args)
{
    std::string text;
    for (const std::u16string& arg : args)
    {
        for (char16_t c : arg)
        {
            text.push_back(static_cast<char>(c));
        }
        text.push_back(' ');
    }
    return text;
}

// One table row. The error flag is compared in every row, so a row that expects no error also
// proves that none was set; a null check means that the fields are of no interest.
struct Case
{
    std::vector<std::u16string> args;
    bool error;
    std::function<bool(const CArdoCmdLine&)> check;
};

// Both expectations are of the non-fatal kind, so a wrong error flag does not hide a wrong field,
// and the joined arguments in the message tell which row failed.
void ExpectParsed(const Case& c)
{
    const CArdoCmdLine line = Parse(c.args);
    EXPECT_EQ(line.m_bError, c.error) << Join(c.args);
    if (c.check)
    {
        EXPECT_TRUE(c.check(line)) << Join(c.args);
    }
}

}  // namespace

// Pins down rules that are easy to break. "/q" alone is an error although the level becomes 0,
// because a quiet run needs an answer to the licences; "no" is answer enough. "/generatespecfile"
// puts the level back to 4 even after "/qb", yet after a bare "/q" the error remains.
TEST(ConfigCmdLine, EdgeCases)
{
    // Case matters for some switches and not for others: "/Q", "/R" and "/Log" are errors, while
    // "/lOG", "/K:N" and "/CACHE:FX" are accepted. A switch that takes a value keeps waiting
    // across other switches, so in "/lang /qb fra" the last argument still sets language 12.
    const Case cases[] = {
        {{},
         false,
         [](const CArdoCmdLine& l)
         { return l.m_nUILevel == 4 && l.m_nParamCount == 0 && l.m_nAcceptLicenses == -1; }},
        {{u"/q"}, true, [](const CArdoCmdLine& l) { return l.m_nUILevel == 0; }},
        {{u"/q", u"/acceptlicenses", u"no"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nAcceptLicenses == 0 && l.IsQuietMode(); }},
        {{u"/qb", u"/acceptlicenses", u"yes"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nUILevel == 1 && l.m_nAcceptLicenses == 1; }},
        {{u"/qb-", u"/acceptlicenses", u"yes"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nUILevel == 2 && !l.IsQuietMode(); }},
        {{u"/qf", u"/acceptlicenses", u"yes"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nUILevel == 32; }},
        {{u"/Q", u"/acceptlicenses", u"yes"}, true, [](const CArdoCmdLine& l) { return l.m_nUILevel == 4; }},
        {{u"/R"}, true, nullptr},
        {{u"/Log", u"a.log"}, true, nullptr},
        {{u"/lOG", u"a.log"},
         false,
         [](const CArdoCmdLine& l)
         { return l.m_strLogFile == u"a.log" && l.m_strLogModes == u"l*v" && l.m_bCostLog; }},
        {{u"-l*v+", u"a.log"},
         false,
         [](const CArdoCmdLine& l) { return l.m_strLogModes == u"l*v+" && !l.m_bCostLog; }},
        {{u"/lx", u"a.log"}, true, [](const CArdoCmdLine& l) { return l.m_strLogModes == u"lx"; }},
        {{u"/qnfoo", u"/acceptlicenses", u"yes"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nUILevel == 0; }},
        {{u"/qbx", u"/acceptlicenses", u"yes"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nUILevel == 1; }},
        {{u"/qx"}, true, nullptr},
        {{u"/r"}, false, [](const CArdoCmdLine& l) { return l.m_nRebootMode == 1; }},
        {{u"/r:f"}, false, [](const CArdoCmdLine& l) { return l.m_nRebootMode == 2; }},
        {{u"/r:"}, true, nullptr},
        {{u"/k:x"}, false, [](const CArdoCmdLine& l) { return !l.m_bNoLinking; }},
        {{u"/K:N"}, false, [](const CArdoCmdLine& l) { return l.m_bNoLinking; }},
        {{u"/kx"}, true, nullptr},
        {{u"/cache:xf", u"c.xml"},
         false,
         [](const CArdoCmdLine& l) {
             // The order of the letters counts: "xf" sets the first flag alone, whereas "FX" in
             // the next row sets both.
             return l.m_bCacheSkipCustomExecutes && !l.m_bCacheSkipFeatureInfo &&
                    l.m_strCacheFile == u"c.xml";
         }},
        {{u"/CACHE:FX", u"c.xml"},
         false,
         [](const CArdoCmdLine& l) { return l.m_bCacheSkipCustomExecutes && l.m_bCacheSkipFeatureInfo; }},
        {{u"/cache:", u"c.xml"}, true, [](const CArdoCmdLine& l) { return l.m_strCacheFile == u"c.xml"; }},
        {{u"/cache"}, true, nullptr},
        {{u"/VolumePath2", u"D:\\disk2"},
         false,
         [](const CArdoCmdLine& l)
         {
             // The volume number is part of the switch and the folder is the next argument. Volume
             // 1 was never given, so asking for it has to fail although volume 2 is known.
             std::u16string p;
             return l.GetVolumePath(2, p) && p == u"D:\\disk2" && !l.GetVolumePath(1, p);
         }},
        {{u"/volumepath3", u"a", u"/VolumePath3", u"b"},
         false,
         [](const CArdoCmdLine& l) { return l.m_volumePaths.at(3) == u"a"; }},
        {{u"/VolumePath0", u"D:\\x"}, true, nullptr},
        {{u"/VolumePath", u"D:\\x"}, true, nullptr},
        {{u"/lang", u"1041"}, false, [](const CArdoCmdLine& l) { return l.m_wLanguage == 1041; }},
        {{u"/lang", u"klingon"}, true, [](const CArdoCmdLine& l) { return l.m_wLanguage == 0; }},
        {{u"/eulaLang", u"FRENCH"}, false, [](const CArdoCmdLine& l) { return l.m_wEulaLanguage == 12; }},
        {{u"/lang", u"Deu"}, false, [](const CArdoCmdLine& l) { return l.m_wLanguage == 7; }},
        {{u"/lang", u"/qb", u"fra", u"/acceptlicenses", u"yes"},
         false,
         [](const CArdoCmdLine& l) { return l.m_wLanguage == 12 && l.m_nUILevel == 1; }},
        {{u"/lang"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nExpect == CArdoCmdLine::ExpectLanguage; }},
        {{u"/log"}, true, nullptr},
        {{u"/masterhWnd", u"0x1A2B"},
         false,
         [](const CArdoCmdLine& l) { return l.m_hMasterWnd == reinterpret_cast<HWND>(0x1A2B); }},
        {{u"/masterhWnd", u"1a2b"},
         false,
         [](const CArdoCmdLine& l) { return l.m_hMasterWnd == reinterpret_cast<HWND>(0x1A2B); }},
        {{u"/masterhWnd", u"zz"}, true, nullptr},
        {{u"/level", u"0"}, true, nullptr},
        {{u"/level", u"5x"}, false, [](const CArdoCmdLine& l) { return l.m_nLevel == 5; }},
        {{u"/prop", u"A=1,B=x\\,y, C=3"},
         false,
         [](const CArdoCmdLine& l)
         {
             // The list holds "A=1", "B=x\,y" and " C=3". The backslash keeps the second comma
             // inside B's value and is itself dropped, and the blank before C does not become part
             // of the name.
             return l.m_properties.size() == 3 && l.m_properties.at(u"A") == u"1" &&
                    l.m_properties.at(u"B") == u"x,y" && l.m_properties.at(u"C") == u"3";
         }},
        {{u"/prop", u"=1"}, true, [](const CArdoCmdLine& l) { return l.m_properties.empty(); }},
        {{u"/prop", u"A"}, true, [](const CArdoCmdLine& l) { return l.m_properties.empty(); }},
        {{u"/prop", u"A=1,A=2"},
         false,
         [](const CArdoCmdLine& l) { return l.m_properties.at(u"A") == u"1"; }},
        {{u"/prop", u"A=1,,B=2"}, true, [](const CArdoCmdLine& l) { return l.m_properties.size() == 1; }},
        {{u"/prop", u"a=1,A=2"}, false, [](const CArdoCmdLine& l) { return l.m_properties.size() == 2; }},
        {{u"/generatespecfile", u"out.spec", u"in.spec"}, true, nullptr},
        {{u"/qb", u"/acceptlicenses", u"yes", u"/generatespecfile", u"out.spec"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nUILevel == 4 && l.m_strGeneratedSpecFile == u"out.spec"; }},
        {{u"/q", u"/generatespecfile", u"out.spec"},
         true,
         [](const CArdoCmdLine& l) { return l.m_nUILevel == 4; }},
        {{u"/help"}, false, [](const CArdoCmdLine& l) { return l.m_bShowHelp; }},
        {{u"/?"}, false, [](const CArdoCmdLine& l) { return l.m_bShowHelp; }},
        {{u"/cost:msi"}, false, [](const CArdoCmdLine& l) { return l.m_bCostMsi && !l.m_bCostTavo; }},
        {{u"/cost:other"}, true, nullptr},
        {{u"/installCache:once"}, false, [](const CArdoCmdLine& l) { return l.m_nInstallCacheMode == 3; }},
        {{u"/installCache:never"}, true, nullptr},
        {{u"/regdist", u"d"}, false, [](const CArdoCmdLine& l) { return l.m_nRegDist == 3; }},
        {{u"/regdist", u"x"}, true, [](const CArdoCmdLine& l) { return l.m_nRegDist == 1; }},
        {{u"/cacheProductInstallers", u"no"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nCacheProductInstallers == 0; }},
        {{u"/disableEULAs", u"A:off;;B;c:on;"},
         false,
         [](const CArdoCmdLine& l)
         {
             // The list leaves three entries, one of them under the empty key with an empty value.
             // Asking for "a" finds "A", as the map compares keys without regard to case.
             std::u16string v;
             return l.m_disabledEulas.size() == 3 && l.GetDisabledEula(u"a", v) && v == u"off" &&
                    l.GetDisabledEula(u"", v) && v == u"" && !l.GetDisabledEula(u"zz", v) && v.empty();
         }},
        {{u"spec1.txt", u"/tree", u"spec2.txt"},
         false,
         [](const CArdoCmdLine& l) { return l.m_strSpecFile == u"spec2.txt" && l.m_bModify; }},
        {{u"/ini", u"x.ini", u"/root", u"D:\\dist", u"/delexe", u"/gdb"},
         false,
         [](const CArdoCmdLine& l)
         {
             // "/ini" and "/root" each take the argument behind them, while "/delexe" and "/gdb"
             // merely set a flag and leave no slot waiting.
             return l.m_strIniFile == u"x.ini" && l.m_strRootDir == u"D:\\dist" && l.m_bDeleteExe &&
                    l.m_bDebugLayout;
         }},
        {{u"/linked"}, false, [](const CArdoCmdLine& l) { return l.m_nUILevel == 8; }},
        {{u"/bogus"}, true, nullptr},
    };
    // Each row is parsed into a new CArdoCmdLine, so nothing carries over from one row to the
    // next.
    for (const Case& c : cases)
    {
        ExpectParsed(c);
    }
}

// A number that does not fit its field is a bad value, never a wrapped one.
TEST(ConfigCmdLine, NumbersThatDoNotFitTheirFieldAreBadValues)
{
    // The largest int, then 2^31, 2^32, 2^32 + 1 and a number too big for a signed 64-bit integer.
    // Cut to 32 bits, 4294967296 would turn into 0 and 4294967297 into 1, which is why the volume
    // check below also asks for volumes 0 and 1.
    const std::u16string kNumbers[] = {u"2147483647", u"2147483648", u"4294967296", u"4294967297",
                                       u"12345678901234567890"};
    for (const std::u16string& number : kNumbers)
    {
        // Just the first number fits the int fields. Language ids have 16 bits, so all five
        // numbers are errors there.
        const bool fitsInt = number == u"2147483647";
        // The checks capture fitsInt by reference, so the rows must be run within this pass of the
        // loop.
        const Case cases[] = {
            {{u"/lang", number}, true, nullptr},
            {{u"/eulaLang", number}, true, nullptr},
            {{u"/level", number},
             !fitsInt,
             [&](const CArdoCmdLine& l) { return l.m_nLevel == (fitsInt ? INT_MAX : 0); }},
            {{u"/VolumePath" + number, u"D:\\v"},
             !fitsInt,
             [&](const CArdoCmdLine& l)
             {
                 std::u16string path;
                 return l.GetVolumePath(INT_MAX, path) == fitsInt && !l.GetVolumePath(0, path) &&
                        !l.GetVolumePath(1, path);
             }},
        };
        for (const Case& c : cases)
        {
            ExpectParsed(c);
        }
    }
    // The edges of each field. 65535 is the largest language id, and 65536 and 65537 would wrap to
    // 0 and 1. Leading zeros are no overflow: 22 digits may still mean 7. Window handles are read
    // as hexadecimal with or without "0x"; sixteen digits F fill a 64-bit handle, while the two
    // longer numbers are errors and leave the handle null.
    const Case bounds[] = {
        {{u"/lang", u"65535"}, false, [](const CArdoCmdLine& l) { return l.m_wLanguage == 65535; }},
        {{u"/lang", u"65536"}, true, nullptr},
        {{u"/eulaLang", u"65537"}, true, nullptr},
        {{u"/level", u"0000000000000000000007"},
         false,
         [](const CArdoCmdLine& l) { return l.m_nLevel == 7; }},
        {{u"/masterhWnd", u"0x7FFFFFFF"},
         false,
         [](const CArdoCmdLine& l) { return l.m_hMasterWnd == reinterpret_cast<HWND>(0x7FFFFFFF); }},
        {{u"/masterhWnd", u"100000001"},
         false,
         [](const CArdoCmdLine& l) { return l.m_hMasterWnd == reinterpret_cast<HWND>(0x100000001); }},
        {{u"/masterhWnd", u"FFFFFFFFFFFFFFFF"},
         false,
         [](const CArdoCmdLine& l) { return l.m_hMasterWnd == reinterpret_cast<HWND>(UINTPTR_MAX); }},
        {{u"/masterhWnd", u"0x10000000000000001"},
         true,
         [](const CArdoCmdLine& l) { return !l.m_hMasterWnd; }},
        {{u"/masterhWnd", u"12345678901234567890"},
         true,
         [](const CArdoCmdLine& l) { return !l.m_hMasterWnd; }},
    };
    for (const Case& c : bounds)
    {
        ExpectParsed(c);
    }
}

// "-q" is recorded as "/q", because the walk strips the switch character before the parser sees
// the text. A blank follows every argument, the last one included, and the program name is neither
// recorded nor counted.
TEST(ConfigCmdLine, RecordsEveryArgument)
{
    const CArdoCmdLine line = Parse({u"spec.txt", u"-q", u"/acceptlicenses", u"no"});
    EXPECT_TRUE(line.m_strCommandLine == u"spec.txt /q /acceptlicenses no ");
    EXPECT_EQ(line.m_nParamCount, 4);
}

TEST(ConfigCmdLine, LinkedSuiteIsAskedOnce)
{
    // The lookup below captures nothing and can reach these two variables only because they are
    // static.
    static int asked = 0;
    static std::u16string answer;
    // The lookup reports the property as present whatever the answer is, so the first object shows
    // that a present but empty value counts as "not linked".
    SetPropertyOverrideLookup(
        [](const WCHAR* name, std::u16string& value)
        {
            ++asked;
            value = answer;
            return std::u16string(name) == u"ZTTAVOSUITELINKEDDIST";
        });
    // The answer is remembered per object: this one asks once and keeps false after the answer
    // changes, and the second object asks anew and gets true. Three calls thus make two questions.
    CArdoCmdLine empty;
    EXPECT_FALSE(empty.IsLinkedSuiteDistribution());
    answer = std::u16string(u"1");
    EXPECT_FALSE(empty.IsLinkedSuiteDistribution());  // the first answer stays
    CArdoCmdLine set;
    EXPECT_TRUE(set.IsLinkedSuiteDistribution());
    EXPECT_EQ(asked, 2);
    // Takes the lookup out again, or later tests in the same process would keep calling it.
    SetPropertyOverrideLookup(nullptr);
}
