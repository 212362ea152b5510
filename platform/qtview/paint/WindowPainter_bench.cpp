// A window with 40 controls drawn by the painter, beside its anchor: the window manager painting
// the same windows headless, which the painter asks for first. The difference is what drawing
// with Qt (pixels, fitted text, frames and state) adds.
#include <benchmark/benchmark.h>

#include <QImage>

#include "commctrl.h"
#include "qtview/WindowPainter.h"
#include "testsupport/BenchMachine.h"
#include "windows.h"

namespace
{

// Builds the window on the first call and returns the same one afterwards, so both benchmarks
// measure identical controls and neither counts the building. The statics are initialised in
// order: the machine and the Qt application come before the first window.
HWND FortyControls()
{
    static testsupport::BenchMachine machine("qtview-bench");
    static const bool application = zt::qtview::EnsureGuiApplication();
    (void)application;
    static const HWND top = []
    {
        const HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, u"Static", u"Forty controls",
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 640, 480,
                                            nullptr, nullptr, nullptr, nullptr);
        const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        // Each control gets the same GUI font; FALSE asks for no repaint, as nothing is measured
        // yet.
        auto add = [&](const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h)
        {
            const HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                                 window, nullptr, nullptr, nullptr);
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            return control;
        };
        // Ten rows of three make 30 controls. With the five check boxes, three progress bars, the
        // list and the tree below, that is 40.
        for (int i = 0; i < 10; ++i)
        {
            add(u"Static", u"A label that says what the field is for", SS_LEFT, 10, 10 + 24 * i, 200, 16);
            add(u"Edit", u"Some text typed in", WS_BORDER | ES_AUTOHSCROLL, 220, 10 + 24 * i, 150, 20);
            add(u"Button", u"Push", BS_PUSHBUTTON, 380, 10 + 24 * i, 70, 22);
        }
        for (int i = 0; i < 5; ++i)
        {
            add(u"Button", u"An option", BS_AUTOCHECKBOX, 460, 10 + 24 * i, 150, 20);
        }
        for (int i = 0; i < 3; ++i)
        {
            // The bars stand at 30, 60 and 90 of the default range of 0 to 100, so each has a
            // filled and an empty part to draw.
            SendMessageW(add(u"msctls_progress32", u"", WS_BORDER, 460, 140 + 20 * i, 150, 14), PBM_SETPOS,
                         30 * (i + 1), 0);
        }
        const HWND list = add(u"SysListView32", u"", LVS_REPORT | WS_BORDER, 10, 260, 300, 200);
        // Three columns of 90 take 270 of the list's 300 pixels. Only the first gets text, since
        // the items below set no subitems.
        for (int column = 0; column < 3; ++column)
        {
            LVCOLUMNW info{};
            info.mask = LVCF_TEXT | LVCF_WIDTH;
            info.cx = 90;
            info.pszText = const_cast<LPWSTR>(u"Column");
            SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
        }
        // Twenty rows are more than the list's 200 pixels can show, so part of them stays out of
        // view.
        for (int row = 0; row < 20; ++row)
        {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.pszText = const_cast<LPWSTR>(u"An item");
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        // These styles make TreeLines produce lines for the roots as well as for their children.
        const HWND tree =
            add(u"SysTreeView32", u"", TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_BORDER, 320, 260,
                300, 200);
        TVINSERTSTRUCTW insert{};
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<LPWSTR>(u"A folder");
        for (int i = 0; i < 5; ++i)
        {
            // Must be reset in each round, as it still holds the previous folder and the new one
            // would otherwise be nested in it.
            insert.hParent = nullptr;
            const auto parent = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
            insert.hParent = parent;
            for (int j = 0; j < 3; ++j)
            {
                SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
            }
            // Comes after the children are inserted, since an item without any cannot be expanded.
            // The open tree has 5 folders and 15 children, 20 items in all.
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        }
        return window;
    }();
    return top;
}

// Only marks the window and its children as needing paint and erasing; nothing is painted until an
// update is asked for.
constexpr UINT kRepaintAll = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN;

void PainterFortyControls(benchmark::State& state)
{
    const HWND top = FortyControls();
    for (auto _ : state)
    {
        // Makes each round start with everything to be repainted. Without it, later rounds would
        // leave out the painting that the anchor measures, and the two times could not be
        // compared.
        RedrawWindow(top, nullptr, nullptr, kRepaintAll);
        // Keeps the compiler from dropping the unused picture.
        benchmark::DoNotOptimize(zt::qtview::RenderWindow(top));
    }
}
BENCHMARK(PainterFortyControls)->Unit(benchmark::kMillisecond);

void AnchorHeadlessPaintOfTheSameWindows(benchmark::State& state)
{
    const HWND top = FortyControls();
    for (auto _ : state)
    {
        // RDW_UPDATENOW has the paint messages handled before the call returns, so the whole cost
        // falls inside the timed loop.
        RedrawWindow(top, nullptr, nullptr, kRepaintAll | RDW_UPDATENOW);
    }
}
BENCHMARK(AnchorHeadlessPaintOfTheSameWindows)->Unit(benchmark::kMillisecond);

}  // namespace
