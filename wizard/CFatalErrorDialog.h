#pragma once
// The installer's own message box for errors: an icon, a message it paints itself and sizes to fit,
// and a details area the user opens and closes (also with Ctrl+Shift+D, even without the button).
#include <string>

#include "afxwin.h"

class CFatalErrorDialog : public CDialog
{
public:
    // The icon style is one of the message-box icon values 16, 32, 48, 64; others show no icon.
    CFatalErrorDialog(CWnd* parent, int iconStyle);

    void SetTitle(const std::u16string& title);
    void SetMessage(const std::u16string& message);
    void SetDetails(const std::u16string& details);
    void EnableDetails(bool enable) { m_detailsEnabled = enable; }

    const std::u16string& GetMessage() const { return m_message; }
    const std::u16string& GetDetails() const { return m_details; }
    int GetIconStyle() const { return m_iconStyle; }
    bool AreDetailsShown() const { return m_detailsShown; }
    const RECT& GetMessageRect() const { return m_messageRect; }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void CalcWindowRect(LPRECT clientRect, UINT adjustType = adjustBorder) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void MeasureMessage();
    void LayOut(int clientWidth, int clientHeight);
    void ToggleDetails();
    void Paint();
    SIZE Margins() const;
    SIZE ControlSize(int id) const;

    std::u16string m_title;
    std::u16string m_details;
    std::u16string m_message;
    std::u16string m_detailsCaption;
    UINT m_format = 0x42810;
    RECT m_messageRect{};
    int m_iconStyle;
    bool m_detailsShown = false;
    bool m_detailsEnabled = true;
    RECT m_textRect{};
};

// Bare line feeds (not the first character) become carriage return + line feed.
std::u16string WithCarriageReturns(const std::u16string& text);
