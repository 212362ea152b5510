/*
 * Chooses the language of a string block by giving each candidate a score against the user's
 * default language. Choose collects the candidates, from the caller or from the module's
 * resources, keeps the best one and then derives its code page.
 */
#include "toolbox/ResourceLanguageChooser.h"

#include "toolbox/Language.h"

namespace TavoToolbox
{

namespace
{

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param)
{
    reinterpret_cast<std::vector<LANGID>*>(param)->push_back(language);
    return TRUE;
}

}  // namespace

bool ResourceLanguageChooser::Choose(UINT blockId, HMODULE module, LANGID fallbackLanguage,
                                     UINT defaultCodePage, const std::vector<LANGID>* candidates)
{
    // Everything is reset first, so the object can be used again, and a false result leaves the
    // fallback language and default code page chosen.
    m_fallbackLanguage = fallbackLanguage;
    m_chosenLanguage = fallbackLanguage;
    m_defaultCodePage = defaultCodePage;
    m_chosenCodePage = defaultCodePage;
    m_module = module;
    m_candidates.clear();
    if (candidates != nullptr)
    {
        m_candidates = *candidates;
    }
    else if (!EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(blockId), AddLanguage,
                                     reinterpret_cast<LONG_PTR>(&m_candidates)))
    {
        return false;
    }
    if (m_candidates.empty())
    {
        return false;
    }

    const LANGID wanted = GetDefaultUserLanguage();
    // Asked once: it is the same for every candidate.
    const UINT wantedCodePage = GetAnsiCodePageOrSystemDefault(wanted);
    // The lowest score is 1, so the first candidate always replaces the fallback. Later ones must
    // score higher, so a tie goes to the earlier.
    int best = 0;
    for (const LANGID candidate : m_candidates)
    {
        const int score = Score(candidate, wanted, wantedCodePage);
        if (score > best)
        {
            best = score;
            m_chosenLanguage = candidate;
        }
    }
    m_chosenCodePage = GetAnsiCodePageForLanguage(m_chosenLanguage);
    return true;
}

int ResourceLanguageChooser::Score(LANGID candidate, LANGID wanted, UINT wantedCodePage) const
{
    if (candidate == wanted)
    {
        return 5;
    }
    // For a German (Germany) user, neutral German scores 4 and Swiss German 3. The code page keeps
    // apart variants in different scripts, such as simplified and traditional Chinese.
    if (PRIMARYLANGID(candidate) == PRIMARYLANGID(wanted) &&
        wantedCodePage == GetAnsiCodePageForLanguage(candidate))
    {
        return SUBLANGID(candidate) == 0 ? 4 : 3;
    }
    return candidate == m_fallbackLanguage ? 2 : 1;
}

}  // namespace TavoToolbox
