// A dialog application of the class library, run headless under the test driver: the user fills
// the name, ticks the box, presses Next and reads the result, then Finish ends the program with
// the code its quit carried.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <thread>

#include "files/PathMapping.h"
#include "user/SentMessages.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;

constexpr int kName = 101;
constexpr int kAgree = 102;
constexpr int kResult = 105;

// The wizard frame's pattern: a modeless dialog as the main window, run by RunModalLoop from
// InitInstance, which answers FALSE; the exit code is the loop's.
class CFormDialog : public CDialog
{
public:
    CFormDialog() : CDialog(100) {}

    CEdit m_nameEdit;
    CStringW m_name;
    int m_agree = 0;
    int m_code = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kName, m_nameEdit);
        DDX_Text(pDX, kName, m_name);
        DDV_MaxChars(pDX, m_name, 20);
        DDX_Check(pDX, kAgree, m_agree);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_nameEdit.SetWindowText(u"nobody");
        return TRUE;
    }
    // Next: the result line, and the code a later Finish quits with.
    void OnOK() override
    {
        if (!UpdateData(TRUE))
        {
            return;
        }
        CStringW result;
        result.Format(u"Hello, %s%s", m_name.GetString(), m_agree ? u" (agreed)" : u"");
        SetDlgItemText(kResult, result);
        m_code = 1000 * m_agree + m_name.GetLength();
    }
    void OnCancel() override { PostQuitMessage(m_code); }
};

class CFormApp : public CWinApp
{
public:
    BOOL InitInstance() override
    {
        m_pMainWnd = &m_form;
        if (!m_form.Create(100))
        {
            return FALSE;
        }
        m_form.ShowWindow(SW_SHOW);
        m_exitCode = m_form.RunModalLoop();
        mainWindowBeforeExit = m_pMainWnd != nullptr;
        return FALSE;
    }
    int ExitInstance() override
    {
        formGoneAtExit = m_form.m_hWnd == nullptr && m_pMainWnd == nullptr;
        return m_exitCode;
    }

    CFormDialog m_form;
    int m_exitCode = -1;
    bool mainWindowBeforeExit = false;
    bool formGoneAtExit = false;
};

TEST(FormApplication, FillTickNextReadTheResultAndTheExitCodeIsTheQuitCode)
{
    int exitCode = -1;
    bool mainWindowBeforeExit = false;
    bool formGoneAtExit = false;
    std::thread program(
        [&]
        {
            CFormApp app;
            exitCode = AfxWinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
            mainWindowBeforeExit = app.mainWindowBeforeExit;
            formGoneAtExit = app.formGoneAtExit;
        });
    const HWND form = driver::WaitFor({u"#32770", u"Form", -1, nullptr, true});
    ASSERT_TRUE(form);
    const HWND name = driver::Find({u"Edit", u"", kName, form});
    ASSERT_TRUE(name);
    EXPECT_EQ(driver::Text(name), u"nobody") << "OnInitDialog ran through the edit's object";
    ASSERT_TRUE(winplatform::RunOnWindowThread(name, [&] { SetWindowTextW(name, u""); }));
    EXPECT_TRUE(driver::Type(name, u"Ada"));
    EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"", kAgree, form})));
    EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"", IDOK, form})));
    EXPECT_TRUE(driver::Settle(form));
    EXPECT_EQ(driver::Text(driver::Find({u"Static", u"", kResult, form})), u"Hello, Ada (agreed)");
    EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"", IDCANCEL, form})));
    program.join();
    EXPECT_EQ(exitCode, 1003);
    EXPECT_TRUE(mainWindowBeforeExit) << "the quit ended the loop, not the window";
    EXPECT_TRUE(formGoneAtExit) << "InitInstance's FALSE destroys the main window before ExitInstance";
}

}  // namespace

namespace
{

// A program with its application object global ends with the code of the quit its main window's
// modal loop took.
TEST(FormApplication, AProgramsExitCodeIsTheQuitCodeOfItsModalLoop)
{
    std::u16string line = u"\"" + winplatform::WindowsPathFor(QUITAPP_PATH) + u"\" 1641";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 1641u);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

}  // namespace
