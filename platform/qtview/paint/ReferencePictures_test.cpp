// Offscreen pictures of the Korean chassis dialogs, compared with the reference PNGs in
// platform/qtview/testdata. Set ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite the references from
// what the painter draws now (then look at them before committing).
#include <gtest/gtest.h>

#include <QImage>

#include "qtview/WindowPainter.h"
#include "testsupport/ReferencePictures.h"
#include "windows.h"

namespace
{

// Adds the reference directory and the .png ending, so a test names a picture by its bare name.
void ExpectMatchesReference(const QImage& picture, const char* name)
{
    testsupport::ExpectMatchesReference(picture, QStringLiteral(ZT_REFERENCE_PICTURES "/") +
                                                     QString::fromUtf8(name) + QStringLiteral(".png"));
}

INT_PTR CALLBACK TemplateOnly(HWND, UINT message, WPARAM, LPARAM)
{
    // TRUE for WM_INITDIALOG lets the dialog manager set the first focus itself; FALSE for the
    // rest leaves every message to its default handling, so the picture shows the bare template.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

class ReferencePictures : public ::testing::Test
{
protected:
    // Rendering needs a Qt GUI application, so the suite stops here if there is none.
    static void SetUpTestSuite() { ASSERT_TRUE(zt::qtview::EnsureGuiApplication()); }
};

TEST_F(ReferencePictures, KoreanChassisDialogs)
{
    // Turns the resource path into a Windows one on drive Z:, so /a/b.dll becomes Z:\a\b.dll.
    // Characters are widened one by one, so the path has to be ASCII.
    std::u16string module = u"Z:";
    for (const char c : std::string(ZT_CHASSISRES_KOR))
    {
        module.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    }
    // Mapped as data, the module runs no code; it only supplies dialog templates and must stay
    // loaded until the last dialog is created.
    const HMODULE resources = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources, nullptr);
    const struct
    {
        WORD id;
        const char* name;
    } dialogs[] = {{800, "chassisres_kor_select_utility_version"},
                   {801, "chassisres_kor_select_usb_drive"},
                   {905, "chassisres_kor_formatting"}};
    for (const auto& dialog : dialogs)
    {
        const HWND shown =
            CreateDialogParamW(resources, MAKEINTRESOURCEW(dialog.id), nullptr, TemplateOnly, 0);
        // Names the dialog in the failure, since the three share one loop.
        ASSERT_NE(shown, nullptr) << dialog.name;
        ShowWindow(shown, SW_SHOW);
        ExpectMatchesReference(zt::qtview::RenderWindow(shown), dialog.name);
        DestroyWindow(shown);
    }
    FreeLibrary(resources);
}

}  // namespace
