#pragma once
// A static text of the pages with its own colours and font, which can blink and act as a link
// that opens its target (or its own text) with the user's program.
#include <afxwin.h>

#include <string>

class CLabel : public CStatic
{
public:
    CLabel();
    ~CLabel() override;
    CLabel(const CLabel&) = delete;
    CLabel& operator=(const CLabel&) = delete;

    // A link reports clicks, shows blue, underlined and bold, with the hand cursor.
    void SetLink(bool link, const WCHAR* target = nullptr);
    void SetText(const std::u16string& text);
    void SetTextColor(COLORREF colour);
    void SetBackgroundColor(COLORREF colour);
    void SetTransparentBackground();
    void SetSunkenEdge(bool on);
    void SetBorder(bool on);
    void SetFontBold(bool on);
    void SetFontExtraBold(bool on);
    void SetFontUnderline(bool on);
    void SetFontItalic(bool on);
    void SetFontSize(int points);
    void SetFontFace(const WCHAR* face);
    void SetLinkCursor(HCURSOR cursor) { m_cursor = cursor; }
    void FlashText(bool on);
    void FlashBackground(bool on);

    COLORREF GetTextColor() const { return m_textColour; }
    const LOGFONTW& GetLogFont() const { return m_logFont; }
    const std::u16string& GetLinkTarget() const { return m_target; }

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    enum BlinkKind
    {
        kNoBlink = 0,
        kBlinkText = 1,
        kBlinkBackground = 2
    };
    void RemakeFont();
    void Redraw();
    void StopBlinking();
    void ChangeStyle(DWORD style, bool on, bool extended);

    COLORREF m_textColour = GetSysColor(COLOR_WINDOWTEXT);
    HBRUSH m_background = nullptr;
    HBRUSH m_buttonFace = nullptr;
    LOGFONTW m_logFont{};
    HFONT m_font = nullptr;
    std::u16string m_savedText;
    int m_phase = 0;
    bool m_blinking = false;
    BlinkKind m_blinkKind = kNoBlink;
    HCURSOR m_cursor = nullptr;
    std::u16string m_target;
};
