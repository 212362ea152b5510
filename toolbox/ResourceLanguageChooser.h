#pragma once
// Picks, among the languages in which a module holds a string block, the one that fits the user
// best.
#include <vector>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class ResourceLanguageChooser
{
public:
    // Lists the block's languages in the module unless `candidates` is given; false when the
    // listing fails or there is no candidate. Otherwise the best candidate is chosen.
    bool Choose(UINT blockId, HMODULE module, LANGID fallbackLanguage, UINT defaultCodePage,
                const std::vector<LANGID>* candidates = nullptr);

    LANGID GetChosenLanguage() const { return m_chosenLanguage; }
    UINT GetChosenCodePage() const { return m_chosenCodePage; }
    const std::vector<LANGID>& GetCandidates() const { return m_candidates; }

private:
    int Score(LANGID candidate, LANGID wanted, UINT wantedCodePage) const;

    std::vector<LANGID> m_candidates;
    LANGID m_chosenLanguage = 0;
    LANGID m_fallbackLanguage = 0;
    UINT m_chosenCodePage = 0;
    UINT m_defaultCodePage = 0;
    HMODULE m_module = nullptr;
};

}  // namespace TavoToolbox
