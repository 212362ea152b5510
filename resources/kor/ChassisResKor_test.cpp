// Reads every resource of the built module back, as a data file and as a loaded library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <set>
#include <tuple>
#include <vector>

#include "files/PathMapping.h"
#include "resource.h"
#include "resources/DialogTemplate.h"
#include "windows.h"
#include "winver.h"

namespace
{

constexpr WORD kKorean = 1042;

std::u16string ModulePath()
{
    return winplatform::WindowsPathFor(CHASSISRES_KOR_FILE);
}

// One way of opening the module, with a label that the traces print so a failure tells which
// handle it came from.
struct Loaded
{
    const char* how;
    HMODULE module;
};

// Opens the same file twice, once mapped as data only and once loaded as a library, because
// resources have to read the same through either handle. Tests loop over Both() to check the two
// alike.
class ChassisResKor : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::u16string path = ModulePath();
        data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        library = LoadLibraryW(path.c_str());
        ASSERT_NE(data, nullptr) << GetLastError();
        ASSERT_NE(library, nullptr) << GetLastError();
    }
    void TearDown() override
    {
        FreeLibrary(data);
        FreeLibrary(library);
    }
    std::vector<Loaded> Both() const { return {{"data file", data}, {"library", library}}; }

    // Looks for exactly the given language and returns null, leaving size alone, if there is no
    // such resource. The pointer leads into the module itself: nothing is to be freed, and it is
    // valid only until TearDown frees the library.
    const void* Resource(HMODULE module, LPCWSTR type, WORD id, DWORD* size, WORD language = kKorean)
    {
        const HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
        if (!found)
        {
            return nullptr;
        }
        *size = SizeofResource(module, found);
        return LockResource(LoadResource(module, found));
    }

    HMODULE data = nullptr;
    HMODULE library = nullptr;
};

struct ExpectedItem
{
    // A full 32 bits, as extended templates store control ids; the static text uses 0xFFFFFFFF.
    DWORD id;
    WORD classOrdinal;  // 0x80 button, 0x82 static; 0: the class text below
    const char16_t* className;
    const char16_t* text;
    // In dialog units, as the template stores them; DialogsLoadAsWindows checks the pixels that
    // come out of them.
    short x, y, cx, cy;
    DWORD style;
};

struct ExpectedDialog
{
    WORD id;
    DWORD style;
    short cx, cy;
    const char16_t* caption;
    WORD weight;
    std::vector<ExpectedItem> items;
};

// Compares the parsed template field by field, before any window is built, so an error in the
// stored data shows apart from an error in the layout.
TEST_F(ChassisResKor, DialogsReadBackExactly)
{
    const std::vector<ExpectedDialog> dialogs = {
        {IDD_SELECT_UTILITY_VERSION,
         0x80C800C0,
         226,
         118,
         u"유틸리티 버전 선택",
         0,
         {{1, 0x80, nullptr, u"확인", 169, 7, 50, 14, 0x50010001},
          {2, 0x80, nullptr, u"취소", 169, 25, 50, 14, 0x50010000},
          // List style, single selection, selection always shown, border.
          {9050, 0, u"SYSLISTVIEW32", u"", 7, 7, 150, 104, 0x5081000F}}},
        {IDD_SELECT_USB_DRIVE,
         0x80C800C0,
         334,
         79,
         u"USB 드라이브 선택",
         0,
         {{1, 0x80, nullptr, u"확인", 277, 7, 50, 14, 0x50010001},
          {2, 0x80, nullptr, u"취소", 277, 25, 50, 14, 0x50010000},
          // Report view, sorted ascending, single selection, selection always shown, border.
          {9052, 0, u"SYSLISTVIEW32", u"리스트1", 7, 7, 264, 66, 0x5081001D}}},
        {IDD_FORMATTING,
         0x80880040,
         167,
         47,
         u"",
         400,
         {{2, 0x80, nullptr, u"취소", 59, 26, 50, 14, 0x50010000},
          {0xFFFFFFFF, 0x82, nullptr, u"포맷 중... 기다려 주십시오.", 25, 7, 122, 8, 0x50020000}}},
    };
    for (const Loaded& loaded : Both())
    {
        for (const ExpectedDialog& expected : dialogs)
        {
            SCOPED_TRACE(testing::Message() << loaded.how << ", dialog " << expected.id);
            DWORD size = 0;
            const void* bytes = Resource(loaded.module, RT_DIALOG, expected.id, &size);
            ASSERT_NE(bytes, nullptr);
            const auto dialog = winplatform::ParseDialogTemplate(bytes, size);
            ASSERT_TRUE(dialog);
            // Weight, italic and charset, checked below, exist only in the extended form of the
            // template.
            EXPECT_TRUE(dialog->extended);
            EXPECT_EQ(dialog->style, expected.style);
            EXPECT_EQ(dialog->exStyle, 0u);
            EXPECT_EQ(dialog->x, 0);
            EXPECT_EQ(dialog->y, 0);
            EXPECT_EQ(dialog->cx, expected.cx);
            EXPECT_EQ(dialog->cy, expected.cy);
            EXPECT_EQ(dialog->title, expected.caption);
            EXPECT_EQ(dialog->font, u"MS Shell Dlg");
            EXPECT_EQ(dialog->pointSize, 8);
            EXPECT_EQ(dialog->weight, expected.weight);
            EXPECT_EQ(dialog->italic, 0);
            EXPECT_EQ(dialog->charset, 1);  // DEFAULT_CHARSET
            ASSERT_EQ(dialog->items.size(), expected.items.size());
            for (size_t i = 0; i < expected.items.size(); ++i)
            {
                const ExpectedItem& want = expected.items[i];
                const winplatform::DialogItem& item = dialog->items[i];
                SCOPED_TRACE(testing::Message() << "control " << want.id);
                EXPECT_EQ(item.id, want.id);
                // A class is stored either as a predefined ordinal or as text, and the two forms
                // are read from different fields.
                if (want.classOrdinal)
                {
                    EXPECT_TRUE(item.windowClass.isOrdinal);
                    EXPECT_EQ(item.windowClass.ordinal, want.classOrdinal);
                }
                else
                {
                    EXPECT_EQ(item.windowClass.text, want.className);
                }
                EXPECT_FALSE(item.title.isOrdinal);
                EXPECT_EQ(item.title.text, want.text);
                // Compares position and size in one go, in dialog units.
                EXPECT_EQ(std::tie(item.x, item.y, item.cx, item.cy),
                          std::tie(want.x, want.y, want.cx, want.cy));
                EXPECT_EQ(item.style, want.style);
                EXPECT_EQ(item.exStyle, 0u);
                EXPECT_TRUE(item.creationData.empty());
            }
        }
    }
}

// The expected text by string id. Both the raw string blocks and LoadStringW are checked against
// it.
const std::vector<std::pair<UINT, std::u16string>>& Strings()
{
    static const std::vector<std::pair<UINT, std::u16string>> strings = {
        {110, u"데스크탑 PC 유틸리티 USB 드라이브 생성"},
        {210, u"데스크탑 PC 유틸리티 USB 드라이브 생성(&y)"},
        {310,
         u"데스크탑 PC 유틸리티 USB 드라이브\n\n이 유틸리티는 ZT Graphon Real-Time 부팅 USB를 사용하여 USB "
         u"드라이브를 "
         u"USB 부팅 가능한 데스크탑 PC에서 사용할 수 있도록 다시 포맷합니다. 계속하기 전에 USB 드라이브가 "
         u"컴퓨터에 "
         u"연결되어있는지 확인하십시오.\n\n이 유틸리티를 사용하겠습니까?"},
        {410, u"usbprep.exe"},
        {510,
         u"유틸리티 프로그램이 완료되었습니다. 데스크탑 PC 유틸리티 USB 드라이브가 성공적으로 "
         u"생성되었습니다."},
        {511, u"데스크탑 PC 유틸리티 USB 드라이브를 생성하는데 실패했습니다."},
        {512,
         u"이 USB 드라이브는 이미 사용 중입니다. USB 드라이브를 사용할 가능성이 있는 모든 프로그램과 "
         u"윈도우를 "
         u"닫으십시오."},
        {513, u"드라이브를 포맷하는 동안 에러가 발생했습니다."},
        {514, u"선택한 USB 드라이브를 찾을 수 없습니다."},
        {515, u"사용자에 의해 중단되었습니다."},
        {516, u"유틸리티 프로그램이 타임아웃되었습니다."},
        {517, u"USB 드라이브 포맷 도구를 시작할 수 없습니다."},
        {518, u"관리자만 이 유틸리티를 생성할 수 있습니다."},
        {519, u"USB 드라이브가 쓰기 보호되어 있습니다."},
        {520, u"USB 드라이브를 감지할 수 없습니다."},
        {900, u"유효한 아이템을 선택하지 않았습니다."},
        {901, u"6.1 및 이전 버전"},
        {902, u"사용가능한 유틸리티 버전"},
        {903, u"버전 "},
        {904, u"사용가능한 USB 드라이브"},
        {908, u"ZT &Hypervisor 관리자(&H)"},
        {909, u"ZT Hypervisor 관리자를 시작하여 시스템을 구성하고 관리합니다."},
        {910, u"ZT Hypervisor 관리자를 시작할 수 없습니다."},
        {950, u"다음 USB 드라이브 유틸리티를 찾을 수 없습니다: %s\nUSB 드라이브를 만들 수 없습니다."},
        {951, u"USB 드라이브를 찾을 수 없습니다. 컴퓨터에 연결되어 있는지 확인하십시오."},
        {952,
         u"이 유틸리티를 생성하면 현재 USB 드라이브에 있는 모든 파일이 삭제됩니다.\n\n계속 진행하겠습니까?"},
        {980, u"정말 설정에서 이 원격 디바이스를 제거하겠습니까?"},
    };
    return strings;
}

// The window manager builds each dialog from the module: every control's class, id, rectangle in
// pixels (MS Shell Dlg 8 at 96 DPI: base units 6 x 13) and text.
TEST_F(ChassisResKor, DialogsLoadAsWindows)
{
    // Ids here are compared as window ids. The static text's id is narrowed to a WORD in the table
    // below, so its window is looked up by the low 16 bits.
    struct Control
    {
        int id;
        const char16_t* className;
        const char16_t* text;
        RECT pixels;  // in the dialog's client area
    };
    struct Dialog
    {
        WORD id;
        const char16_t* caption;
        SIZE client;
        std::vector<Control> controls;
    };
    // Horizontal units are scaled by 6/4 and vertical ones by 13/8, rounded to nearest with halves
    // going up. The first dialog's 226 x 118 gives 339 x 191.75, so 339 x 192. Position and size
    // are rounded separately and then added: the OK button at x 169, width 50 starts at 253.5, so
    // 254, and ends at 254 + 75 = 329.
    const Dialog dialogs[] = {
        {IDD_SELECT_UTILITY_VERSION,
         u"유틸리티 버전 선택",
         {339, 192},
         {{IDOK, u"Button", u"확인", {254, 11, 329, 34}},
          {IDCANCEL, u"Button", u"취소", {254, 41, 329, 64}},
          {IDC_UTILITY_VERSION_LIST, u"SysListView32", u"", {11, 11, 236, 180}}}},
        {IDD_SELECT_USB_DRIVE,
         u"USB 드라이브 선택",
         {501, 128},
         {{IDOK, u"Button", u"확인", {416, 11, 491, 34}},
          {IDCANCEL, u"Button", u"취소", {416, 41, 491, 64}},
          {IDC_USB_DRIVE_LIST, u"SysListView32", u"리스트1", {11, 11, 407, 118}}}},
        {IDD_FORMATTING,
         u"",
         {251, 76},
         {{IDCANCEL, u"Button", u"취소", {89, 42, 164, 65}},
          {static_cast<WORD>(IDC_STATIC), u"Static", u"포맷 중... 기다려 주십시오.", {38, 11, 221, 24}}}},
    };
    // Reads at most 127 characters and the terminator, which is more than the longest caption or
    // control text in the table.
    auto text = [](HWND window)
    {
        char16_t buffer[128];
        GetWindowTextW(window, buffer, 128);
        return std::u16string(buffer);
    };
    for (const Loaded& loaded : Both())
    {
        for (const Dialog& expected : dialogs)
        {
            SCOPED_TRACE(std::string(loaded.how) + " dialog " + std::to_string(expected.id));
            // Neither an owner nor a dialog procedure is given, so the result comes from the
            // template and the default handling alone.
            const HWND dialog =
                CreateDialogParamW(loaded.module, MAKEINTRESOURCEW(expected.id), nullptr, nullptr, 0);
            ASSERT_NE(dialog, nullptr) << GetLastError();
            EXPECT_EQ(text(dialog), expected.caption);
            RECT client{};
            GetClientRect(dialog, &client);
            EXPECT_EQ(client.right, expected.client.cx);
            EXPECT_EQ(client.bottom, expected.client.cy);
            size_t count = 0;
            // Counts the direct children, so a control that the table does not name fails the
            // test; the lookups by id below would not notice it.
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            {
                ++count;
            }
            EXPECT_EQ(count, expected.controls.size());
            for (const Control& control : expected.controls)
            {
                SCOPED_TRACE(control.id);
                const HWND window = GetDlgItem(dialog, control.id);
                ASSERT_NE(window, nullptr);
                char16_t className[64];
                GetClassNameW(window, className, 64);
                EXPECT_EQ(std::u16string(className), control.className);
                EXPECT_EQ(text(window), control.text);
                RECT rect{};
                GetWindowRect(window, &rect);
                // GetWindowRect answers in screen coordinates, while the table is relative to the
                // client area. A RECT is laid out as two points, hence the count of 2.
                MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
                EXPECT_EQ(rect.left, control.pixels.left);
                EXPECT_EQ(rect.top, control.pixels.top);
                EXPECT_EQ(rect.right, control.pixels.right);
                EXPECT_EQ(rect.bottom, control.pixels.bottom);
            }
            // Destroyed within the loop, as the fixture frees the modules later but knows nothing
            // of these windows.
            DestroyWindow(dialog);
        }
    }
}

TEST_F(ChassisResKor, EveryStringInKorean)
{
    // Guards the table itself: an entry lost from it would otherwise just go unchecked.
    ASSERT_EQ(Strings().size(), 27u);
    for (const Loaded& loaded : Both())
    {
        SCOPED_TRACE(loaded.how);
        const auto text = [&](UINT id) -> std::u16string
        {
            DWORD size = 0;
            // Strings are stored in blocks of 16, numbered from 1. Id 510 is in block 510 / 16 + 1
            // = 32, at index 510 % 16 = 14.
            const auto* cursor =
                static_cast<const WORD*>(Resource(loaded.module, RT_STRING, WORD(id / 16 + 1), &size));
            if (!cursor)
            {
                // A text that no string in the table has, so a missing block cannot be mistaken
                // for an empty string.
                return u"<no block>";
            }
            // Each string is a length word followed by that many characters, without a terminator.
            // Skipping one means stepping over 1 + length words; an unused slot is just a zero
            // length and takes one word.
            for (UINT i = id % 16; i > 0; --i)
            {
                cursor += 1 + *cursor;
            }
            return std::u16string(reinterpret_cast<const char16_t*>(cursor + 1), *cursor);
        };
        for (const auto& [id, expected] : Strings())
        {
            EXPECT_EQ(text(id), expected) << id;
            // LoadStringW finds the same text: the module has no other language.
            WCHAR buffer[512] = {};
            // The return value is the length without the terminator, so a text cut to the buffer
            // would show here as well.
            EXPECT_EQ(LoadStringW(loaded.module, id, buffer, 512), static_cast<int>(expected.size())) << id;
            EXPECT_EQ(std::u16string(buffer), expected) << id;
        }
        // These ids have no text but share a block with ids that do: 111 is the last slot of block
        // 7, next to 110, and 905 to 907 lie in block 57. They must read as empty strings, not as
        // a missing block.
        for (UINT id : {111u, 209u, 905u, 906u, 907u})
        {
            EXPECT_EQ(text(id), u"") << id;
        }
    }
}

// Splits an .ico file into the raw bytes of its images, in file order, and appends the width and
// bit depth of each to sizes. The caller passes an empty vector, so both lists share their
// indexes.
std::vector<std::vector<BYTE>> IcoImages(const char* file, std::vector<std::pair<int, int>>& sizes)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<BYTE> bytes(std::istreambuf_iterator<char>(in), {});
    WORD count = 0;
    // The header is 6 bytes with the image count in its last two. Fields are copied out with
    // memcpy because the byte buffer promises no alignment for them.
    std::memcpy(&count, bytes.data() + 4, 2);
    std::vector<std::vector<BYTE>> images;
    for (WORD i = 0; i < count; ++i)
    {
        // Directory entries are 16 bytes each and follow the header, so the second one starts at
        // byte 6 + 16 = 22.
        const BYTE* entry = bytes.data() + 6 + i * 16;
        WORD bits = 0;
        DWORD size = 0;
        DWORD offset = 0;
        std::memcpy(&bits, entry + 6, 2);
        std::memcpy(&size, entry + 8, 4);
        std::memcpy(&offset, entry + 12, 4);
        // The width field is one byte, so the format writes 256 as 0.
        sizes.emplace_back(entry[0] == 0 ? 256 : entry[0], bits);
        images.emplace_back(bytes.begin() + offset, bytes.begin() + offset + size);
    }
    return images;
}

TEST_F(ChassisResKor, IconsReadBackExactly)
{
    // The order matters: image i of a group is compared with image i of the file.
    const struct
    {
        WORD group;
        const char* file;
        std::vector<std::pair<int, int>> sizes;  // width and bits per pixel, in order
    } groups[] = {
        {IDI_USB_DRIVE, USB_DRIVE_ICO, {{16, 8}}},
        {IDI_REMOTE_CHASSIS, REMOTE_CHASSIS_ICO, {{32, 8}, {16, 8}, {32, 32}, {16, 32}}},
    };
    for (const Loaded& loaded : Both())
    {
        for (const auto& group : groups)
        {
            SCOPED_TRACE(testing::Message() << loaded.how << ", icon group " << group.group);
            std::vector<std::pair<int, int>> fileSizes;
            const auto images = IcoImages(group.file, fileSizes);
            // Checks the source file against the table first, so a changed icon file is told apart
            // from a module that was built wrongly.
            EXPECT_EQ(fileSizes, group.sizes);
            DWORD size = 0;
            const auto* directory =
                static_cast<const BYTE*>(Resource(loaded.module, RT_GROUP_ICON, group.group, &size));
            ASSERT_NE(directory, nullptr);
            GRPICONDIR head{};
            std::memcpy(&head, directory, sizeof head);
            ASSERT_EQ(head.idCount, group.sizes.size());
            // The directory must hold the header and its entries and nothing more. With the 6-byte
            // header and 14-byte entries of the resource format, four images make 6 + 4 * 14 = 62
            // bytes.
            ASSERT_EQ(size, sizeof head + head.idCount * sizeof(GRPICONDIRENTRY));
            for (WORD i = 0; i < head.idCount; ++i)
            {
                GRPICONDIRENTRY entry{};
                std::memcpy(&entry, directory + sizeof head + i * sizeof entry, sizeof entry);
                EXPECT_EQ(entry.bWidth, group.sizes[i].first);
                // The images are square, so the table's width serves for the height too.
                EXPECT_EQ(entry.bHeight, group.sizes[i].first);
                EXPECT_EQ(entry.wBitCount, group.sizes[i].second);
                DWORD imageSize = 0;
                // Where the file has an offset, the group entry has the id of a separate icon
                // resource, which holds the image bytes.
                const auto* image =
                    static_cast<const BYTE*>(Resource(loaded.module, RT_ICON, entry.nId, &imageSize));
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(std::vector<BYTE>(image, image + imageSize), images[i]);
            }
        }
        // The icon loader picks the 16 x 16 image of the small icon.
        const HICON icon = LoadIconW(loaded.module, MAKEINTRESOURCEW(IDI_USB_DRIVE));
        EXPECT_NE(icon, nullptr);
    }
}

TEST_F(ChassisResKor, VersionBlock)
{
    const std::u16string path = ModulePath();
    // The block is read from the file by path, not through either of the open handles.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The returned pointer leads into block, so block has to stay alive and unchanged while fixed,
    // translation and the texts are read.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    // Each half of the version packs two 16-bit numbers. 0x000F0000 is 15 and 0; 49152 fits in the
    // low word, so the full number is 15.0.0.49152.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x000F0000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 49152u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x000F0000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 49152u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &length));
    // US English and code page 1200, Unicode. Written in hex one after the other they form the key
    // 040904b0 under which the strings are looked up below, although the resource itself is filed
    // as Korean.
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04B0);

    const auto value = [&](const char16_t* key)
    {
        WCHAR* text = nullptr;
        const std::u16string sub = std::u16string(u"\\StringFileInfo\\040904b0\\") + key;
        // A missing key becomes a visible marker text instead of a null pointer being read.
        return VerQueryValueW(block.data(), sub.c_str(), reinterpret_cast<LPVOID*>(&text), &length)
                   ? std::u16string(text)
                   : u"<missing>";
    };
    EXPECT_EQ(value(u"OriginalFilename"), u"chassisres_kor.dll");
    EXPECT_EQ(value(u"FileVersion"), u"15.0.0f0");
    EXPECT_EQ(value(u"ProductVersion"), u"15.0.0f0");
    EXPECT_NE(value(u"FileDescription").find(u"Chassis Provider Resources"), std::u16string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // what follows it is left open.
    EXPECT_EQ(value(u"Comments").rfind(u"Built ", 0), 0u);
    // These keys only have to exist; their text is not compared.
    for (const char16_t* key : {u"CompanyName", u"LegalCopyright", u"ProductName", u"InternalName"})
    {
        EXPECT_NE(value(key), u"<missing>");
    }
}

// The innermost of three nested enumeration callbacks. Type and name are integer ids carried in
// the pointer value, so the low word is the id itself. The context is the address of the caller's
// set, and TRUE keeps the enumeration going.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR context)
{
    reinterpret_cast<std::set<std::tuple<WORD, WORD, WORD>>*>(context)->emplace(LOWORD(type), LOWORD(name),
                                                                                language);
    return TRUE;
}

// Passes the context on unchanged, and returns the inner result so that a failed enumeration also
// stops the outer one.
BOOL CALLBACK CollectName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR context)
{
    return EnumResourceLanguagesW(module, type, name, CollectLanguage, context);
}

BOOL CALLBACK CollectType(HMODULE module, LPWSTR type, LONG_PTR context)
{
    return EnumResourceNamesW(module, type, CollectName, context);
}

// Lists the whole content of the module as type, id and language. Comparing whole sets finds a
// resource too many or in another language as well as a missing one.
TEST_F(ChassisResKor, EveryResourceIsKoreanButTheManifest)
{
    std::set<std::tuple<WORD, WORD, WORD>> expected;
    // Type 5 is a dialog.
    for (WORD dialog : {800, 801, 905})
    {
        expected.emplace(5, dialog, kKorean);
    }
    // Type 6 is a block of strings, and these are the blocks that the ids in Strings() fall into:
    // 110 gives block 7, 950 gives 950 / 16 + 1 = 60, and 980 gives 62.
    for (WORD block : {7, 14, 20, 26, 32, 33, 57, 60, 62})
    {
        expected.emplace(6, block, kKorean);
    }
    // Type 3 is a single icon image. The two groups, type 14 below, have one and four images,
    // which makes five.
    for (WORD image = 1; image <= 5; ++image)
    {
        expected.emplace(3, image, kKorean);
    }
    expected.emplace(14, 906, kKorean);
    expected.emplace(14, 911, kKorean);
    expected.emplace(16, 1, kKorean);
    // The manifest, type 24, is the one entry filed under US English, 1033.
    expected.emplace(24, 2, 1033);
    for (const Loaded& loaded : Both())
    {
        std::set<std::tuple<WORD, WORD, WORD>> found;
        ASSERT_TRUE(EnumResourceTypesW(loaded.module, CollectType, reinterpret_cast<LONG_PTR>(&found)))
            << loaded.how;
        EXPECT_EQ(found, expected) << loaded.how;
        DWORD size = 0;
        // The language has to be given, since Resource looks for Korean by default and would find
        // no manifest.
        const auto* manifest = static_cast<const char*>(Resource(loaded.module, RT_MANIFEST, 2, &size, 1033));
        ASSERT_NE(manifest, nullptr);
        // The resource is not promised to end with a null, so the string is built from its size.
        EXPECT_NE(std::string(manifest, size).find("processorArchitecture=\"x86\""), std::string::npos);
    }
}

TEST_F(ChassisResKor, EntryPointAndExport)
{
    using EntryPoint = BOOL (*)(HINSTANCE, DWORD, LPVOID);
    const auto entry =
        reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(GetProcAddress(library, "DllMain")));
    ASSERT_NE(entry, nullptr);
    // Calling the entry point by hand, even with the detach reason, does not unload anything: the
    // body only returns TRUE, and the library stays loaded for the checks below.
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
    {
        EXPECT_TRUE(entry(library, reason, nullptr)) << reason;
    }
    const FARPROC byName = GetProcAddress(library, "DummyExport");
    ASSERT_NE(byName, nullptr);
    // Ordinal 1 is declared for DummyExport, so both lookups have to reach the same address.
    // Ordinal 2 is not declared and finds nothing.
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(1)), byName);
    reinterpret_cast<void (*)()>(byName)();
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(2)), nullptr);
    // The module names itself as its export directory does.
    void* self = dlopen(CHASSISRES_KOR_FILE, RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD opens only what is already in the process, so this relies on the fixture having
    // loaded the library. It still adds a reference, which dlclose gives back below.
    ASSERT_NE(self, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(self, RTLD_DI_LINKMAP, &map), 0);
    const char* strings = nullptr;
    ElfW(Xword) soname = 0;
    // The name is stored as an offset into the string table, and the two entries may come in
    // either order, so both are gathered before they are combined. DT_NULL ends the array.
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
    {
        if (d->d_tag == DT_STRTAB)
        {
            strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
        }
        else if (d->d_tag == DT_SONAME)
        {
            soname = d->d_un.d_val;
        }
    }
    ASSERT_NE(strings, nullptr);
    EXPECT_STREQ(strings + soname, "chassisres_kor.dll");
    dlclose(self);
    // Opened as data, nothing of it can be called.
    EXPECT_EQ(GetProcAddress(data, "DummyExport"), nullptr);
}

}  // namespace
