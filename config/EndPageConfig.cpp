// The End page: the readme, the check box per language, the buttons and the exit texts.
#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "config/DistributionInfo.h"
#include "config/PageConfigs.h"
#include "toolbox/Language.h"
#include "winresrc.h"

namespace
{

// Turns the End page's settings into controls, a program list and exit texts. Read handles the
// readme first, then the programs, check boxes, buttons and exit texts; check boxes and buttons
// share the form "text;rectangle;action", which ReadControlSpec takes apart up to the action and
// ReadAction finishes. Both the EndExecute entry and the launch actions feed m_endExecutes, so the
// order of steps in Read decides the order of the programs. The getters hand out what Read stored.
// RECT order is left, top, right, bottom, so the readme is 370 wide and 57 high by default.
constexpr RECT ReadmeRect{7, 43, 377, 100};
constexpr RECT ButtonRect{31, 198, 103, 216};
// setup's own strings.
constexpr UINT InstallationFailedString = 269;
constexpr UINT InstallationCancelledString = 270;

// Tells a rectangle from a word such as "static" or "LaunchURL,". A leading minus sign does not
// count, so a list starting with a negative number is not taken as a rectangle.
bool StartsWithDigit(const std::u16string& text)
{
    return !text.empty() && text[0] >= u'0' && text[0] <= u'9';
}

// Blanks, then one ";".
std::u16string AfterSeparator(const std::u16string& text)
{
    size_t at = text.find_first_not_of(u" \t");
    if (at == std::u16string::npos)
    {
        return {};
    }
    if (text[at] == u';')
    {
        ++at;
    }
    return text.substr(at);
}

}  // namespace

// Text comes from a resource string when the value parses as a number, otherwise from a file under
// the root folder. For "110;7,43,377,100;static" the text is string 110, the four numbers become
// the rectangle and afterRect receives "static". The rectangle may be left out: "110;static" keeps
// defaultRect and still yields "static".
bool CConfigInfo::EndDialogInfo::ReadControlSpec(const std::u16string& value, CtrlInfo& control,
                                                 const RECT& defaultRect, std::u16string* afterRect)
{
    const size_t semicolon = value.find(u';');
    const std::u16string first = value.substr(0, semicolon);
    int number = 0;
    if (ParseResourceNumber(value.c_str(), number))
    {
        std::u16string text;
        LoadStringResource(GetResourceModule(), static_cast<UINT>(number), text);
        control.SetText(text);
    }
    else
    {
        const std::u16string file = TrimWhiteSpace(first);
        // The two parts are joined as they are, so the root folder's text has to bring its own
        // trailing separator.
        control.LoadTextFromFile(m_owner->GetHost(), m_owner->GetRootFolder().GetString() + file);
    }
    std::u16string rest = semicolon == std::u16string::npos ? std::u16string() : value.substr(semicolon + 1);
    // When only blanks are left the search gives npos, and erase then empties the string.
    rest.erase(0, rest.find_first_not_of(u" \t"));
    if (StartsWithDigit(rest))
    {
        int numbers[4] = {0, 0, 0, 0};
        std::u16string after;
        ParseNumberList(rest.c_str(), numbers, &after);
        control.SetRect(RECT{numbers[0], numbers[1], numbers[2], numbers[3]});
        rest = AfterSeparator(after);
    }
    else
    {
        control.SetDefaultRect(defaultRect);
    }
    if (afterRect != nullptr)
    {
        *afterRect = rest;
    }
    // Set before the callers run ReadAction, which can still turn the control invalid.
    control.SetValid(true);
    return true;
}

// No action is acceptable and returns true. The prefixes are matched with case and including the
// comma, and everything behind the comma is the target, so "LaunchExe,a.exe" runs "a.exe". Any
// other text marks the button invalid and returns false.
bool CConfigInfo::EndDialogInfo::ReadAction(const std::u16string& rest, ButtonInfo& button)
{
    if (rest.empty())
    {
        return true;
    }
    static constexpr std::pair<const char16_t*, ButtonInfo::ActionKind> actions[] = {
        {u"LaunchURL,", ButtonInfo::OpenAddress}, {u"LaunchExe,", ButtonInfo::RunProgram}};
    for (const auto& [prefix, kind] : actions)
    {
        const std::u16string_view word(prefix);
        if (rest.compare(0, word.size(), word) == 0)
        {
            const std::u16string target = rest.substr(word.size());
            button.SetAction(kind, target);
            if (kind == ButtonInfo::RunProgram)
            {
                // Goes to the front, so launch targets precede the EndExecute names, and the one
                // read last comes first.
                m_endExecutes.push_front(target);
            }
            return true;
        }
    }
    button.SetValid(false);
    return false;
}

void CConfigInfo::EndDialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    DialogInfo::Read(errors);
    if (!m_bShow)
    {
        return;
    }
    const WCHAR* section = u"EndDialog";

    std::u16string readme;
    if (m_owner->ReadString(section, u"Readme", readme))
    {
        const size_t lastSemicolon = readme.rfind(u';');
        // Only a last field of exactly "RTF" counts. The control's class has to be settled here,
        // before ReadControlSpec loads the text into it.
        const bool rtf = lastSemicolon != std::u16string::npos && readme.substr(lastSemicolon + 1) == u"RTF";
        m_readme = rtf ? std::make_unique<RTFTextCtrlInfo>() : std::make_unique<TextCtrlInfo>();
        std::u16string rest;
        ReadControlSpec(readme, *m_readme, ReadmeRect, &rest);
        const size_t end = rest.find(u';');
        // Only the field up to the next semicolon is compared, so "static;RTF" matches too.
        if (_wcsicmp(TrimWhiteSpace(rest.substr(0, end)).c_str(), u"static") == 0)
        {
            m_readme->SetStyles(ES_MULTILINE | ES_READONLY, WS_BORDER | WS_VSCROLL);
        }
        else
        {
            m_readme->SetStyles(WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 0);
        }
    }
    else
    {
        // Without a Readme entry the page still gets a valid control, so m_readme is set whenever
        // the page is shown.
        m_readme = std::make_unique<TextCtrlInfo>();
        m_readme->SetRect(ReadmeRect);
        m_readme->SetValid(true);
    }

    std::u16string executes;
    m_owner->ReadString(section, u"EndExecute", executes);
    std::vector<std::u16string> names;
    SplitText(executes, u',', names);
    m_endExecutes.insert(m_endExecutes.end(), names.begin(), names.end());

    SectionMap endSection;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
    m_owner->ReadSection(section, endSection, false, &keys, &values);
    const std::u16string checkboxPrefix = u"CheckboxText";
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (keys[i].compare(0, checkboxPrefix.size(), checkboxPrefix) != 0)
        {
            continue;
        }
        // The key's tail is the language in decimal: "CheckboxText1033" gives 1033. A bare
        // "CheckboxText" gives 0 and is filed under the distribution's first language.
        auto language = static_cast<LANGID>(_wtoi(keys[i].c_str() + checkboxPrefix.size()));
        if (language == 0 && m_owner->GetDistributionInfo() != nullptr)
        {
            language = m_owner->GetDistributionInfo()->GetLanguage(0);
        }
        auto checkbox = std::make_unique<CheckboxInfo>();
        std::u16string rest;
        ReadControlSpec(values[i], *checkbox, RECT{0, 0, 0, 0}, &rest);
        ReadAction(rest, *checkbox);
        int state = 0;
        // The control keeps its own initial state unless the key exists. State and property are
        // shared by the check boxes of all languages.
        if (m_owner->HasKey(section, u"CheckboxDefaultState"))
        {
            m_owner->ReadInt(section, u"CheckboxDefaultState", state, 0);
            checkbox->SetDefaultState(state != 0);
        }
        std::u16string property;
        m_owner->ReadString(section, u"CheckboxStateProp", property);
        checkbox->SetStateProperty(property);
        // A later key for the same language replaces the earlier check box.
        m_checkboxes[language] = std::move(checkbox);
    }

    SectionMap buttonSection;
    std::vector<std::u16string> buttonValues;
    keys.clear();
    m_owner->ReadSection(u"EndDialogButtons", buttonSection, false, &keys, &buttonValues);
    for (const std::u16string& value : buttonValues)
    {
        auto button = std::make_unique<ButtonInfo>();
        std::u16string rest;
        ReadControlSpec(value, *button, ButtonRect, &rest);
        // A button with an unknown action is dropped here, whereas a check box in the same case
        // stays in the map, marked invalid.
        if (ReadAction(rest, *button))
        {
            m_buttons.push_back(std::move(button));
        }
    }

    const HMODULE setupModule = m_owner->GetHost().GetCurrentResourceModule();
    // Each tuple carries a pointer to the member, so the loop writes straight into m_errorExit and
    // m_userExit. Setup's own string is used only when the entry cannot be read.
    for (auto [key, text, fallback] : {std::tuple{u"ErrorExit", &m_errorExit, InstallationFailedString},
                                       std::tuple{u"UserExit", &m_userExit, InstallationCancelledString}})
    {
        if (!m_owner->ReadString(section, key, *text, nullptr, GetResourceModule()))
        {
            LoadStringResource(setupModule, fallback, *text);
        }
    }
}

// The pointer stays owned by m_buttons and must not be deleted by the caller. On false, button is
// left untouched.
bool CConfigInfo::EndDialogInfo::GetButton(size_t index, ButtonInfo*& button) const
{
    if (index >= m_buttons.size())
    {
        return false;
    }
    button = m_buttons[index].get();
    return true;
}

bool CConfigInfo::EndDialogInfo::GetEndExecute(size_t index, std::u16string& name) const
{
    if (index >= m_endExecutes.size())
    {
        return false;
    }
    name = *std::next(m_endExecutes.begin(), static_cast<std::ptrdiff_t>(index));
    return true;
}

// Prefers the selected language and falls back to the distribution's first one, the same language
// under which Read files a bare "CheckboxText". The check box remains owned by the map.
bool CConfigInfo::EndDialogInfo::GetCheckbox(CheckboxInfo*& checkbox) const
{
    if (m_checkboxes.empty())
    {
        return false;
    }
    const DistributionInfo* distribution = m_owner != nullptr ? m_owner->GetDistributionInfo() : nullptr;
    const LANGID ui = distribution != nullptr ? distribution->GetSelectedLanguage() : 0;
    const LANGID fallback = distribution != nullptr ? distribution->GetLanguage(0) : 0;
    checkbox = FindLanguageEntry(ui, m_checkboxes, fallback).get();
    return true;
}

// Changes every language's check box, so the state holds whichever one GetCheckbox picks. It
// replaces the state taken from CheckboxDefaultState, so it has to be called after Read.
void CConfigInfo::EndDialogInfo::SetCheckboxDefaultState(bool state)
{
    for (auto& [language, checkbox] : m_checkboxes)
    {
        checkbox->SetDefaultState(state);
    }
}
