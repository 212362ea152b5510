/*
 * Exercises XML items against a real file object: lookups, conversions, insertion, replacement and
 * lifetime. Tests build children under the root item or load a small file, act through one handle,
 * then read back through another handle, the raw DOM or the saved file. CodeOf runs a call and
 * yields the error code it raised, with 0 standing for success, and ReportHas then checks the
 * error text. Because a parent item remembers its lookups, the order of GetItems calls within a
 * test is part of what is tested.
 */
#include "toolbox/XmlFileItem.h"

#include "toolbox/XmlTestSupport.h"

namespace
{

using namespace TavoToolbox;

class ToolboxXmlItem : public toolboxtest::XmlTest
{
protected:
    // Children of the root, named in order.
    void AddChildren(std::initializer_list<const char16_t*> names)
    {
        // Each handle dies at the end of its turn, but the element it appended stays in the
        // document. Flags of 0 append even when the name exists, which is how a test gets repeated
        // names.
        for (const char16_t* name : names)
        {
            XmlFileItem child(m_file.RootItem(), name, 0);
        }
    }
    static std::u16string ValueOf(XmlFileItem& item)
    {
        std::u16string value;
        item.GetTrimmedValue(value);
        return value;
    }

    // Googletest builds a new fixture for each test, so every test starts with its own file, whose
    // root is named XmlFile until it is renamed or a file is loaded.
    XmlFile m_file;
};

TEST_F(ToolboxXmlItem, GetItemsCollectsOneRunOfAdjacentChildren)
{
    XmlFileItem& root = m_file.RootItem();
    AddChildren({u"A", u"A", u"B", u"A"});
    std::vector<XmlFileItem> items;
    int n = 0;
    // The comma expression fills the vector first and then hands it to the loop, and it is
    // evaluated only once. Items are handles, so SetValue changes the document itself and the
    // numbers 1 and 2 survive the vector being refilled below.
    for (XmlFileItem& child : (root.GetItems(u"A", items, 0, 0), items))
    {
        child.SetValue(static_cast<DWORD>(++n));
    }
    EXPECT_EQ(items.size(), 2u);
    // Asking for the same name again returns the same run of two instead of moving on to the last
    // A.
    EXPECT_EQ(root.GetItems(u"A", items, 0, 0), 2);
    EXPECT_EQ(ValueOf(items[0]), u"1");
    EXPECT_EQ(root.GetItems(u"B", items, 0, 0), 1);
    // The lookup of B in between moved the position on, so the same call that gave 2 now gives 1.
    // Without that step the isolated A would not be reached here.
    ASSERT_EQ(root.GetItems(u"A", items, 0, 0), 1);
    EXPECT_EQ(ValueOf(items[0]), u"");  // the last A
    EXPECT_EQ(root.GetItems(u"Missing", items, 0, 0), 0);
}

TEST_F(ToolboxXmlItem, WrongNumberOfChildrenRaisesWithTheCounts)
{
    AddChildren({u"Twice", u"Twice"});
    XmlFileItem found;
    // Two matches exceed the maximum of 1 that FindItem passes down, so it raises rather than
    // picking the first one.
    EXPECT_EQ(CodeOf([&] { m_file.RootItem().FindItem(u"Twice", found); }), ErrorCodes::Internal);
    EXPECT_TRUE(ReportHas(u"          NumItems=2 MinSize=0 MaxSize=1"));
    EXPECT_TRUE(
        ReportHas(u"TavoToolbox::XmlFileItem::GetItems failed because wrong number of items found. "
                  u"Element='XmlFile' ItemName='Twice'"));
    // No match is acceptable to FindItem but not to GetItem, whose minimum is 1.
    EXPECT_EQ(CodeOf([&] { m_file.RootItem().GetItem(u"None", found); }), ErrorCodes::Internal);
    EXPECT_TRUE(ReportHas(u"          NumItems=0 MinSize=1 MaxSize=1"));
}

TEST_F(ToolboxXmlItem, BooleanTexts)
{
    XmlFileItem item(m_file.RootItem(), u"Flag", 0);
    const struct
    {
        const char16_t* text;
        bool value;
    } accepted[] = {{u" TRUE\t\r\n", true}, {u"1", true}, {u"False", false}, {u"0", false}};
    for (const auto& row : accepted)
    {
        item.SetValue(row.text);
        // Starts as the opposite of the expected result, so a conversion that returns without
        // writing the value fails the test.
        bool value = !row.value;
        item.GetValue(value);
        EXPECT_EQ(value, row.value) << toolboxtest::Narrow(row.text);
    }
    item.SetValue(u"yes");
    bool value = false;
    EXPECT_EQ(CodeOf([&] { item.GetValue(value); }), ErrorCodes::BadData);
    EXPECT_TRUE(ReportHas(u"          The string 'yes' is not a boolean value."));

    // Attribute values are not trimmed.
    item.SetAttribute(u"On", u" true");
    EXPECT_EQ(CodeOf([&] { item.HasAttribute(u"On", value); }), ErrorCodes::BadData);
    EXPECT_TRUE(ReportHas(u"         The string ' true' is not a boolean value."));
    EXPECT_TRUE(ReportHas(u"TavoToolbox::XmlFileItem::HasAttribute failed. AttributeName='On'"));
}

TEST_F(ToolboxXmlItem, NumbersAndAttributes)
{
    XmlFileItem& root = m_file.RootItem();
    // This is 2^64 - 1, the largest ULONGLONG, so a detour through a signed or narrower type would
    // show.
    root.SetItemValue(u"Big", ULONGLONG{18446744073709551615ull});
    root.SetItemValue(u"Blank", u"  ");
    root.SetItemValue(u"Word", u"abc");
    ULONGLONG big = 0;
    root.GetItemValue(u"Big", big);
    EXPECT_EQ(big, 18446744073709551615ull);
    DWORD number = 0;
    // The child exists but holds only spaces, which counts as no value and selects the default.
    root.GetItemValue(u"Blank", number, 42);
    EXPECT_EQ(number, 42u);
    EXPECT_EQ(CodeOf([&] { root.GetItemValue(u"Word", number); }), ErrorCodes::CRuntimeFailed);
    EXPECT_TRUE(ReportHas(u"swscanf"));

    // Above 2147483647, the largest signed 32-bit number, so the value must be written and read as
    // unsigned.
    root.SetAttribute(u"Size", DWORD{4000000000u});
    EXPECT_TRUE(root.HasAttribute(u"Size", number));
    EXPECT_EQ(number, 4000000000u);
    // HasAttribute reports absence through its result and leaves the output alone, whereas
    // GetAttribute below treats the same absence as an error.
    std::u16string text = u"unchanged";
    EXPECT_FALSE(root.HasAttribute(u"Nope", text));
    EXPECT_EQ(text, u"unchanged");
    EXPECT_EQ(CodeOf([&] { root.GetAttribute(u"Nope", text); }), ErrorCodes::Internal);
    EXPECT_TRUE(
        ReportHas(u"failed because the attribute could not be found. Element='XmlFile' Attribute='Nope'"));
}

// A number the type cannot hold raises as a conversion error instead of wrapping.
TEST_F(ToolboxXmlItem, NumbersOutOfRangeRaise)
{
    XmlFileItem& root = m_file.RootItem();
    // The rows sit on both sides of each limit. 4294967295 is the largest DWORD; 4294967296 would
    // wrap to 0 and 5000000000 to 705032704. 18446744073709551616 is one more than a ULONGLONG
    // holds. The last row has more digits than any 64-bit number but is worth 42, so range must be
    // judged by value and not by length.
    const struct
    {
        const char16_t* text;
        bool fitsDword;
        bool fitsUInt64;
    } rows[] = {
        {u"4294967295", true, true},
        {u"4294967296", false, true},
        {u"5000000000", false, true},
        {u"18446744073709551615", false, true},
        {u"18446744073709551616", false, false},
        {u" 00000000000000000000042", true, true},
    };
    for (const auto& row : rows)
    {
        // Later rows overwrite the same child and attribute, so the root keeps a single N and
        // GetItemValue finds exactly one.
        root.SetItemValue(u"N", row.text);
        root.SetAttribute(u"A", row.text);
        DWORD small = 7;
        ULONGLONG big = 7;
        const LONG expectSmall = row.fitsDword ? 0 : ErrorCodes::CRuntimeFailed;
        const LONG expectBig = row.fitsUInt64 ? 0 : ErrorCodes::CRuntimeFailed;
        EXPECT_EQ(CodeOf([&] { root.GetItemValue(u"N", small); }), expectSmall)
            << toolboxtest::Narrow(row.text);
        EXPECT_EQ(CodeOf([&] { root.GetItemValue(u"N", big); }), expectBig) << toolboxtest::Narrow(row.text);
        // Unlike a boolean attribute, a numeric one may begin with a space, as the last row shows.
        EXPECT_EQ(CodeOf([&] { root.HasAttribute(u"A", small); }), expectSmall)
            << toolboxtest::Narrow(row.text);
        if (!row.fitsDword)
        {
            // Both failed reads, from the child and from the attribute, must leave the output at
            // its starting 7.
            EXPECT_EQ(small, 7u);
        }
    }
}

TEST_F(ToolboxXmlItem, CommentsAndInsertionsLandWhereAsked)
{
    XmlFileItem& root = m_file.RootItem();
    root.SetName(u"Log");
    XmlFileItem last(root, u"Last", 0);
    XmlFileItem first;
    // A DOM element can only be inserted into the document it belongs to, so an item made without
    // a parent needs its file before it is named and inserted.
    first.SetFile(&m_file);
    first.SetName(u"First");
    root.AddBeforeExistingItem(last, first);
    root.AddComment(u" before last ", &last);
    // Without a second argument the comment goes after the last child.
    root.AddComment(u" end ");
    m_file.Save(WindowsPath("log.xml").c_str());
    // The order First, comment, Last, comment shows that each insertion landed directly before
    // Last or at the end. The comparison is byte for byte, so it also fixes the UTF-16 encoding,
    // the CRLF line ends, the two-space indent and the blank lines.
    EXPECT_EQ(toolboxtest::ReadBytes(HostPath("log.xml")),
              toolboxtest::Utf16File(u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\" ?>\r\n"
                                     u"<Log>\r\n\r\n  <First/>\r\n\r\n  <!-- before last -->\r\n\r\n"
                                     u"  <Last/>\r\n\r\n  <!-- end -->\r\n\r\n</Log>\r\n"));
}

TEST_F(ToolboxXmlItem, SetValueReplacesOnlyTextNodes)
{
    // The root has three child nodes: text "a", the element and text "b". Afterwards two must
    // remain, the element and then "x", so both old texts go and the new one is appended.
    const std::string bytes = "<R>a<Child>inner</Child>b</R>";
    toolboxtest::WriteBytes(HostPath("mixed.xml"), bytes);
    m_file.Load(WindowsPath("mixed.xml").c_str());
    XmlFileItem& root = m_file.RootItem();
    root.SetValue(u"x");
    xercesc::DOMNode* first = root.GetElement()->getFirstChild();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getNodeType(), xercesc::DOMNode::ELEMENT_NODE);
    ASSERT_NE(first->getNextSibling(), nullptr);
    EXPECT_EQ(std::u16string(first->getNextSibling()->getNodeValue()), u"x");
    EXPECT_EQ(first->getNextSibling()->getNextSibling(), nullptr);
}

TEST_F(ToolboxXmlItem, SetItemValueAddsThenChangesInPlace)
{
    XmlFileItem& root = m_file.RootItem();
    AddChildren({u"Before"});
    root.SetItemValue(u"Count", DWORD{5});
    AddChildren({u"After"});
    // After sits behind Count by now, so removing Count and appending it again would change its
    // previous sibling from Before to After, which the check below would catch.
    root.SetItemValue(u"Count", DWORD{6});
    std::vector<XmlFileItem> items;
    // Bounds of 1 and 1 make GetItems itself raise if the second call had added another Count.
    ASSERT_EQ(root.GetItems(u"Count", items, 1, 1), 1);
    EXPECT_EQ(ValueOf(items[0]), u"6");
    std::u16string name;
    xercesc::DOMNode* previous = items[0].GetElement()->getPreviousSibling();
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(std::u16string(previous->getNodeName()), u"Before");
}

TEST_F(ToolboxXmlItem, SetItemWithAttributeReplacesTheMatchingChild)
{
    XmlFileItem& root = m_file.RootItem();
    XmlFileItem core(root, u"Feature", u"Name", u"Core", 0);
    core.SetValue(u"old");
    XmlFileItem help(root, u"Feature", u"Name", u"Help", 0);
    help.SetValue(u"help");
    XmlFileItem replacement;
    replacement.SetFile(&m_file);
    // The replacement has a file but no name yet; SetItemWithAttribute supplies the name and the
    // attribute, while the text set here is kept.
    replacement.SetValue(u"new");
    // "CORE" matches the child "Core" because values are compared without regard to case. The new
    // child takes the old one's place ahead of Help, and its attribute keeps the spelling given
    // here.
    root.SetItemWithAttribute(u"Feature", u"Name", u"CORE", replacement);
    std::vector<XmlFileItem> items;
    ASSERT_EQ(root.GetItems(u"Feature", items, 0, 0), 2);
    EXPECT_EQ(ValueOf(items[0]), u"new");
    EXPECT_EQ(std::u16string(items[0].GetAttributeStringPtr(u"Name")), u"CORE");
    EXPECT_EQ(ValueOf(items[1]), u"help");
    std::u16string value;
    root.GetItemValue(u"Feature", u"Name", u"HELP", value);
    EXPECT_EQ(value, u"help");
    // Attribute names are case-sensitive.
    EXPECT_EQ(CodeOf([&] { root.GetItemValue(u"Feature", u"name", u"help", value); }), ErrorCodes::Internal);
    EXPECT_TRUE(
        ReportHas(u"the item/attribute combo could not be found. Element='XmlFile' ItemName='Feature' "
                  u"Attribute='name' AttributeVal='help'"));
}

// "Get or create, then set": setting the child that already is the child keeps it.
TEST_F(ToolboxXmlItem, SettingAChildAsItselfKeepsIt)
{
    XmlFileItem& root = m_file.RootItem();
    XmlFileItem group(root, u"Group", XmlFileItem::UseExisting);
    group.SetValue(u"one");
    root.SetItem(u"Group", group);
    XmlFileItem feature(root, u"Feature", u"Name", u"Core", XmlFileItem::UseExisting);
    root.SetItemWithAttribute(u"Feature", u"Name", u"Core", feature);
    XmlFileItem again;
    ASSERT_TRUE(root.FindItem(u"Feature", again));
    // Two separate handles refer to the same element here, so recognising "the same child" has to
    // compare elements and not item objects.
    root.ReplaceItem(again, feature);
    // Saving and loading again checks the document itself, since a handle would go on showing an
    // element that had dropped out of the tree.
    m_file.Save(WindowsPath("self.xml").c_str());
    XmlFile loaded;
    loaded.Load(WindowsPath("self.xml").c_str());
    std::vector<XmlFileItem> items;
    ASSERT_EQ(loaded.RootItem().GetItems(u"Group", items, 1, 1), 1);
    EXPECT_EQ(ValueOf(items[0]), u"one");
    ASSERT_EQ(loaded.RootItem().GetItems(u"Feature", items, 1, 1), 1);
    EXPECT_EQ(std::u16string(items[0].GetAttributeStringPtr(u"Name")), u"Core");
}

TEST_F(ToolboxXmlItem, ConstructorFlagsUseOrReplaceTheExistingChild)
{
    XmlFileItem& root = m_file.RootItem();
    XmlFileItem first(root, u"Group", 0);
    first.SetValue(u"kept");
    XmlFileItem used(root, u"Group", XmlFileItem::UseExisting);
    EXPECT_EQ(used.GetElement(), first.GetElement());
    // The old element leaves the tree and a new, empty one takes over, so "kept" is gone from the
    // document and one Group remains.
    XmlFileItem replaced(root, u"Group", XmlFileItem::ReplaceExisting);
    std::vector<XmlFileItem> items;
    ASSERT_EQ(root.GetItems(u"Group", items, 0, 0), 1);
    EXPECT_EQ(items[0].GetElement(), replaced.GetElement());
    EXPECT_EQ(ValueOf(items[0]), u"");
}

TEST_F(ToolboxXmlItem, ItemPathAndItemsWithoutElement)
{
    m_file.RootItem().SetName(u"Settings");
    XmlFileItem group(m_file.RootItem(), u"Group", 0);
    XmlFileItem entry(group, u"Entry", 0);
    std::u16string path;
    // The path runs from the root down to the item itself, with names joined by dots.
    entry.GetItemPath(path);
    EXPECT_EQ(path, u"Settings.Group.Entry");

    XmlFileItem empty;
    std::u16string name;
    EXPECT_EQ(CodeOf([&] { empty.GetName(name); }), ErrorCodes::Internal);
    EXPECT_TRUE(
        ReportHas(u"TavoToolbox::XmlFileItem::GetName failed because item does not have an XML element."));
    std::vector<XmlFileItem> items;
    // Here the report names GetFile and not GetItems, because an item with neither file nor
    // element fails on the missing file.
    EXPECT_EQ(CodeOf([&] { empty.GetItems(u"A", items, 0, 0); }), ErrorCodes::Internal);
    EXPECT_TRUE(ReportHas(u"TavoToolbox::XmlFileItem::GetFile failed because item does not have a file"));
}

TEST_F(ToolboxXmlItem, ItemsStayValidAfterRemovalReloadAndTheirFile)
{
    toolboxtest::WriteBytes(HostPath("one.xml"), "<Settings><Old>1</Old></Settings>");
    // Both are declared outside the block so that they outlive the file, which is destroyed at the
    // closing brace.
    XmlFileItem held;
    XmlFileItem oldRoot;
    {
        auto file = std::make_unique<XmlFile>();
        XmlFileItem& root = file->RootItem();
        XmlFileItem child(root, u"Child", 0);
        child.SetValue(u"alive");
        held = child;
        // Removal by name goes through the parent, so neither child nor held is told about it.
        root.RemoveItem(u"Child");
        // Removed through another item: the held one still reads and writes its element.
        EXPECT_EQ(ValueOf(held), u"alive");
        held.SetValue(u"still");
        // A child the lookup state of the parent named is gone; a new lookup finds nothing.
        std::vector<XmlFileItem> items;
        EXPECT_EQ(root.GetItems(u"Child", items, 0, 0), 0);

        file->Load(WindowsPath("one.xml").c_str());
        // Assignment copies the handle. The copy stays on the first loaded document while the
        // second Load gives the file a new one, so reading Old through it shows that the earlier
        // document is still alive.
        oldRoot = file->RootItem();
        file->Load(WindowsPath("one.xml").c_str());
        std::u16string value;
        oldRoot.GetItemValue(u"Old", value);
        EXPECT_EQ(value, u"1");
    }
    // The file is gone: the items keep their documents but have no file any more.
    EXPECT_EQ(ValueOf(held), u"still");
    std::vector<XmlFileItem> items;
    // Reading text needs only the element, but GetItems asks for the file first, so it raises even
    // though oldRoot still holds its document.
    EXPECT_EQ(CodeOf([&] { oldRoot.GetItems(u"Old", items, 0, 0); }), ErrorCodes::Internal);
    EXPECT_TRUE(ReportHas(u"item does not have a file"));
}

}  // namespace
