/*
 * Works out a tree view's connecting lines by asking the control itself, with messages, about its
 * items. It walks the rows from the first visible one down to the bottom of the client area, and
 * for each adds a stub towards the label, the half lines up and down to its neighbours, and the
 * lines of ancestors that pass through. Nothing is drawn or kept between calls; the caller gets a
 * plain list of lines.
 */
#include "qtview/paint/TreeLines.h"

#include <cstring>

#include "commctrl.h"

namespace zt::qtview
{

namespace
{

HTREEITEM Next(HWND tree, HTREEITEM item, UINT relation)
{
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

bool RowOf(HWND tree, HTREEITEM item, RECT& row)
{
    std::memcpy(&row, &item, sizeof item);  // the item goes in the rectangle
    // FALSE asks for the whole row instead of just the label. A zero answer means the item has no
    // visible row, which ends the caller's walk.
    return SendMessageW(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row)) != 0;
}

}  // namespace

std::vector<QLine> TreeLines(HWND tree)
{
    std::vector<QLine> lines;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(tree, GWL_STYLE));
    if (!(style & TVS_HASLINES))
    {
        return lines;
    }
    const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
    const int root = (style & TVS_LINESATROOT) ? 1 : 0;
    RECT client{};
    GetClientRect(tree, &client);
    // The column of an item at `depth`: where its button's centre is.
    auto column = [&](int depth) { return (depth + root) * indent - indent / 2 - 1; };
    for (HTREEITEM item = Next(tree, nullptr, TVGN_FIRSTVISIBLE); item;
         item = Next(tree, item, TVGN_NEXTVISIBLE))
    {
        RECT row{};
        // The next visible item may lie below the window, so the first row starting past the
        // client area ends the walk. A row that is cut off still gets its lines.
        if (!RowOf(tree, item, row) || row.top >= client.bottom)
        {
            break;
        }
        std::vector<HTREEITEM> ancestors;
        for (HTREEITEM up = Next(tree, item, TVGN_PARENT); up; up = Next(tree, up, TVGN_PARENT))
        {
            ancestors.push_back(up);
        }
        const int depth = static_cast<int>(ancestors.size());
        if (depth + root == 0)
        {
            continue;  // roots without root lines have no column
        }
        // With an indent of 19 and root lines, depth 1 gives 2 * 19 - 9 - 1 = 28, and its stub
        // runs on to 37, just before the next column.
        const int x = column(depth);
        const int middle = (row.top + row.bottom) / 2;
        // Lines stop at the button's box, which the tree draws itself.
        const bool button = (style & TVS_HASBUTTONS) && Next(tree, item, TVGN_CHILD);
        const int gap = button ? 5 : 0;
        lines.emplace_back(x + gap, middle, (depth + root) * indent - 1, middle);
        // The upper half needs something to join, a parent or an earlier sibling, so the very
        // first root has none.
        if (depth > 0 || Next(tree, item, TVGN_PREVIOUS))
        {
            lines.emplace_back(x, row.top, x, middle - gap);
        }
        // Without a later sibling the line ends at the middle, which forms the corner at the last
        // child.
        if (Next(tree, item, TVGN_NEXT))
        {
            lines.emplace_back(x, middle + gap, x, row.bottom - 1);
        }
        // Ancestors with later siblings continue their line through this row.
        for (int level = 0; level < depth; ++level)
        {
            const HTREEITEM ancestor = ancestors[static_cast<size_t>(level)];
            // The list starts with the nearest parent: for an item at depth 3, level 0 is at depth
            // 2 and level 2 is the root at depth 0.
            const int ancestorDepth = depth - 1 - level;
            if (ancestorDepth + root > 0 && Next(tree, ancestor, TVGN_NEXT))
            {
                lines.emplace_back(column(ancestorDepth), row.top, column(ancestorDepth), row.bottom - 1);
            }
        }
    }
    return lines;
}

}  // namespace zt::qtview
