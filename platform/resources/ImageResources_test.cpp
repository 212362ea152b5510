/*
 * Checks that icons, accelerator tables and dialog templates held as resources come back through
 * the Win32 calls with the values they were built from. The fixture loads the test module before
 * each test, and the tests pass its handle to the loading calls. For icons, the handle is turned
 * back into its object, whose image bytes are compared with those cut straight from the .ico file
 * by a small separate reader. Icon and accelerator handles are also destroyed, to see whether they
 * stop working or stay.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "modules/ModulePaths.h"
#include "resources/DialogTemplate.h"
#include "resources/ResourceObjects.h"
#include "testdata/ResTestModule.h"
#include "windows.h"

namespace
{

using winplatform::BitmapFromHandle;
using winplatform::IconFromHandle;

// The images of the .ico file the module was built from, keyed by width and bits.
std::vector<std::vector<BYTE>> IcoImages(const char* file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<BYTE> bytes(std::istreambuf_iterator<char>(in), {});
    // An .ico file starts with a 6-byte header whose count is at offset 4. Records of 16 bytes
    // follow, each with the image's size at 8 and its file offset at 12, so record 1 has them at
    // 30 and 34. The result keeps the order of these records, and the tests pick images by that
    // index.
    WORD count = 0;
    std::memcpy(&count, bytes.data() + 4, 2);
    std::vector<std::vector<BYTE>> images;
    for (WORD i = 0; i < count; ++i)
    {
        DWORD size = 0;
        DWORD offset = 0;
        std::memcpy(&size, bytes.data() + 6 + i * 16 + 8, 4);
        std::memcpy(&offset, bytes.data() + 6 + i * 16 + 12, 4);
        images.emplace_back(bytes.begin() + offset, bytes.begin() + offset + size);
    }
    return images;
}

class ImagesFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use the
        // handle without checking it again.
        module = LoadLibraryW(u"restestmodule.dll");
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override { FreeLibrary(module); }
    HMODULE module = nullptr;
};

using ResourcesImages = ImagesFixture;

TEST_F(ResourcesImages, IconsChooseTheImageForTheSizeAndReadBackExactly)
{
    const auto images = IcoImages(SMALL_ICO);
    ASSERT_EQ(images.size(), 2u);  // 16 x 16 with 8 bits, 32 x 32 with 32 bits
    // The nearest image wins by distance: 20 is 4 away from 16 and 12 away from 32, so it takes
    // image 0. 24 is 8 away from both, and the row fixes that the larger one wins the tie. The
    // expected bit count is that of the chosen image.
    const struct
    {
        int cx;
        UINT flags;
        int width;
        int bits;
        size_t image;
    } cases[] = {
        {0, LR_DEFAULTSIZE, 32, 32, 1},
        {16, 0, 16, 8, 0},
        // Another size than the images' own: the nearest image, stretched to the size asked.
        {20, 0, 20, 8, 0},
        {24, 0, 24, 32, 1},
        {48, 0, 48, 32, 1},
        {0, 0, 16, 8, 0},  // no size: the first image's own
    };
    for (const auto& c : cases)
    {
        const HANDLE handle =
            LoadImageW(module, MAKEINTRESOURCEW(IDI_SMALL), IMAGE_ICON, c.cx, c.cx, c.flags);
        const auto icon = IconFromHandle(static_cast<HICON>(handle));
        ASSERT_NE(icon, nullptr) << c.cx;
        EXPECT_EQ(icon->width, c.width) << c.cx;
        EXPECT_EQ(icon->height, c.width) << c.cx;
        EXPECT_EQ(icon->bitCount, c.bits) << c.cx;
        // The stored bytes stay those of the source image even when width and height report a
        // stretched size, so this shows which image was chosen.
        EXPECT_EQ(icon->image, images[c.image]) << c.cx;
        EXPECT_TRUE(DestroyIcon(static_cast<HICON>(handle)));
        // Loaded without LR_SHARED, the icon belongs to the caller, and destroying it must make
        // the handle unknown.
        EXPECT_EQ(IconFromHandle(static_cast<HICON>(handle)), nullptr);
    }
    const HICON shared = LoadIconW(module, MAKEINTRESOURCEW(IDI_SMALL));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(IconFromHandle(shared)->width, 32);
    EXPECT_TRUE(DestroyIcon(shared));
    EXPECT_NE(IconFromHandle(shared), nullptr);  // shared icons stay

    // The module does have icons, so an unused id must fail on the name and not on the type.
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(IDI_SMALL + 1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCEW(32512)), nullptr);  // IDI_APPLICATION
}

TEST_F(ResourcesImages, IconFromFile)
{
    const auto images = IcoImages(SMALL_ICO);
    const std::u16string path = winplatform::ModuleWindowsPath(SMALL_ICO);
    // With LR_LOADFROMFILE the name is a path and no module is needed. The size 32 matches the
    // second image exactly, hence index 1.
    const HANDLE handle = LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(IconFromHandle(static_cast<HICON>(handle))->image, images[1]);
    EXPECT_EQ(LoadImageW(nullptr, u"Z:\\no\\such.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ResourcesImages, AcceleratorTable)
{
    const HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCEW(IDR_ACCEL));
    ASSERT_NE(table, nullptr);
    // A null buffer asks for the number of entries, which sizes the array for the second call.
    ASSERT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 3);
    ACCEL entries[3] = {};
    ASSERT_EQ(CopyAcceleratorTableW(table, entries, 3), 3);
    EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(entries[0].key, 'N');
    EXPECT_EQ(entries[0].cmd, 40001);
    EXPECT_EQ(entries[1].fVirt, FVIRTKEY);
    EXPECT_EQ(entries[1].key, 0x70);  // F1
    // Without FVIRTKEY the key is a character code, so the case of 'a' counts. The resource format
    // marks the last entry with a flag of 0x80, which must not show up in the copy.
    EXPECT_EQ(entries[2].fVirt, 0);
    EXPECT_EQ(entries[2].key, 'a');
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 0);
}

TEST_F(ResourcesImages, DialogTemplateReadsBack)
{
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(IDD_TEST), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    const auto dialog = winplatform::ParseDialogTemplate(LockResource(LoadResource(module, resource)),
                                                         SizeofResource(module, resource));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->extended);
    EXPECT_EQ(dialog->style, 0x80C800C0u);  // DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
    EXPECT_EQ(dialog->x, 10);
    EXPECT_EQ(dialog->cx, 200);
    EXPECT_EQ(dialog->title, u"Test dialog");
    EXPECT_EQ(dialog->font, u"MS Shell Dlg");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->weight, 400);
    EXPECT_EQ(dialog->charset, 1);
    ASSERT_EQ(dialog->items.size(), 4u);
    EXPECT_EQ(dialog->items[0].id, 1u);
    EXPECT_EQ(dialog->items[0].windowClass.ordinal, 0x80);  // button
    EXPECT_EQ(dialog->items[0].title.text, u"OK");
    // The low four bits of a button's style hold its kind, and the mask drops the other style
    // bits.
    EXPECT_EQ(dialog->items[0].style & 0xF, 1u);  // BS_DEFPUSHBUTTON
    // The resource compiler stores class names upper-cased; class names compare without case.
    EXPECT_EQ(dialog->items[2].windowClass.text, u"SYSLISTVIEW32");
    // The low 16 bits belong to the control class and the high ones are general window styles, so
    // the mask leaves 1 | 4 = 5.
    EXPECT_EQ(dialog->items[2].style & 0xFFFF, 0x0005u);  // LVS_REPORT | LVS_SINGLESEL
    // An extended template stores item ids in 32 bits, so an id of -1 comes back in full and not
    // as 0xFFFF.
    EXPECT_EQ(dialog->items[3].id, 0xFFFFFFFFu);
    EXPECT_EQ(dialog->items[3].y, 90);
    // The fixed part of an extended header takes 26 bytes, so a size of 20 ends inside it and the
    // parser has to refuse the template.
    EXPECT_FALSE(winplatform::ParseDialogTemplate(LockResource(LoadResource(module, resource)), 20));
}

}  // namespace
