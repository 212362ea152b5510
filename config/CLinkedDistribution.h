#pragma once
// One linked distribution: another installer of this kind that the running one starts once its
// own parts are done. The configuration fills what it reads; the feature menu sets whether and at
// which level it runs.
#include <cstdint>
#include <string>

#include "toolbox/WinApi.h"

class CLinkedDistribution
{
public:
    CLinkedDistribution() = default;

    std::u16string m_title;
    std::u16string m_guid;
    std::u16string m_diskPrompt;
    std::u16string m_diskPromptTitle;
    std::u16string m_leftButtonText;
    std::u16string m_rightButtonText;
    std::u16string m_idFile;
    uint64_t m_versionMin = 0;
    uint64_t m_versionMax = 0;
    std::u16string m_path;
    bool m_explicitPath = false;
    std::u16string m_specFile;

    bool m_run = true;
    int m_installLevel = 10;
    bool m_installLevelGiven = false;
};
