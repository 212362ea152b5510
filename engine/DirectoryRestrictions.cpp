// Whether a folder may serve a directory of the distribution, and the directories' target paths.
#include <cwctype>
#include <set>

#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "msi/InstallerError.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/SystemBridge.h"
#include "toolbox/TextConversions.h"
#include "toolbox/Utilities.h"

namespace
{

// The closing backslash makes a prefix comparison end at a folder boundary: "C:\App\" is no prefix
// of "C:\Apple\", though "C:\App" is one of "C:\Apple". An empty path becomes a single backslash.
std::u16string WithBackslash(std::u16string path)
{
    if (path.empty() || path.back() != u'\\')
    {
        path += u'\\';
    }
    return path;
}

// Folds each code unit separately, so the length stays the same and prefix lengths measured before
// the call still hold.
std::u16string Upper(std::u16string text)
{
    for (WCHAR& c : text)
    {
        c = static_cast<WCHAR>(towupper(c));
    }
    return text;
}

// One of setup's own strings with %1 replaced.
std::u16string OwnString(UINT id, const std::u16string& argument)
{
    WCHAR buffer[512] = {};
    LoadStringW(GetModuleHandleW(nullptr), id, buffer, 512);
    std::u16string text(buffer);
    // Only the first %1 is replaced; a string without the mark comes back as loaded.
    const size_t mark = text.find(u"%1");
    if (mark != std::u16string::npos)
    {
        text.replace(mark, 2, argument);
    }
    return text;
}

std::u16string Field(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    return record->GetString(text, field).c_str();
}

}  // namespace

std::u16string CDistribution::GetTargetPath(const WCHAR* directory) const
{
    MsiOmegaString path;
    m_session->GetTargetPath(path, directory);
    return path.c_str();
}

void CDistribution::SetTargetPath(const WCHAR* directory, const WCHAR* path)
{
    m_session->SetTargetPath(directory, path);
}

// Runs up to three checks in order: the rules in ZTDirectoryRestriction, the exclusive paths in
// ZTPathsDir, and the 32-bit or 64-bit system folders. The first failure fills error and skips the
// rest, including the setting of the target. Null arguments are treated as empty strings. A rule
// with a bad condition does not return false but throws BadCondition.
bool CDistribution::ValidateDirectoryRestrictions(const WCHAR* directory, const WCHAR* folder,
                                                  std::u16string& error, bool setTarget)
{
    const std::u16string key(directory != nullptr ? directory : u"");
    const std::u16string candidate(folder != nullptr ? folder : u"");
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    bool valid = true;

    if (database->TableExists(u"ZTDirectoryRestriction"))
    {
        MsiSmartPtr<MsiView> rules = database->OpenView(
            u"SELECT Attributes, Parameter, Condition, Text FROM ZTDirectoryRestriction WHERE Directory_=?");
        MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
        parameters->SetString(1, key.c_str());
        rules->Execute(parameters);
        while (valid)
        {
            MsiSmartPtr<MsiRecord> rule = rules->Fetch();
            if (!rule)
            {
                break;
            }
            const std::u16string condition = Field(rule, 3);
            int result = MSICONDITION_NONE;
            // A bad condition can show up as an exception or as MSICONDITION_ERROR, and both end
            // in the same BadCondition carrying the condition text.
            try
            {
                result = m_session->EvaluateCondition(condition.c_str());
            }
            catch (const MsiInstallerError&)
            {
                throw BadCondition("Distribution", 547, condition);
            }
            if (result == MSICONDITION_ERROR)
            {
                throw BadCondition("Distribution", 547, condition);
            }
            // Only a false condition skips the rule. MSICONDITION_NONE, the result for an empty
            // condition, lets it apply.
            if (result == MSICONDITION_FALSE)
            {
                continue;
            }
            const int attributes = rule->GetInteger(1, 0);
            MsiOmegaString formatted;
            m_session->Format(formatted, Field(rule, 2).c_str());
            std::u16string path = WithBackslash(candidate);
            std::u16string parameter = WithBackslash(formatted.c_str());
            // Bit 4 turns the question round: the test is then whether the parameter lies under
            // the candidate. The swap must come before the lengths are taken.
            if ((attributes & 4) != 0)
            {
                std::swap(path, parameter);
            }
            const size_t n = parameter.size();
            const size_t m = path.size();
            const bool under = m >= n && Upper(path.substr(0, n)) == Upper(parameter);
            // Bit 2 demands the parameter folder, otherwise it is forbidden; bit 1 extends either
            // rule to subfolders. Take parameter "C:\App\" (n = 7) and path "C:\App\Bin\" (m =
            // 11), so under is true. Attributes 2 fails because n differs from m, 3 passes, 0
            // passes because 7 < 11, and 1 fails.
            const bool passes = (attributes & 2) != 0 ? under && ((attributes & 1) != 0 || n == m)
                                                      : !under || ((attributes & 1) == 0 && n < m);
            if (!passes)
            {
                // Clearing valid also ends the loop, so the user sees the Text of the first rule
                // broken.
                valid = false;
                error = Field(rule, 4);
            }
        }
    }

    if (valid)
    {
        // An MsiInstallerError in this block ends the exclusive path check alone; valid keeps its
        // value and the later steps still run.
        try
        {
            // ValueExclusive is queried only when the table has at least seven columns, since a
            // query naming an absent column would fail.
            if (database->TableExists(u"ZTPathsDir") &&
                database->OpenView(u"SELECT * FROM ZTPathsDir")->GetColumnNames()->GetFieldCount() > 6)
            {
                MsiSmartPtr<MsiView> exclusive =
                    database->OpenView(u"SELECT ValueExclusive FROM ZTPathsDir WHERE Property_= ?");
                MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
                std::set<std::u16string> visited;
                const std::u16string path = WithBackslash(candidate);
                // Follows the chain of ValueExclusive links from the directory and compares the
                // candidate with each target path on the way. A link back to the start ends it,
                // and the visited set stops a loop further on: with A to B, B to C and C to B, the
                // second insert of B fails.
                for (std::u16string current = key; visited.insert(current).second;)
                {
                    parameters->SetString(1, current.c_str());
                    exclusive->Execute(parameters);
                    MsiSmartPtr<MsiRecord> row = exclusive->Fetch();
                    const std::u16string other = row ? Field(row, 1) : std::u16string();
                    if (other.empty() || other == key)
                    {
                        break;
                    }
                    if (path == GetTargetPath(other.c_str()))
                    {
                        valid = false;
                        error = OwnString(188, candidate);
                        break;
                    }
                    current = other;
                }
            }
        }
        catch (const MsiInstallerError&)
        {
        }
    }

    if (valid && TavoToolbox::IsWow64())
    {
        const int bitness = GetZTPathsDefinitionAttributes(key.c_str());
        const WCHAR* const thirtyTwo[] = {u"CommonFilesFolder", u"ProgramFilesFolder", u"SystemFolder"};
        const WCHAR* const sixtyFour[] = {u"CommonFiles64Folder", u"ProgramFiles64Folder", u"System64Folder"};
        // Bitness 2 refuses the 32-bit system folders and 1 the 64-bit ones; another value skips
        // the check.
        if (bitness == 1 || bitness == 2)
        {
            const std::u16string path = Upper(candidate);
            for (const WCHAR* property : bitness == 2 ? thirtyTwo : sixtyFour)
            {
                std::u16string value;
                if (!GetProperty(property, value))
                {
                    break;
                }
                // Searching backwards from position 0 can match only at the start, so this tests
                // whether the path begins with the folder.
                if (path.rfind(Upper(value), 0) == 0)
                {
                    valid = false;
                    error = OwnString(bitness == 2 ? 193 : 289, candidate);
                    break;
                }
            }
        }
    }

    // The session is changed only after every check has passed. A refusal by the installer is
    // turned into false and an error text rather than passed on to the caller.
    if (valid && setTarget)
    {
        try
        {
            SetTargetPath(key.c_str(), candidate.c_str());
        }
        catch (const MsiInstallerError& failure)
        {
            valid = false;
            // A folder Windows Installer refuses outright (not a full path) leaves no error record.
            const MsiSmartPtr<MsiRecord> record = failure.GetRecord();
            if (record && record->GetHandle() != 0)
            {
                MsiOmegaString text;
                database->FormatErrorRecord(text, record);
                error = text.c_str();
            }
            else
            {
                error = TavoToolbox::Bridge::SystemErrorText(static_cast<DWORD>(failure.GetErrorCode()), 0);
                TavoToolbox::TrimRight(error);
            }
        }
    }
    return valid;
}
