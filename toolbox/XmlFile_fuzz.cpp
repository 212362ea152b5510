// The settings file and the summary log are read back from disk, where anything may have been
// written: loading any bytes, reading the items and saving again must end in a toolbox error at
// worst, never a fault.
#include <cstdint>
#include <string>
#include <vector>

#include "files/PathMapping.h"
#include "testsupport/FuzzFiles.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/XmlFile.h"

namespace
{

using TavoToolbox::XmlFile;
using TavoToolbox::XmlFileItem;

void ReadItem(XmlFileItem& item, int depth)
{
    std::u16string text;
    item.GetName(text);
    item.GetTrimmedValue(text);
    item.HasAttribute(u"Name", text);
    DWORD number = 0;
    item.HasAttribute(u"State", number);
    bool flag = false;
    item.HasAttribute(u"Reboot", flag);
    if (depth > 3)
    {
        return;
    }
    for (const WCHAR* name : {u"General", u"Feature", u"Product", u"Result", u"Code"})
    {
        std::vector<XmlFileItem> children;
        item.GetItems(name, children, 0, 0);
        for (XmlFileItem& child : children)
        {
            ReadItem(child, depth + 1);
        }
    }
}

template <typename F>
void Guarded(F&& call)
{
    try
    {
        call();
    }
    catch (...)
    {
        TavoToolbox::ReportCurrentException();
    }
    while (TavoToolbox::GetNextErrorReport())
    {
    }
    // The output keeps every record and report for its owner to read; a run of millions of inputs
    // must not keep them all.
    TavoToolbox::ClearErrorRecords();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::u16string input =
        winplatform::WindowsPathFor(testsupport::FuzzInputFolder() / "input.xml");
    static const std::u16string output =
        winplatform::WindowsPathFor(testsupport::FuzzInputFolder() / "output.xml");
    // The XML library stays up while any file lives; one kept for the whole run spares its start
    // and end on every input.
    static XmlFile* const keepsLibraryUp = new XmlFile;
    (void)keepsLibraryUp;
    testsupport::WriteFuzzInput("input.xml", data, size);
    Guarded(
        [&]
        {
            XmlFile file;
            file.Load(input.c_str());
            ReadItem(file.RootItem(), 0);
            file.Save(output.c_str());
        });
    return 0;
}
