#pragma once
// Page 5: one row per configured installation folder (a caption, the folder and a Browse button);
// Next validates the folders with the distribution, which takes valid ones as the target paths of
// their directories. While a spec file is generated the typed folders are recorded instead.
#include <memory>
#include <string>
#include <vector>

#include "wizard/CNestedInstallerDialog.h"
#include "wizard/CPathEdit.h"

class CSingleDirectoryDialog : public CNestedInstallerDialog
{
public:
    // Browse buttons are 5000 + the row's index.
    static constexpr UINT FirstBrowseId = 5000;

    struct DirectoryRow
    {
        std::u16string property;
        CButton group;
        CPathEdit edit;
        CButton browse;
    };

    CSingleDirectoryDialog(int page, CTopDialog* frame);
    ~CSingleDirectoryDialog() override;

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool OnNext() override;
    void InitSpecFileHelp() override;
    BOOL OnInitDialog() override;

    const std::vector<std::unique_ptr<DirectoryRow>>& GetRows() const { return m_rows; }
    // Browse for row `row`: the folder chooser from the row's text; its choice, with a trailing
    // backslash, becomes the row's folder.
    void Browse(size_t row);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void AddRow(const std::u16string& property, const std::u16string& label, const std::u16string& folder,
                int top);
    void RefreshFromDistribution();

    std::vector<std::unique_ptr<DirectoryRow>> m_rows;
};
