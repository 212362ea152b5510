#pragma once
// One program the distribution runs around its install: a row of the packages' custom-execute
// tables, its command line already formatted by Windows Installer when the list was built.
#include <string>

struct CustomExecuteInfo
{
    enum Kind
    {
        PreInstall = 0,
        PreEndDialog = 1,
        PostEndDialog = 2,
    };
    enum CheckState
    {
        NoCheckBox = 0,
        Checked = 1,
        Unchecked = 2,
    };

    std::u16string Name;
    std::u16string CommandLine;
    // The part (product code) the program came with; empty when none.
    std::u16string ProductCode;
    bool Wait = true;
    bool RunWithoutDialog = false;
    bool IgnoreErrors = false;
    bool NoUserInterface = false;
    bool KeepInLinkedLevels = false;
    bool SkipIfRebootPending = false;
    bool SkipUnlessRebootPending = false;
    std::u16string SpecialIdentifier;
    int Kind = PostEndDialog;
    // The end page may change it; a failed part's entries get Unchecked and do not run.
    int CheckBoxState = NoCheckBox;
};
