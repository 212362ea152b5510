/*
 * Checks what a caller of XmlFile sees from outside: the bytes on disk after a save, and the code
 * and report of an error. The usual path is to write bytes into the fixture's folder, load them
 * through XmlFile, save them under another name and compare the two files. CodeOf runs a call and
 * answers the code of the error it raised, 0 for none, and ReportHas then searches the report that
 * this error left. HostPath and WindowsPath name the same file, the first for the test's own reads
 * and writes, the second for the toolbox. The platform's use count is shared by the whole process,
 * so a test that leaked an XmlFile would upset the counts expected in others.
 */
#include "toolbox/XmlFile.h"

#include "toolbox/Registry.h"
#include "toolbox/SchemaValidationErrorHandler.h"
#include "toolbox/XercesExceptionReporter.h"
#include "toolbox/XmlPlatform.h"
#include "toolbox/XmlReader.h"
#include "toolbox/XmlTestSupport.h"

namespace
{

using namespace TavoToolbox;
using toolboxtest::Utf16File;
using toolboxtest::WriteBytes;

// A saved file starts with this line, so the expected bytes are built as this text plus the body,
// turned into UTF-16 by Utf16File.
const char16_t kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\" ?>\r\n";

// A settings file and a summary log, each exactly as the toolbox writes it (the writer sets the
// children of the root element apart by blank lines).
const char16_t kSettings[] =
    u"<Settings>\r\n"
    u"\r\n"
    u"  <General>\r\n"
    u"    <Language>1033</Language>\r\n"
    u"    <InstallFolder>C:\\Program Files\\Velmora &amp; Co</InstallFolder>\r\n"
    u"    <Reboot>false</Reboot>\r\n"
    u"    <Empty/>\r\n"
    u"  </General>\r\n"
    u"\r\n"
    u"  <Feature Name=\"Core\" State=\"3\"/>\r\n"
    u"\r\n"
    u"  <Feature Name=\"Help\" State=\"2\">Hilfe f\u00fcr \u65e5\u672c</Feature>\r\n"
    u"\r\n"
    u"</Settings>\r\n";
// Covers what the settings text does not: elements nested three deep below the root, angle
// brackets escaped in text while quotes there stay plain, and the largest unsigned 64-bit number,
// which has to come back digit for digit because the file holds it as text.
const char16_t kSummaryLog[] =
    u"<InstallationSummary Version=\"2\">\r\n"
    u"\r\n"
    u"  <Product Code=\"{11111111-2222-3333-4444-555555555555}\">\r\n"
    u"    <Name>Product &lt;One&gt;</Name>\r\n"
    u"    <Result>\r\n"
    u"      <Code>0</Code>\r\n"
    u"      <Bytes>18446744073709551615</Bytes>\r\n"
    u"    </Result>\r\n"
    u"  </Product>\r\n"
    u"\r\n"
    u"  <Product Code=\"{AAAAAAAA-2222-3333-4444-555555555555}\">\r\n"
    u"    <Name>Second \"quoted\"</Name>\r\n"
    u"    <Result>\r\n"
    u"      <Code>1603</Code>\r\n"
    u"    </Result>\r\n"
    u"  </Product>\r\n"
    u"\r\n"
    u"</InstallationSummary>\r\n";

// Adds no files of its own to the test folder. FailedSaveLeavesTheOldFile counts the entries there
// and expects exactly one, so a set-up that wrote files here would break it.
class ToolboxXmlFile : public toolboxtest::XmlTest
{
};

// Follows the count through overlapping lifetimes. An XmlFile accounts for two uses, so two files
// give 4, dropping one gives 2 and leaving the block gives 0.
TEST_F(ToolboxXmlFile, PlatformIsUpWhileAnyFileLives)
{
    // The numbers below are absolute, so the test means something only if no earlier user is still
    // alive.
    ASSERT_EQ(GetXmlPlatformUseCount(), 0);
    {
        auto first = std::make_unique<XmlFile>();
        XmlFile second;
        EXPECT_EQ(GetXmlPlatformUseCount(), 4);  // each file and each document
        // The first file goes while the second lives, so the order of destruction differs from
        // plain nesting; the platform has to stay up for the one that remains.
        first.reset();
        EXPECT_EQ(GetXmlPlatformUseCount(), 2);
    }
    EXPECT_EQ(GetXmlPlatformUseCount(), 0);
    // The platform comes up again for a later file.
    XmlFile again;
    EXPECT_EQ(GetXmlPlatformUseCount(), 2);
}

// InitializeXml counts a use before it tries the library. A refusal must take that use off again,
// or the next file would find a count of 1, skip the initialisation and run on a platform that is
// down.
TEST_F(ToolboxXmlFile, FailedInitialisationGivesItsUseBack)
{
    // The request holds for one attempt only, which is why the second file further down can be
    // built without resetting anything.
    XmlTesting::FailNextInitialization();
    EXPECT_EQ(CodeOf([] { XmlFile file; }), ErrorCodes::XmlFailed);
    EXPECT_TRUE(ReportHas(u"Unable to initialize Xerces."));
    EXPECT_EQ(GetXmlPlatformUseCount(), 0);
    // The next user initialises for real.
    XmlFile file;
    EXPECT_EQ(GetXmlPlatformUseCount(), 2);
}

// A file that was never loaded still has a root element, named XmlFile, so saving it gives a
// well-formed document.
TEST_F(ToolboxXmlFile, NewFileSavesOneEmptyElement)
{
    XmlFile file;
    file.Save(WindowsPath("new.xml").c_str());
    EXPECT_EQ(toolboxtest::ReadBytes(HostPath("new.xml")),
              Utf16File(std::u16string(kDeclaration) + u"<XmlFile/>\r\n"));
}

// Compares raw bytes, so encoding, line ends, indentation, blank lines, escapes and the short form
// of empty elements all count. Loading drops the layout and saving makes it anew; the result
// matches only because both texts already have the writer's own layout.
TEST_F(ToolboxXmlFile, RoundTripsAreByteExact)
{
    for (const char16_t* body : {kSettings, kSummaryLog})
    {
        const std::string original = Utf16File(std::u16string(kDeclaration) + body);
        WriteBytes(HostPath("in.xml"), original);
        XmlFile file;
        file.Load(WindowsPath("in.xml").c_str());
        file.Save(WindowsPath("out.xml").c_str());
        EXPECT_EQ(toolboxtest::ReadBytes(HostPath("out.xml")), original);
    }
}

// The input is indented by tabs, has bare line feeds and holds a comment. The parser makes no
// comment nodes, and the blank text around A is dropped because Settings holds an element. The
// writer then sets its own two-space indent, CRLF line ends and blank lines around the root's
// children. The text "1" stays, as A holds no elements.
TEST_F(ToolboxXmlFile, CommentsAndForeignLayoutDoNotSurviveALoad)
{
    WriteBytes(HostPath("in.xml"), "<Settings>\n\t<!-- note -->\n\t<A>1</A>\n</Settings>\n");
    XmlFile file;
    file.Load(WindowsPath("in.xml").c_str());
    file.Save(WindowsPath("out.xml").c_str());
    EXPECT_EQ(
        toolboxtest::ReadBytes(HostPath("out.xml")),
        Utf16File(std::u16string(kDeclaration) + u"<Settings>\r\n\r\n  <A>1</A>\r\n\r\n</Settings>\r\n"));
}

// A failed load must leave the old content usable. XmlReader hands a document over only after the
// parse has succeeded, so the root renamed to "Kept" is still there afterwards.
TEST_F(ToolboxXmlFile, UnreadableFilesRaiseThroughTheErrorHandlerAndKeepTheDocument)
{
    WriteBytes(HostPath("bad.xml"), "<Settings>\n<Open>\n</Settings>\n");
    for (const char* name : {"bad.xml", "missing.xml"})
    {
        XmlFile file;
        file.RootItem().SetName(u"Kept");
        const std::u16string path = WindowsPath(name);
        EXPECT_EQ(CodeOf([&] { file.Load(path.c_str()); }), ErrorCodes::XmlFailed) << name;
        EXPECT_TRUE(ReportHas(u"TavoToolbox::SchemaValidationErrorHandler::fatalError: Error at line "))
            << name;
        EXPECT_TRUE(ReportHas(u"TavoToolbox::XmlReader::Load failed. SchemaPath=''")) << name;
        EXPECT_TRUE(ReportHas(u"Warning : loading xml file \"" + path + u"\" failed.")) << name;
        std::u16string rootName;
        file.RootItem().GetName(rootName);
        EXPECT_EQ(rootName, u"Kept");
        EXPECT_TRUE(ReportHas(name == std::string("bad.xml") ? u"Error at line 3:" : u"Error at line 0:"))
            << toolboxtest::Narrow(m_report);
    }
}

// Three ways in which a document can pull in or blow up content through its DTD. The first two
// files must fail to load; the third must load without its external DTD having any effect.
TEST_F(ToolboxXmlFile, ExternalEntitiesAndDtdsAreNotRead)
{
    WriteBytes(HostPath("secret.txt"), "top secret");
    WriteBytes(HostPath("defs.dtd"), "<!ATTLIST Settings Injected CDATA \"yes\">");
    const std::string secretUri = "file://" + HostPath("secret.txt").string();
    WriteBytes(HostPath("entity.xml"), "<?xml version=\"1.0\"?>\n<!DOCTYPE Settings [<!ENTITY x SYSTEM \"" +
                                           secretUri + "\">]>\n<Settings>&x;</Settings>\n");
    WriteBytes(HostPath("dtd.xml"),
               "<?xml version=\"1.0\"?>\n<!DOCTYPE Settings SYSTEM \"defs.dtd\">\n<Settings/>\n");
    // Each entity stands for ten of the one before it. Expanding f takes 1 + 10 + 100 + 1000 +
    // 10000 + 100000 = 111111 expansions and would give a million characters. The reader's limit
    // of 10000 expansions stops it long before that.
    WriteBytes(HostPath("bomb.xml"),
               "<?xml version=\"1.0\"?>\n<!DOCTYPE S [<!ENTITY a \"aaaaaaaaaa\">"
               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
               "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
               "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>\n<S>&f;</S>\n");

    XmlFile file;
    EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath("entity.xml").c_str()); }), ErrorCodes::XmlFailed);
    // The load must fail and the report must not carry the content either, since an error text
    // would be another way for the file to leak out.
    EXPECT_EQ(m_report.find(u"top secret"), std::u16string::npos);
    EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath("bomb.xml").c_str()); }), ErrorCodes::XmlFailed);

    // Loading succeeds because the parser does not ask for the DTD at all; had it asked, the
    // entity gate would have raised. The default attribute the DTD declares is therefore absent.
    file.Load(WindowsPath("dtd.xml").c_str());
    EXPECT_TRUE(file.RootItem().HasThisName(u"Settings"));
    EXPECT_FALSE(file.RootItem().HasAttribute(u"Injected"));
}

// Puts a schema and two documents into the folder before each test. The schema wants one or more
// Count elements holding unsigned integers inside Settings, and nothing else.
class ToolboxXmlSchema : public toolboxtest::XmlTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, before files are written into the folder.
        XmlTest::SetUp();
        WriteBytes(HostPath("settings.xsd"),
                   "<?xml version=\"1.0\"?>\n"
                   "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                   "  <xs:element name=\"Settings\"><xs:complexType><xs:sequence>\n"
                   "    <xs:element name=\"Count\" type=\"xs:unsignedInt\" maxOccurs=\"unbounded\"/>\n"
                   "  </xs:sequence></xs:complexType></xs:element>\n"
                   "</xs:schema>\n");
        WriteBytes(HostPath("good.xml"), "<Settings><Count>1</Count><Count>2</Count></Settings>");
        WriteBytes(HostPath("bad.xml"),
                   "<Settings>\n<Count>1</Count>\n<Count>many</Count>\n<Other/>\n</Settings>");
    }
};

TEST_F(ToolboxXmlSchema, ValidDocumentLoadsAndTheFirstViolationRaises)
{
    const std::u16string schema = WindowsPath("settings.xsd");
    XmlFile file;
    // The same XmlFile is loaded twice, first with success and then with a failure, and both loads
    // use the same schema.
    file.Load(WindowsPath("good.xml").c_str(), schema.c_str());
    std::vector<XmlFileItem> counts;
    EXPECT_EQ(file.RootItem().GetItems(u"Count", counts, 0, 0), 2);

    EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath("bad.xml").c_str(), schema.c_str()); }),
              ErrorCodes::XmlFailed);
    EXPECT_TRUE(ReportHas(u"TavoToolbox::SchemaValidationErrorHandler::error: Error at line 3:"))
        << toolboxtest::Narrow(m_report);
    EXPECT_TRUE(ReportHas(u"many"));
    EXPECT_TRUE(ReportHas(u"SchemaPath='" + schema + u"'"));
    // Only the first error is reported.
    EXPECT_FALSE(ReportHas(u"Other"));
}

// With the third argument true the reader ties the schema to the namespace ZtDeployment. The
// schema's target namespace and the document's default namespace must both be that name, or the
// elements would not match their declarations.
TEST_F(ToolboxXmlSchema, SchemaOfTheDeploymentNamespace)
{
    WriteBytes(HostPath("named.xsd"),
               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"ZtDeployment\" "
               "elementFormDefault=\"qualified\">\n"
               "  <xs:element name=\"Settings\"><xs:complexType><xs:sequence>\n"
               "    <xs:element name=\"Count\" type=\"xs:unsignedInt\"/>\n"
               "  </xs:sequence></xs:complexType></xs:element>\n"
               "</xs:schema>\n");
    WriteBytes(HostPath("named.xml"), "<Settings xmlns=\"ZtDeployment\"><Count>3</Count></Settings>");
    WriteBytes(HostPath("named-bad.xml"), "<Settings xmlns=\"ZtDeployment\"><Count>x</Count></Settings>");
    const std::u16string schema = WindowsPath("named.xsd");
    XmlFile file;
    file.Load(WindowsPath("named.xml").c_str(), schema.c_str(), true);
    DWORD count = 0;
    // The item is found by its plain name although the element stands in a namespace.
    file.RootItem().GetItemValue(u"Count", count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath("named-bad.xml").c_str(), schema.c_str(), true); }),
              ErrorCodes::XmlFailed);
    EXPECT_TRUE(ReportHas(u"SchemaValidationErrorHandler::error: Error at line 1:"));
}

// A schema may include and import its local parts (its folder and below); a part on the network,
// outside the folder, or an external entity in a part stays refused.
TEST_F(ToolboxXmlSchema, SchemasIncludeAndImportTheirLocalParts)
{
    std::filesystem::create_directories(HostPath("types"));
    // The reference to limits.xsd is relative to this file and not to main.xsd, so it has to end
    // up as types/limits.xsd. This checks that references are resolved against the part that makes
    // them.
    WriteBytes(HostPath("types/count.xsd"),
               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
               "  <xs:include schemaLocation=\"limits.xsd\"/>\n"
               "  <xs:simpleType name=\"CountType\"><xs:restriction base=\"Limit\"/></xs:simpleType>\n"
               "</xs:schema>\n");
    WriteBytes(HostPath("types/limits.xsd"),
               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
               "  <xs:simpleType name=\"Limit\"><xs:restriction base=\"xs:unsignedInt\">"
               "<xs:maxInclusive value=\"10\"/></xs:restriction></xs:simpleType>\n"
               "</xs:schema>\n");
    // Has a target namespace of its own, so the main schema has to import it; an include would
    // need the same namespace or none.
    WriteBytes(HostPath("names.xsd"),
               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:names\">\n"
               "  <xs:simpleType name=\"Name\"><xs:restriction base=\"xs:string\">"
               "<xs:maxLength value=\"5\"/></xs:restriction></xs:simpleType>\n"
               "</xs:schema>\n");
    // Builds the main schema around one include reference. The import of names.xsd is the same in
    // all variants, so a refusal can only come from the reference passed in.
    const auto schemaWith = [&](const std::string& reference)
    {
        return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:n=\"urn:names\">\n"
               "  <xs:import namespace=\"urn:names\" schemaLocation=\"names.xsd\"/>\n"
               "  <xs:include schemaLocation=\"" +
               reference +
               "\"/>\n"
               "  <xs:element name=\"Settings\"><xs:complexType><xs:sequence>\n"
               "    <xs:element name=\"Count\" type=\"CountType\"/>\n"
               "    <xs:element name=\"Name\" type=\"n:Name\"/>\n"
               "  </xs:sequence></xs:complexType></xs:element>\n"
               "</xs:schema>\n";
    };
    WriteBytes(HostPath("main.xsd"), schemaWith("types/count.xsd"));
    WriteBytes(HostPath("ok.xml"), "<Settings><Count>7</Count><Name>abc</Name></Settings>");
    // Count must be at most 10, a limit set two includes away from the main schema. That 11 fails
    // while 7 passes shows that the nested part was really read and applied.
    WriteBytes(HostPath("over.xml"), "<Settings><Count>11</Count><Name>abc</Name></Settings>");
    XmlFile file;
    const std::u16string schema = WindowsPath("main.xsd");
    EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath("ok.xml").c_str(), schema.c_str()); }), 0)
        << toolboxtest::Narrow(m_report);
    EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath("over.xml").c_str(), schema.c_str()); }),
              ErrorCodes::XmlFailed);
    EXPECT_TRUE(ReportHas(u"SchemaValidationErrorHandler::error")) << toolboxtest::Narrow(m_report);

    // The references fail on their form: a scheme with a colon, a climb by "..", a file URI and an
    // absolute path. The last two name a part that exists and that main.xsd reaches by a relative
    // path, so it is the way of naming it that is refused.
    const std::string refused[] = {"http://example.invalid/count.xsd", "../count.xsd",
                                   "file://" + HostPath("types/count.xsd").string(),
                                   HostPath("types/count.xsd").string()};
    for (const std::string& reference : refused)
    {
        WriteBytes(HostPath("refusing.xsd"), schemaWith(reference));
        EXPECT_EQ(
            CodeOf([&] { file.Load(WindowsPath("ok.xml").c_str(), WindowsPath("refusing.xsd").c_str()); }),
            ErrorCodes::XmlFailed)
            << reference;
        EXPECT_TRUE(ReportHas(u"External resource refused")) << reference << toolboxtest::Narrow(m_report);
    }
}

// A warning must not raise: the call stands outside CodeOf, so an error would end the test. The
// whole log is compared, so anything extra written there would show.
TEST_F(ToolboxXmlSchema, WarningsOnlyGoToTheDebugLog)
{
    const auto log = OpenLog();
    // Nothing is loaded into this file. It holds the platform up while the exception below is made
    // by the library.
    XmlFile file;
    SchemaValidationErrorHandler handler;
    // The library's text is never a format.
    handler.warning(xercesc::SAXParseException(u"odd %s text", u"", u"doc.xml", 7, 1, GetXmlMemoryManager()));
    EXPECT_EQ(CloseAndRead(log),
              u"**************\r\n*** Warning:\r\n"
              u"TavoToolbox::SchemaValidationErrorHandler::warning: Warning at line 7:\r\n"
              u"odd %s text\r\n*** End Warning\r\n**************\r\n");
}

// The location is what the parser is told, a file URI with forward slashes. With a namespace it
// becomes a pair, the namespace and the URI parted by a space.
TEST_F(ToolboxXmlSchema, SchemaLocationWithAndWithoutNamespace)
{
    const std::u16string schema = WindowsPath("settings.xsd");
    XmlReader plain(schema.c_str(), false);
    XmlReader named(schema.c_str(), true);
    ASSERT_TRUE(plain.GetSchemaLocation().starts_with(u"file:///"));
    EXPECT_TRUE(plain.GetSchemaLocation().ends_with(u"/settings.xsd"));
    EXPECT_EQ(named.GetSchemaLocation(), u"ZtDeployment " + plain.GetSchemaLocation());
    // Without a schema path the namespace flag has no effect, as there is no URI to pair it with.
    XmlReader none(u"", true);
    EXPECT_TRUE(none.GetSchemaLocation().empty());
}

// Nesting is bounded (1,000 levels): a deeper file is refused at load, before anything recurses.
TEST_F(ToolboxXmlFile, DocumentsNestedTooDeeplyAreRefused)
{
    // Opens depth elements and closes them again on a single line, so depth is also the number of
    // levels: nested(2) gives "<a><a></a></a>".
    const auto nested = [](size_t depth)
    {
        std::string text;
        for (size_t i = 0; i < depth; ++i)
        {
            text += "<a>";
        }
        for (size_t i = 0; i < depth; ++i)
        {
            text += "</a>";
        }
        return text;
    };
    WriteBytes(HostPath("deep.xml"), nested(100000));
    WriteBytes(HostPath("deeper.xml"), nested(200000));
    // Exactly at the bound. With 999 elements open the next one is still accepted as the 1000th,
    // so this file must load; a 1001st level would be refused.
    WriteBytes(HostPath("bound.xml"), nested(1000));
    XmlFile file;
    for (const char* name : {"deep.xml", "deeper.xml"})
    {
        EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath(name).c_str()); }), ErrorCodes::XmlFailed) << name;
        EXPECT_TRUE(ReportHas(u"The document nests elements deeper than 1000 levels."))
            << toolboxtest::Narrow(m_report);
    }
    EXPECT_EQ(CodeOf([&] { file.Load(WindowsPath("bound.xml").c_str()); }), 0);
    // Saving and loading again shows that the writer can cope with the deepest document accepted
    // and adds no level of its own.
    EXPECT_EQ(CodeOf([&] { file.Save(WindowsPath("saved.xml").c_str()); }), 0);
    XmlFile again;
    EXPECT_EQ(CodeOf([&] { again.Load(WindowsPath("saved.xml").c_str()); }), 0);
}

// Two saves that cannot succeed, one onto a read-only file and one into a folder that does not
// exist. Neither may change the old content or leave anything behind.
TEST_F(ToolboxXmlFile, FailedSaveLeavesTheOldFile)
{
    const std::string old = Utf16File(std::u16string(kDeclaration) + u"<Old/>\r\n");
    WriteBytes(HostPath("locked.xml"), old);
    const std::u16string locked = WindowsPath("locked.xml");
    // Asserted, because without the attribute the save would go through and the checks after it
    // would be meaningless.
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    XmlFile file;
    EXPECT_EQ(CodeOf([&] { file.Save(locked.c_str()); }), ErrorCodes::XmlFailed);
    EXPECT_TRUE(ReportHas(u"Error saving xml file \"" + locked + u"\""));
    EXPECT_TRUE(ReportHas(u"TavoToolbox::XmlFile::Save failed."));
    EXPECT_EQ(toolboxtest::ReadBytes(HostPath("locked.xml")), old);

    const std::u16string nowhere = WindowsPath("no-such-folder\\out.xml");
    EXPECT_EQ(CodeOf([&] { file.Save(nowhere.c_str()); }), ErrorCodes::XmlFailed);
    // Nothing but the old file is left in the folder.
    size_t files = 0;
    // Counts all entries, folders too. One entry means that no temporary file was left and that
    // the missing folder was not created.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
    {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// Walks through the states of the registry in order, each step building on the last: no key, a
// value of the wrong type, a path without a file, and a path with one.
TEST_F(ToolboxXmlFile, SharedLibraryPathFromTheRegistry)
{
    StrictPath path(u"C:\\keep", 0);
    // Without the key the call is no error and leaves path alone.
    GetXercesDllPath(path);
    EXPECT_EQ(std::u16string(path.GetString()), u"C:\\keep");

    HKEY key = nullptr;
    ASSERT_EQ(TavoRegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Common\\Xml\\Xerces\\2.7", 0,
                                 KEY_ALL_ACCESS, nullptr, &key),
              ERROR_SUCCESS);
    // A number where a string is expected makes the query fail, which is reported differently from
    // a missing file.
    ASSERT_EQ(RegSetDword(key, u"DllPath", 1), ERROR_SUCCESS);
    EXPECT_EQ(CodeOf([&] { GetXercesDllPath(path); }), ErrorCodes::NotFound);
    EXPECT_TRUE(ReportHas(u"Could not query registry value"));

    const std::u16string dll = WindowsPath("xerces.dll");
    ASSERT_EQ(TavoRegSetValueEx(key, u"DllPath", dll.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(CodeOf([&] { GetXercesDllPath(path); }), ErrorCodes::NotFound);
    EXPECT_TRUE(ReportHas(u"Xerces dll not found at path: " + dll));

    // Only the existence of the file is tested, so two bytes are enough for it to be accepted.
    WriteBytes(HostPath("xerces.dll"), "MZ");
    GetXercesDllPath(path);
    // Compared without regard to case, as Windows paths are.
    EXPECT_EQ(_wcsicmp(path.GetString(), dll.c_str()), 0);
    RegCloseKey(&key);
}

// Errors the library raises as DOM exceptions must come out as toolbox errors that name the code.
// A number without a name gets a fixed text instead, so the message stays complete.
TEST_F(ToolboxXmlFile, DomExceptionsBecomeXmlErrorsWithTheCodeName)
{
    EXPECT_EQ(std::u16string(GetDomExceptionCodeName(8)), u"NOT_FOUND_ERR");
    EXPECT_EQ(std::u16string(GetDomExceptionCodeName(17)), u"unrecognized error code");
    XmlFile file;
    // An XML name may neither start with a digit nor hold a space, so the library refuses this one
    // with code 5.
    EXPECT_EQ(CodeOf([&] { file.RootItem().SetName(u"1 bad"); }), ErrorCodes::XmlFailed);
    EXPECT_TRUE(ReportHas(u"Xerces DomException code 5 (INVALID_CHARACTER_ERR)"))
        << toolboxtest::Narrow(m_report);
    // The scope the exception left gave its use back once the error was reported.
    EXPECT_EQ(GetXmlPlatformUseCount(), 2);
}

}  // namespace
