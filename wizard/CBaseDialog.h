#pragma once
// The base of the installer's own dialogs. Templates without a font of their own must look alike in
// every language, so a dialog measures, when it initialises, the base units of a reference font
// beside its own, gives its controls the application's dialog font and converts its layout through
// the ratio of the two. Its messages run inside the window error barrier.
#include <vector>

#include "wizard/TArdoWnd.h"

class CBaseDialog : public TArdoWnd<CDialog>
{
public:
    // Loads the template from the current resource module and prepares it for DoModal.
    CBaseDialog(UINT templateId, CWnd* parent = nullptr);
    ~CBaseDialog() override;

    // Modeless, from the current resource module's template (0: the one given at construction);
    // false when the module lacks it. The parent is the application's main window.
    BOOL Create(UINT templateId = 0, CWnd* parent = nullptr) override;
    BOOL Create(LPCWSTR templateName, CWnd* parent = nullptr) override;

    // Dialog units to pixels: the dialog's own conversion, then x scaled by the reference font's
    // base width over the dialog's and y by the heights. Before WM_INITDIALOG the ratio is 1.
    void MapDialogRectScaled(LPRECT rect) const;
    // The reverse: pixels to the reference font's dialog units.
    void MapPixelsToDialogUnits(LPRECT rect) const;
    // A control made after initialisation gets the dialog font and the scale like the others; false
    // when it is not a child of this dialog.
    bool ProcessNewChild(HWND child);
    // The window was placed in scaled units already: the layout pass leaves it alone.
    void AddScaledWindow(HWND window);
    UINT GetTemplateId() const { return m_templateId; }

    // Whether the layout pass has treated the window (tests and diagnostics).
    static bool IsProcessedWindow(HWND window);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void MeasureBaseUnits();
    void ProcessChildren();
    void ProcessWindow(HWND window, bool refont);
    void Rescale(HWND window) const;
    void Forget(HWND window);

    UINT m_templateId;
    int m_referenceWidth = 1;
    int m_referenceHeight = 1;
    int m_actualWidth = 1;
    int m_actualHeight = 1;
    // What this dialog put into the processed set, so it leaves with the dialog.
    std::vector<HWND> m_processed;
};
