// zt-dialogshot run as a person runs it: a picture of a module's dialog, or a clear failure that
// leaves no file behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/TempDir.h"
#include "windows.h"

namespace
{

// Runs the tool through the shell and gives its exit code. The result is -1 when the shell did not
// exit normally, which matches none of the codes 0, 1 and 2 the test expects.
int RunTool(const std::string& arguments)
{
    const std::string command = std::string(ZT_DIALOGSHOT) + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PNG's size from its header chunk; 0 x 0 when the file is no PNG.
SIZE PngSize(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // The signature's letters sit at bytes 1 to 3. A file shorter than 24 bytes sets the stream's
    // fail state and ends here too.
    if (!in || std::string(reinterpret_cast<char*>(header + 1), 3) != "PNG")
    {
        return SIZE{};
    }
    // PNG stores numbers with the high byte first: 00 00 01 90 gives 400. Width is at offset 16
    // and height at 20, after the signature, the chunk length and the chunk type.
    auto word = [&](int at)
    { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
    return SIZE{word(16), word(20)};
}

INT_PTR CALLBACK TemplateOnly(HWND, UINT message, WPARAM, LPARAM)
{
    // TRUE lets the dialog manager set the default focus; FALSE leaves every other message to its
    // default handling, so the window is just what the template describes.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(DialogShot, WritesTheDialogsPictureOrFailsWithoutAFile)
{
    testsupport::TempDir folder("dialogshot");
    const std::string module = ZT_CHASSISRES_KOR;
    const auto out = folder.Path() / "formatting.png";

    ASSERT_EQ(RunTool(module + " 905 " + out.string()), 0);
    // As large as the dialog's window.
    std::u16string windowsPath = u"Z:";
    // LoadLibraryExW is given a Windows path, so /a/b.dll becomes Z:\a\b.dll.
    for (const char c : module)
    {
        windowsPath.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    }
    const HMODULE resources = LoadLibraryExW(windowsPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HWND dialog = CreateDialogParamW(resources, MAKEINTRESOURCEW(905), nullptr, TemplateOnly, 0);
    ASSERT_NE(dialog, nullptr);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    DestroyWindow(dialog);
    FreeLibrary(resources);
    const SIZE size = PngSize(out);
    EXPECT_EQ(size.cx, frame.right - frame.left);
    EXPECT_EQ(size.cy, frame.bottom - frame.top);

    const struct
    {
        std::string arguments;
        int exitCode;
    } failures[] = {
        {module + " 4242 " + (folder.Path() / "none.png").string(), 1},                     // no such dialog
        {module + " 70000 " + (folder.Path() / "none.png").string(), 1},                    // no resource id
        {module + " 99999999999999999999999 " + (folder.Path() / "none.png").string(), 1},  // nor this
        {(folder.Path() / "missing.dll").string() + " 905 " + (folder.Path() / "none.png").string(), 1},
        {module + " 905 " + (folder.Path() / "no" / "folder.png").string(), 1},  // cannot write
        {module + " 905", 2},                                                    // usage
    };
    for (const auto& row : failures)
    {
        EXPECT_EQ(RunTool(row.arguments), row.exitCode) << row.arguments;
    }
    // Four of the rows name none.png as their output, so this one check covers them; the next one
    // shows that a missing folder is not made on the way.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "none.png"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "no"));
}

}  // namespace
