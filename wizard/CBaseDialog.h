#pragma once
// The base of the installer's own dialogs. Templates without a font of their own must look alike in
// every language, so a dialog measures, when it initialises, the base units of a reference font
// beside its own and converts its dialog units through the ratio of the two.
#include "afxwin.h"

class CBaseDialog : public CDialog
{
public:
    CBaseDialog(UINT templateId, CWnd* parent = nullptr);

    // Dialog units to pixels: the dialog's own conversion, then x scaled by the reference font's
    // base width over the dialog's and y by the heights. Before WM_INITDIALOG the ratio is 1.
    void MapDialogRectScaled(LPRECT rect) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void MeasureBaseUnits();

    int m_referenceWidth = 1;
    int m_referenceHeight = 1;
    int m_actualWidth = 1;
    int m_actualHeight = 1;
};
