/*
 * Runs one page of the wizard inside its frame: it fills the area above the frame's separator,
 * paints the configured bitmaps and texts, and passes button and busy changes on to the frame. The
 * configuration comes from the wizard host at construction, gains the title and subtitle when the
 * dialog is initialised, and is read back on painting; it may be null, and the page then has
 * nothing configured to draw. Messages are first filtered for input left over from busy times,
 * then translated as accelerators, then handled by the window procedure. The frame pointer is used
 * unchecked, so the frame must outlive the page.
 */
#include "wizard/CNestedInstallerDialog.h"

#include "wizard/CTopDialog.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

// Both ranges include their ends. Mouse messages of the non-client area have lower numbers than
// WM_MOUSEMOVE and do not count.
bool IsMouseOrKey(UINT message)
{
    return (message >= WM_MOUSEMOVE && message <= 0x020A) || (message >= WM_KEYDOWN && message <= 0x0108);
}

}  // namespace

// Decides whether a message is swallowed. Only mouse and key input is ever dropped; painting,
// timers and commands pass even while the frame is busy.
bool IsInputDroppedWhileBusy(const MSG& message, const CTopDialog& frame)
{
    if (!IsMouseOrKey(message.message))
    {
        return false;
    }
    // Time stamps wrap with the tick count: compare by the signed difference.
    const bool queuedWhileBusy = static_cast<LONG>(message.time - frame.GetEndOfBusyTime()) < 0;
    // Input queued during the busy time may be read only after it ended, so IsBusy alone would let
    // it through. With an end at 1000, a click stamped 900 gives -100 and is dropped, while one
    // stamped 1000 gives 0 and passes. Across the wrap, 0xFFFFFFF0 against an end of 0x10 gives
    // -32 and is still seen as earlier.
    return frame.IsBusy() || queuedWhileBusy;
}

CNestedInstallerDialog::CNestedInstallerDialog(UINT templateId, int page, CTopDialog* frame)
    : CBaseDialog(templateId, frame), m_pageId(page), m_frame(frame)
{
    // Null when the table cannot be loaded; PreTranslateMessage then skips the translation. A
    // table loaded from resources needs no release of its own, so the destructor leaves it alone.
    m_accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_WIZARD_ACCELERATORS));
    m_configuration = GetWizardHost().GetDialogInfo(page);
}

// The page owns the palette and the help dialog. The help window is destroyed before its object is
// deleted.
CNestedInstallerDialog::~CNestedInstallerDialog()
{
    if (m_palette != nullptr)
    {
        DeleteObject(m_palette);
    }
    if (m_help != nullptr)
    {
        m_help->DestroyWindow();
        delete m_help;
    }
}

// Undoes ShowSpecFileHelp, which made the frame taller to take in the help. The help dialog is
// only hidden, so the next call can show it again without building it anew.
void CNestedInstallerDialog::OnHidePage()
{
    if (m_help != nullptr && m_help->m_hWnd != nullptr)
    {
        m_help->ShowWindow(SW_HIDE);
        GetWizardHost().RestoreFrameWindow(m_frame->m_hWnd);
    }
}

// Only a Yes counts as consent; a message box that could not be shown returns 0 and so reads as
// No. The default button is the second one, No, so a stray Enter does not cancel the installation.
bool CNestedInstallerDialog::ConfirmCancel()
{
    std::u16string caption;
    // The question carries the parent window's title; without a parent the caption stays empty.
    if (CWnd* parent = GetParent())
    {
        CStringW text;
        parent->GetWindowText(text);
        caption = text.GetString();
    }
    const std::u16string question = LoadWizardString(IDS_CONFIRM_CANCEL);
    return ::MessageBoxW(m_hWnd, question.c_str(), caption.c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// The defaults each page starts from. The window procedure applies them whenever the page is
// shown, so nothing a previous page did to the buttons is carried over.
void CNestedInstallerDialog::InitWizardButtons()
{
    m_frame->EnableNext(true, true);
    m_frame->EnableBack(true);
    m_frame->EnableCancel(true);
    m_frame->SetNextText(IDS_NEXT);
    m_frame->SetBackText(IDS_BACK);
    m_frame->SetCancelText(IDS_CANCEL);
}

size_t CNestedInstallerDialog::GetBitmapCount(CConfigInfo::DialogInfo* configuration)
{
    return configuration != nullptr ? configuration->GetBitmapCount() : 0;
}

// A missing configuration and a failed lookup look the same to the caller: Paint skips the index
// and goes on with the next.
bool CNestedInstallerDialog::GetBitmap(CConfigInfo::DialogInfo* configuration, size_t index, HBITMAP* bitmap,
                                       RECT* target, RECT* source)
{
    return configuration != nullptr && configuration->GetBitmap(index, m_hWnd, bitmap, target, source);
}

size_t CNestedInstallerDialog::GetTextCount(CConfigInfo::DialogInfo* configuration)
{
    return configuration != nullptr ? configuration->GetTextCtrlCount() : 0;
}

bool CNestedInstallerDialog::GetText(CConfigInfo::DialogInfo* configuration, size_t index,
                                     const LOGFONTW& defaultFont, std::u16string& text, RECT& rect,
                                     LOGFONTW& font, UINT& format, COLORREF& colour)
{
    return configuration != nullptr &&
           configuration->GetTextCtrl(index, defaultFont, text, rect, font, format, colour);
}

void CNestedInstallerDialog::EnableWizardButtons(bool enable)
{
    m_frame->EnableNext(enable, true);
    m_frame->EnableBack(enable);
    m_frame->EnableCancel(enable);
}

void CNestedInstallerDialog::EnableNext(bool enable, bool focus)
{
    m_frame->EnableNext(enable, focus);
}
void CNestedInstallerDialog::EnableBack(bool enable)
{
    m_frame->EnableBack(enable);
}
void CNestedInstallerDialog::EnableCancel(bool enable)
{
    m_frame->EnableCancel(enable);
}
void CNestedInstallerDialog::ShowNextBack(bool show)
{
    m_frame->ShowNextBack(show);
}
void CNestedInstallerDialog::BeginBusy()
{
    m_frame->BeginBusy();
}
void CNestedInstallerDialog::EndBusy()
{
    m_frame->EndBusy();
}

// Docks the help directly below the frame and then stretches the frame over it. With a frame from
// 100 to 500 and a help dialog 120 high, the help is placed from 500 to 620 and the frame's bottom
// moves to 620. The dialog is created and filled on the first call only.
void CNestedInstallerDialog::ShowSpecFileHelp()
{
    RECT frame{};
    m_frame->GetWindowRect(&frame);
    if (m_help == nullptr)
    {
        m_help = new CSpecFileGenHelpDlg();
        m_help->Create();
        RECT own{};
        m_help->GetWindowRect(&own);
        // Takes the width of the frame but keeps the help's own height. The rectangle is in screen
        // coordinates and is mapped to the help's parent before the move, because MoveWindow
        // expects a child's position relative to its parent.
        RECT place{frame.left, frame.bottom, frame.right, frame.bottom + (own.bottom - own.top)};
        ::MapWindowPoints(nullptr, ::GetParent(m_help->m_hWnd), reinterpret_cast<POINT*>(&place), 2);
        m_help->MoveWindow(&place, TRUE);
        InitSpecFileHelp();
    }
    RECT own{};
    m_help->GetWindowRect(&own);
    const RECT taller{frame.left, frame.top, frame.right, frame.bottom + (own.bottom - own.top)};
    GetWizardHost().MoveFrameWindow(m_frame->m_hWnd, taller);
    m_help->ShowWindow(SW_SHOW);
}

// Sizes the page to the frame's full client width and to the height above the separator: with the
// line at 250 the page is 249 high. Does nothing while either window is missing or the frame is
// minimised, when its client area has no useful size.
void CNestedInstallerDialog::LayOut()
{
    if (m_hWnd == nullptr || m_frame->m_hWnd == nullptr || m_frame->IsIconic())
    {
        return;
    }
    RECT client{};
    m_frame->GetClientRect(&client);
    RECT separator{};
    if (CWnd* line = m_frame->GetDlgItem(CTopDialog::SeparatorId))
    {
        line->GetWindowRect(&separator);
        // GetWindowRect answers in screen coordinates, but the page is placed in those of the
        // frame's client area.
        m_frame->ScreenToClient(&separator);
    }
    SetWindowPos(nullptr, 0, 0, client.right, separator.top - 1,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

BOOL CNestedInstallerDialog::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    if (m_configuration != nullptr)
    {
        LOGFONTW mask{};
        LOGFONTW bold{};
        // Only the weight is set in the two structures; their other fields stay zero.
        mask.lfWeight = 1;
        bold.lfWeight = FW_BOLD;
        // An id of 0 means the page has no title, and the index member keeps its earlier value.
        // The subtitle below follows the same rule.
        if (const UINT title = GetTitleId(); title != 0)
        {
            m_titleIndex = static_cast<int>(m_configuration->AddTextCtrl(
                LoadWizardString(title), RECT{40, 8, 285, 37}, &mask, &bold, 0, nullptr));
        }
        if (const UINT subtitle = GetSubtitleId(); subtitle != 0)
        {
            m_subtitleIndex = static_cast<int>(m_configuration->AddTextCtrl(
                LoadWizardString(subtitle), RECT{47, 17, 285, 46}, nullptr, nullptr, 0, nullptr));
        }
    }
    // FALSE keeps the dialog manager from setting the focus to a control of the page. The focus is
    // chosen when the page is shown.
    return FALSE;
}

// The busy check must come first, or an accelerator pressed during a long operation would still
// fire. TRUE means the message is used up and is not dispatched.
BOOL CNestedInstallerDialog::PreTranslateMessage(MSG* pMsg)
{
    if (IsInputDroppedWhileBusy(*pMsg, *m_frame))
    {
        return TRUE;
    }
    if (m_accelerators != nullptr && TranslateAcceleratorW(m_hWnd, m_accelerators, pMsg))
    {
        return TRUE;
    }
    return CBaseDialog::PreTranslateMessage(pMsg);
}

BOOL CNestedInstallerDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == IDCANCEL)
    {
        // Only the frame cancels; Escape inside the page goes to it too.
        if (!m_frame->IsForwardingCommand())
        {
            m_frame->PostMessage(WM_COMMAND, IDCANCEL, 0);
        }
        // The base class's OnCommand is not called for IDCANCEL, so the page is not closed on its
        // own.
        return FALSE;
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}

LRESULT CNestedInstallerDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_SHOWWINDOW:
        {
            // The base handles the message first; the buttons are set up afterwards, and only when
            // the page is being shown rather than hidden.
            const LRESULT result = CBaseDialog::GuardedWindowProc(message, wParam, lParam);
            if (wParam != 0)
            {
                // The qualified call sets this class's defaults, and the next one runs the page's
                // own version where it overrides them. A page therefore has to state only how it
                // differs.
                CNestedInstallerDialog::InitWizardButtons();
                InitWizardButtons();
                // lParam is 0 when the page was shown by a direct call. It is non-zero when the
                // parent's state changed, for example on restoring the frame, and the focus is
                // then left where it was.
                if (lParam == 0)
                {
                    // The first button that is both enabled and visible gets the focus: with Next
                    // disabled it is Back, and with both unusable it is Cancel.
                    for (const int id : {CTopDialog::NextId, CTopDialog::BackId, IDCANCEL})
                    {
                        CWnd* button = m_frame->GetDlgItem(id);
                        if (button != nullptr && button->IsWindowEnabled() && button->IsWindowVisible())
                        {
                            // Sent as a message instead of calling SetFocus, so that the dialog
                            // manager also moves the default button mark.
                            m_frame->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button->m_hWnd),
                                                 TRUE);
                            break;
                        }
                    }
                }
            }
            return result;
        }
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SIZE:
            // LayOut sets the window's size itself. That does not go on for ever, because a second
            // pass finds the size unchanged and causes no further WM_SIZE.
            LayOut();
            return 0;
        case WM_QUERYNEWPALETTE:
        {
            if (m_palette == nullptr)
            {
                return FALSE;
            }
            HDC dc = ::GetDC(m_hWnd);
            SelectPalette(dc, m_palette, FALSE);
            const UINT realized = RealizePalette(dc);
            ::ReleaseDC(m_hWnd, dc);
            return realized != GDI_ERROR;
        }
        default:
            return CBaseDialog::GuardedWindowProc(message, wParam, lParam);
    }
}

// Draws in layers: the bitmaps first, the configured texts over them, and PaintExtra last on top
// of both.
void CNestedInstallerDialog::Paint()
{
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    HDC memory = CreateCompatibleDC(dc);
    const size_t bitmaps = GetBitmapCount(m_configuration);
    for (size_t index = 0; index < bitmaps; ++index)
    {
        HBITMAP bitmap = nullptr;
        RECT target{};
        RECT source{};
        if (!GetBitmap(m_configuration, index, &bitmap, &target, &source) || bitmap == nullptr)
        {
            continue;
        }
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        UpdatePalette(bitmap);
        if (m_palette != nullptr)
        {
            SelectPalette(dc, m_palette, FALSE);
            RealizePalette(dc);
        }
        RECT part{};
        const LONG targetWidth = target.right - target.left;
        const LONG targetHeight = target.bottom - target.top;
        // Rules out a division by zero in the scale below and skips bitmaps that lie outside the
        // area to repaint.
        if (targetWidth > 0 && targetHeight > 0 && IntersectRect(&part, &target, &paint.rcPaint))
        {
            // Only the part to repaint is copied, so its edges are scaled back into the bitmap.
            // For a target 200 wide, a source 100 wide and a part from 50 to 150, sx is 0.5 and
            // the columns 25 to 75 are stretched over those 100 pixels. Adding 0.5 before the cast
            // rounds to the nearest pixel.
            const double sx = static_cast<double>(source.right - source.left) / targetWidth;
            const double sy = static_cast<double>(source.bottom - source.top) / targetHeight;
            const int left = source.left + static_cast<int>((part.left - target.left) * sx + 0.5);
            const int right = source.left + static_cast<int>((part.right - target.left) * sx + 0.5);
            const int top = source.top + static_cast<int>((part.top - target.top) * sy + 0.5);
            const int bottom = source.top + static_cast<int>((part.bottom - target.top) * sy + 0.5);
            StretchBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, memory, left,
                       top, right - left, bottom - top, SRCCOPY);
        }
        // Frees the bitmap from the memory context before the next one is selected. The bitmap is
        // not deleted here.
        SelectObject(memory, previous);
    }
    DeleteDC(memory);

    LOGFONTW defaultFont{};
    // The host's font description is preferred; without one it is read from the dialog font
    // itself.
    if (const LOGFONTW* font = GetWizardHost().GetDialogLogFont())
    {
        defaultFont = *font;
    }
    else
    {
        GetObjectW(GetWizardHost().GetDialogFont(), sizeof(defaultFont), &defaultFont);
    }
    SetBkMode(dc, TRANSPARENT);
    const size_t texts = GetTextCount(m_configuration);
    for (size_t index = 0; index < texts; ++index)
    {
        std::u16string text;
        RECT rect{};
        LOGFONTW font{};
        UINT format = 0;
        COLORREF colour = 0;
        if (!GetText(m_configuration, index, defaultFont, text, rect, font, format, colour))
        {
            continue;
        }
        HFONT handle = CreateFontIndirectW(&font);
        const HGDIOBJ previous = SelectObject(dc, handle);
        SetTextColor(dc, colour);
        // The configured rectangles are in dialog units, so they are mapped to pixels before
        // drawing.
        MapDialogRectScaled(&rect);
        DrawTextExW(dc, text.data(), static_cast<int>(text.size()), &rect, format, nullptr);
        // The font has to be out of the device context before it is deleted, since a selected
        // object must not be.
        SelectObject(dc, previous);
        DeleteObject(handle);
    }
    // FromHandle gives a temporary wrapper that does not own the context. PaintExtra may use it
    // only during the call.
    CDC* context = CDC::FromHandle(dc);
    PaintExtra(context);
    ::EndPaint(m_hWnd, &paint);
}

void CNestedInstallerDialog::UpdatePalette(HBITMAP bitmap)
{
    BITMAP facts{};
    if (GetObjectW(bitmap, sizeof(facts), &facts) == 0)
    {
        return;
    }
    const int bits = facts.bmPlanes * facts.bmBitsPixel;
    // Bitmaps with more than 256 colours have no colour table. The palette made for an earlier
    // bitmap then stays in place.
    if (bits > 8)
    {
        return;
    }
    // One plane of 4 bits gives 16 colours. The check above limits bits to 8, so the result is at
    // most 256 and fits the table.
    const UINT colours = 1u << bits;
    RGBQUAD table[256];
    HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    const UINT read = GetDIBColorTable(memory, 0, colours, table);
    SelectObject(memory, previous);
    DeleteDC(memory);
    // LOGPALETTE ends in an array of one entry, so the space for the others is added behind it.
    // The structure already holds one, which leaves one entry to spare.
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * colours);
    auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(colours);
    for (UINT i = 0; i < colours; ++i)
    {
        // Entries beyond those actually read become black, so no uninitialised part of the table
        // gets into the palette.
        const RGBQUAD entry = i < read ? table[i] : RGBQUAD{};
        palette->palPalEntry[i] = PALETTEENTRY{entry.rgbRed, entry.rgbGreen, entry.rgbBlue, 0};
    }
    if (m_palette != nullptr)
    {
        DeleteObject(m_palette);
    }
    m_palette = CreatePalette(palette);
}

// Giving the text also makes the control visible; until then its visibility is as the template set
// it.
void CNestedInstallerDialog::CSpecFileGenHelpDlg::SetHelpText(const std::u16string& text)
{
    SetDlgItemText(1109, text.c_str());
    if (CWnd* edit = GetDlgItem(1109))
    {
        edit->ShowWindow(SW_SHOW);
    }
}

void CNestedInstallerDialog::CSpecFileGenHelpDlg::SetCheckBoxText(const std::u16string& text)
{
    SetDlgItemText(1108, text.c_str());
    if (CWnd* box = GetDlgItem(1108))
    {
        box->ShowWindow(SW_SHOW);
    }
}

// Any state but unchecked counts as checked. A missing control answers 0 and so reads as
// unchecked.
bool CNestedInstallerDialog::CSpecFileGenHelpDlg::IsChecked() const
{
    return SendDlgItemMessage(1108, BM_GETCHECK) != 0;
}
