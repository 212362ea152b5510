// Saving a page's rich text to a file the user picks: rich text or plain text by the chosen type.
#include "afxdlgs.h"
#include "richedit.h"
#include "wizard/CNestedInstallerDialog.h"
#include "wizard/CTopDialog.h"
#include "wizard/WizardHost.h"

namespace
{

constexpr UINT kSaveFilter = 165;

// EM_STREAMOUT calls this for one block after another. A nonzero return stops the stream and ends
// up in its dwError, so a failed write hands back the Windows error code with no bytes counted.
DWORD CALLBACK WriteBlock(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* written)
{
    DWORD done = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(cookie), buffer, static_cast<DWORD>(size), &done, nullptr))
    {
        *written = 0;
        return GetLastError();
    }
    *written = static_cast<LONG>(done);
    return 0;
}

}  // namespace

void CNestedInstallerDialog::SaveRichText(HWND richEdit)
{
    const std::u16string filter = LoadWizardString(kSaveFilter);
    CFileDialog dialog(FALSE, u"rtf", u"*.rtf", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), this);
    if (dialog.DoModal() != IDOK)
    {
        // Cancelled: no file is created or emptied.
        return;
    }
    const CStringW path = dialog.GetPathName();
    DWORD error = 0;
    // CREATE_ALWAYS empties an existing file; the dialog has already asked about that through
    // OFN_OVERWRITEPROMPT.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = GetLastError();
    }
    else
    {
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(file), 0, WriteBlock};
        // A name typed with the text extension means text, whichever type the list shows.
        const bool text = dialog.m_ofn.nFilterIndex != 1 || dialog.GetFileExt().CompareNoCase(u"txt") == 0;
        // Filter numbers start at 1, so type 1 with "notes.TXT" writes text, and type 2 writes
        // text even for "notes.rtf".
        const WPARAM format = text ? SF_TEXT : SF_RTF;
        ::SendMessageW(richEdit, EM_STREAMOUT, format, reinterpret_cast<LPARAM>(&stream));
        // Errors from opening and from writing meet in one variable and share the message below.
        error = stream.dwError;
        CloseHandle(file);
    }
    if (error != 0)
    {
        // The system allocates this buffer, hence LocalFree. If no message is found it stays null,
        // the box shows an empty text and LocalFree does nothing.
        WCHAR* text = nullptr;
        FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        std::u16string caption(256, u'\0');
        caption.resize(static_cast<size_t>(
            ::GetWindowTextW(GetFrame()->m_hWnd, caption.data(), static_cast<int>(caption.size()))));
        ::MessageBoxW(m_hWnd, text != nullptr ? text : u"", caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
        LocalFree(text);
    }
}
