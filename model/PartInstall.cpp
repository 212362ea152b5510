/*
 * Installs one part and copies its files to the product cache. Install first checks the part's
 * files on disk, then either hands one composed command line to Windows Installer or runs the
 * steps in m_outsideCommands one after the other. ReadOutsideCommands has to fill that list
 * beforehand, from the feature states and the session's tables. InstallMsiPart merges feature
 * lists, folders, properties and transforms into the command line and keeps a masked copy of the
 * properties for the log. CacheInstallers works separately and accepts only relative paths that
 * stay below the cache folder.
 */
#include "model/PartInstall.h"

#include <cwchar>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "config/DistributionInfo.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/CZtDependencyRow.h"
#include "model/DistributionErrorBox.h"
#include "model/DistributionFeatures.h"
#include "model/FeatureHost.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "sysinfo/ZTProductCacheInfo.h"
#include "sysinfo/ZTSystemInfo.h"
#include "toolbox/FileOperations.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/TextConversions.h"
#include "toolbox/Utilities.h"

// Wraps a value for the Windows Installer command line, where a quote inside a quoted value is
// written twice: a"b becomes "a""b". An empty value gives a pair of quotes.
std::u16string QuoteInstallValue(const std::u16string& value)
{
    std::u16string out = u"\"";
    for (char16_t c : value)
    {
        out.push_back(c);
        if (c == u'"')
        {
            out.push_back(u'"');
        }
    }
    out.push_back(u'"');
    return out;
}

namespace
{

// Changes ASCII letters only and keeps the length, so a position found in the lowered copy is also
// valid in the original text.
std::u16string Lower(std::u16string text)
{
    for (char16_t& c : text)
    {
        if (c >= u'A' && c <= u'Z')
        {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

bool EndsWith(const std::u16string& text, const char16_t* tail)
{
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    const std::u16string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

// Joins folder and command with exactly one backslash between them and quotes the program part.
// Folder D:\my p with setup.exe /q gives "D:\my p\setup.exe" /q. The extension is searched in a
// lowered copy, but the result keeps the command's own letter case.
std::u16string OutsideProgramCommandLine(const std::u16string& folder, const std::u16string& command)
{
    const std::u16string prefix = folder + (command.empty() || command[0] != u'\\' ? u"\\" : u"");
    const std::u16string lower = Lower(command);
    // The whole command is the program: quoted, so a folder with blanks cannot start another one.
    for (const char16_t* extension : {u".exe", u".cmd", u".bat"})
    {
        if (EndsWith(lower, extension))
        {
            return u"\"" + prefix + command + u"\"";
        }
    }
    for (const char16_t* extension : {u".exe ", u".cmd ", u".bat "})
    {
        // The blank in the pattern marks the end of the program name. For setup.exe /q, p is 5 and
        // p + 4 is 9, just past the extension, so the closing quote falls before the blank and the
        // arguments stay outside.
        const size_t p = lower.find(extension);
        if (p != std::u16string::npos)
        {
            return u"\"" + prefix + command.substr(0, p + 4) + u"\"" + command.substr(p + 4);
        }
    }
    return prefix + command;
}

void AppendTransform(std::u16string& list, std::u16string transform, const std::u16string& root)
{
    if (!transform.empty() && transform[0] == u'\\')
    {
        transform.erase(0, 1);
    }
    if (!IsAbsolutePath(transform.c_str()))
    {
        transform = root + transform;
    }
    if (!list.empty())
    {
        list += u";";
    }
    list += transform;
}

// Tells whether a path, appended to a folder, stays below it. Empty paths, leading separators and
// any colon (drive or stream) are refused. So is every component that amounts to "..", even in
// a\..\b, which would end up inside; no attempt is made to resolve the path.
bool IsContainedRelativePath(const std::u16string& path)
{
    if (path.empty() || path[0] == u'\\' || path[0] == u'/' || path.find(u':') != std::u16string::npos)
    {
        return false;
    }
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string::npos)
        {
            end = path.size();
        }
        // Windows drops trailing dots and blanks of a component, so ".. " climbs too.
        std::u16string component = path.substr(start, end - start);
        // Trimming stops at "." and "..", which are real components. Three dots lose one and are
        // then refused as "..", while "docs." is simply treated as "docs".
        while (!component.empty() && (component.back() == u' ' || component.back() == u'.') &&
               component != u"." && component != u"..")
        {
            component.pop_back();
        }
        if (component == u"..")
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Splits at semicolons and drops empty pieces, so A;;B; gives A and B. Names are not trimmed: a
// blank next to a semicolon stays part of the name.
std::set<std::u16string> SplitPropertyNames(const std::u16string& list)
{
    std::set<std::u16string> names;
    size_t start = 0;
    while (start <= list.size())
    {
        size_t end = list.find(u';', start);
        if (end == std::u16string::npos)
        {
            end = list.size();
        }
        if (end > start)
        {
            names.insert(list.substr(start, end - start));
        }
        // After the last piece end equals the size, so start moves one past it and the loop ends.
        start = end + 1;
    }
    return names;
}

namespace
{

CConfigHost& HostOf(const CConfigInfo::PartInfo& info)
{
    return info.GetOwner()->GetHost();
}

std::u16string TimeText()
{
    return TavoToolbox::GetTimeString();
}

// Without distribution information the title is empty; the next two helpers likewise fall back to
// language 0 and an empty transform list.
std::u16string DistributionTitle(const CConfigInfo::PartInfo& info)
{
    CConfigInfo::DistributionInfo* distribution = info.GetOwner()->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetTitle() : std::u16string();
}

LANGID DistributionLanguage(const CConfigInfo::PartInfo& info)
{
    CConfigInfo::DistributionInfo* distribution = info.GetOwner()->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetSelectedLanguage() : 0;
}

std::u16string DistributionTransforms(const CConfigInfo::PartInfo& info)
{
    CConfigInfo::DistributionInfo* distribution = info.GetOwner()->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetStandardLanguageTransforms() : std::u16string();
}

// The names whose values the log must not show: the command line's "prop" pairs and what the
// package lists in MsiHiddenProperties.
std::set<std::u16string> HiddenPropertyNames(CConfigHost& host, const std::u16string& package)
{
    std::set<std::u16string> names;
    for (const auto& [name, value] : host.GetCmdLine().m_properties)
    {
        names.insert(name);
    }
    try
    {
        MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(package.c_str());
        MsiOmegaString hidden;
        database->GetProperty(hidden, u"MsiHiddenProperties");
        for (const std::u16string& name : SplitPropertyNames(hidden.c_str()))
        {
            names.insert(name);
        }
    }
    catch (...)
    {
        // A package that cannot be opened fails its install; the given names are hidden still.
    }
    return names;
}

// The first name opens the list, as in ADDLOCAL="A, and later ones add a comma and the name. The
// closing quote is left to InstallMsiPart, which adds it once all features have been visited.
void AppendFeature(std::u16string& list, const WCHAR* property, const std::u16string& name)
{
    if (list.empty())
    {
        list = std::u16string(property) + u"=\"" + name;
    }
    else
    {
        list += u"," + name;
    }
}

std::u16string Decimal(long long value)
{
    // Digits and the minus sign are ASCII, so each char can be widened to a char16_t as it is.
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

// The missing files are logged in every case; the warning box appears only if the host allows
// modal boxes, since it would hold up a run with nobody to answer it.
void ReportMissingFiles(CConfigHost& host, const std::u16string& title, const std::u16string& missing)
{
    std::u16string format;
    TavoToolbox::TavoOutput::GetOutputData()->LoadToolboxString(11501, format);
    std::u16string text;
    TavoToolbox::FormatMessageString(text, format.c_str(), missing.c_str());
    host.Log(2, 0) << text << ArdoLogOStream::flush;
    if (AllowsModalBoxes(host))
    {
        MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
    }
}

// Nothing is started unless the part's files are on disk; otherwise the result is 2, the Windows
// code ERROR_FILE_NOT_FOUND. ranProgram is cleared first and can become true only on the
// outside-installer path.
int CPart::Install(PartHost& distribution, bool& ranProgram)
{
    ranProgram = false;
    std::u16string missing;
    if (!m_partInfo->VerifyOnDisk(missing))
    {
        ReportMissingFiles(HostOf(*m_partInfo), DistributionTitle(*m_partInfo), missing);
        return 2;
    }
    return m_isOutsideInstaller ? InstallOutsidePart(ranProgram) : InstallMsiPart(distribution);
}

// Fills in the properties that the installer passes to every Windows Installer part.
// InstallMsiPart hands in m_propertyMap itself, so the values added here remain in the part
// afterwards.
void CPart::AddDefaultProperties(NameValueMap& properties)
{
    CConfigHost& host = HostOf(*m_partInfo);
    // emplace leaves an existing entry alone, so a property set earlier for the part wins over the
    // default: a REBOOT already in the map is not replaced by Suppress.
    auto add = [&](const std::u16string& name, const std::u16string& value)
    { properties.emplace(name, value); };
    add(u"REBOOT", u"Suppress");
    add(u"ZTTAVOLAUNCHED", u"1");
    add(u"PROMPTROLLBACKCOST", u"D");
    add(u"REINSTALLMODE", u"vemus");
    add(u"ZTTAVODISTTITLE", DistributionTitle(*m_partInfo));
    add(u"ZTTAVOLANGID", Decimal(DistributionLanguage(*m_partInfo)));
    std::u16string root = m_partInfo->GetOwner()->GetRootFolder().GetString();
    if (root.empty() || root.back() != u'\\')
    {
        root += u"\\";
    }
    add(u"ZTTAVODISTROOT", root);
    for (const char16_t* name : {u"ZTRVKBUILTDIST", u"ZTOEMBUILTDIST"})
    {
        std::u16string value;
        if (m_distribution->GetProperty(name, value) && !value.empty())
        {
            add(name, value);
        }
    }
    if (m_distribution->IsRefreshAgentRequested())
    {
        add(u"REFRESHAGENTREQUESTED", u"1");
    }
    add(u"ZTTAVOINSTALLERVERSIONNUMERIC", m_distribution->GetInstallerVersionNumber());
    std::u16string certificate;
    // The property's name comes from the certificate information and its value from the user's
    // answer. Without an answer the information is not even asked for.
    if (!m_distribution->GetCertificateAnswer().empty() && m_distribution->GetCertificateInfo(1, certificate))
    {
        add(certificate, m_distribution->GetCertificateAnswer());
    }
    if (host.GetCmdLine().m_bValidateDirTable)
    {
        add(u"ZTPATHSVALIDATEDIRTABLE", u"1");
    }
}

// Extends the given list with the part's transform for the selected language and then the
// distribution's own. The order matters, because Windows Installer applies transforms from left to
// right and a later one can change what an earlier one set.
std::u16string CPart::GetTransformsProperty(const std::u16string& start) const
{
    std::u16string list = start;
    const std::u16string root = m_distribution->GetCurrentRootPath();
    std::u16string transform;
    if (m_partInfo->GetLanguageTransform(DistributionLanguage(*m_partInfo), transform) && !transform.empty())
    {
        AppendTransform(list, transform, root);
    }
    const std::u16string own = DistributionTransforms(*m_partInfo);
    if (!own.empty())
    {
        AppendTransform(list, own, root);
    }
    return list;
}

// Builds the whole command line before anything runs, then makes one blocking call to Windows
// Installer and returns its code. Without a feature tree the feature lists stay empty, but
// folders, properties and transforms are still passed.
int CPart::InstallMsiPart(PartHost& distribution)
{
    CConfigHost& host = HostOf(*m_partInfo);
    CFeatureTree* tree = distribution.GetFeatures().GetFeatureTree();
    const bool reinstall = host.GetCmdLine().m_bReinstall;
    const bool minorUpgrade = m_upgradeInfo != nullptr && m_upgradeInfo->GetUpgradeMode() == 3;

    std::u16string addLocal, addSource, advertise, remove, reinstallList;
    for (CFeature* feature = tree != nullptr ? tree->GetRoot() : nullptr; feature != nullptr;
         feature = feature->GetNextInTree())
    {
        // Fake features (linked distributions, outside installers, placeholders) are not in the
        // package: Windows Installer fails a feature list that names one.
        if (feature->GetPart() != this || feature->GetType() != CFeature::PartFeature)
        {
            continue;
        }
        switch (feature->GetActionState())
        {
            case INSTALLSTATE_ADVERTISED:
                AppendFeature(advertise, u"ADVERTISE", feature->GetPackageName());
                break;
            case INSTALLSTATE_ABSENT:
                AppendFeature(remove, u"REMOVE", feature->GetPackageName());
                break;
            case INSTALLSTATE_LOCAL:
                // ADDLOCAL does not repair a feature that is already local, so such a feature goes
                // to REINSTALL in a reinstall run or a minor upgrade. The reinstall test looks at
                // the current state, the upgrade test at the installed state. With action 3,
                // current state 3 and reinstall on, the feature is listed under REINSTALL; with
                // current state 2 and no minor upgrade, under ADDLOCAL.
                if ((feature->GetCurrentState() >= INSTALLSTATE_LOCAL && reinstall) ||
                    (feature->GetInstalledState() >= INSTALLSTATE_LOCAL && minorUpgrade))
                {
                    AppendFeature(reinstallList, u"REINSTALL", feature->GetPackageName());
                }
                else
                {
                    AppendFeature(addLocal, u"ADDLOCAL", feature->GetPackageName());
                }
                break;
            case INSTALLSTATE_SOURCE:
                AppendFeature(addSource, u"ADDSOURCE", feature->GetPackageName());
                break;
            default:
                break;
        }
    }
    for (std::u16string* list : {&addLocal, &addSource, &advertise, &remove, &reinstallList})
    {
        // Closes the quote opened by AppendFeature. An empty list must stay empty, or a lone quote
        // would upset the rest of the command line.
        if (!list->empty())
        {
            list->push_back(u'"');
        }
    }

    std::u16string directories;
    for (const auto& [name, value] : m_directoryMap)
    {
        // A quote in a folder would end the value and let the rest of it set properties.
        directories += name + u"=" + QuoteInstallValue(value) + u" ";
    }

    const std::u16string package = GetPackagePath();
    // The defaults must be in the map before the loop below turns it into text.
    AddDefaultProperties(m_propertyMap);
    const std::set<std::u16string> hidden = HiddenPropertyNames(host, package);
    std::u16string properties;
    std::u16string loggedProperties;
    std::u16string transforms;
    for (const auto& [name, value] : m_propertyMap)
    {
        // TRANSFORMS is held back because the language transforms still have to be joined to it;
        // it is then written once, with the complete list.
        if (name == u"TRANSFORMS")
        {
            transforms = value;
            continue;
        }
        // Two texts are built side by side: the real one for Windows Installer and one for the log
        // in which hidden names show asterisks. commandLine contains the real values, so only
        // loggedProperties may be written to the log.
        properties += name + u"=" + QuoteInstallValue(value) + u" ";
        loggedProperties +=
            name + u"=" + (hidden.count(name) != 0 ? u"\"*****\"" : QuoteInstallValue(value)) + u" ";
    }
    transforms = GetTransformsProperty(transforms);
    if (!transforms.empty())
    {
        properties += u"TRANSFORMS=" + QuoteInstallValue(transforms) + u" ";
        loggedProperties += u"TRANSFORMS=" + QuoteInstallValue(transforms) + u" ";
    }
    // The minor upgrade's mode goes at the very end, after the property list, which carries a
    // REINSTALLMODE of its own: vemus unless the part has set another.
    const std::u16string tail = minorUpgrade ? u"REINSTALLMODE=vomus" : u"";
    const std::u16string commandLine = addLocal + u" " + addSource + u" " + advertise + u" " + remove + u" " +
                                       reinstallList + u" " + directories + properties + tail;

    host.Log(16, 0) << u"--- Installing Part " << m_productName << u" ---\n"
                    << TimeText() << ArdoLogOStream::flush;
    const struct
    {
        const char16_t* label;
        const std::u16string& text;
    } details[] = {{u"ADDLOCAL: ", addLocal},       {u"ADDSOURCE: ", addSource},
                   {u"ADVERTISE: ", advertise},     {u"REMOVE: ", remove},
                   {u"REINSTALL: ", reinstallList}, {u"REINSTALLMODE: ", tail},
                   {u"Directories: ", directories}, {u"Properties: ", loggedProperties}};
    for (const auto& detail : details)
    {
        host.Log(4112, 100) << detail.label << detail.text << ArdoLogOStream::flush;
    }

    UpdateVolumeCache(DistributionTitle(*m_partInfo).c_str());
    // The call returns only when the installation has ended. Its code is passed on unchanged, so
    // callers also see success codes such as 3010, which asks for a restart.
    const UINT result = MsiInstallProductW(package.c_str(), commandLine.c_str());

    host.Log(16, 0) << u"Part returned " << static_cast<long long>(result) << u"\n--- Finished Running Part "
                    << m_productName << u" ---\n"
                    << TimeText() << ArdoLogOStream::flush;
    const std::u16string& configured = m_partInfo->GetDatabasePath();
    // The detailed log wants the bare file name. Cutting at a backslash or colon turns both
    // D:\a\x.msi and D:x.msi into x.msi; a name without either is taken whole.
    const size_t cut = configured.find_last_of(u"\\:");
    const std::u16string fileName = cut == std::u16string::npos ? configured : configured.substr(cut + 1);
    if (tree != nullptr)
    {
        tree->GetHost().SetDetailedLogMSIItem(fileName.c_str(), Decimal(result).c_str());
    }
    m_lastInstallResult = static_cast<int>(result);
    return m_lastInstallResult;
}

// Runs the collected steps in list order and carries on after a step that fails. The result is
// that of the last step that set one: skipped steps and programs whose exit code is ignored leave
// the earlier value, and with no steps that set it the result is 0.
int CPart::InstallOutsidePart(bool& ranProgram)
{
    CConfigHost& host = HostOf(*m_partInfo);
    const std::u16string package = GetPackagePath();
    const size_t cut = package.rfind(u'\\');
    const std::u16string folder = cut == std::u16string::npos ? std::u16string() : package.substr(0, cut);

    host.Log(16, 0) << u"--- Installing 3rd Party Part " << m_productName << u" ---\n"
                    << TimeText() << ArdoLogOStream::flush;
    int result = 0;
    for (const OutsideInstallCommand& command : m_outsideCommands)
    {
        if (!command.IsMsi)
        {
            ranProgram = true;
        }
        // A feature can change to a state for which its row has no command. The step is then
        // logged and passed over without touching the result.
        if (command.Command.empty())
        {
            std::u16string state;
            WriteInstallStateName(state, command.State);
            host.Log(16, 70) << u"No command line provided for state " << state << u".  Skipping "
                             << command.Title << u"." << ArdoLogOStream::flush;
            continue;
        }
        if (command.IsMsi)
        {
            // folder has no trailing backslash, so one is added unless MsiPath brings its own:
            // both x.msi and \x.msi end up as folder\x.msi.
            const std::u16string msi =
                folder + (!command.MsiPath.empty() && command.MsiPath[0] == u'\\' ? u"" : u"\\") +
                command.MsiPath;
            std::u16string line = command.Command;
            if (line.find(u"REBOOT") == std::u16string::npos)
            {
                line += u" REBOOT=ReallySupress";
            }
            host.Log(16, 70) << u"Launching 3rd Party MSI for " << m_productName << u"\nPath: " << msi
                             << u"\nCommand: " << line << ArdoLogOStream::flush;
            result = static_cast<int>(MsiInstallProductW(msi.c_str(), line.c_str()));
            host.Log(16, 70) << u"Part returned " << static_cast<long long>(result) << ArdoLogOStream::flush;
            continue;
        }
        std::u16string line = OutsideProgramCommandLine(folder, command.Command);
        host.Log(16, 70) << u"Launching 3rd Party Install Executable for " << m_productName << u"\nCommand: "
                         << line << ArdoLogOStream::flush;
        PartHost::ProgressDisplay* display = m_distribution->GetProgressDisplay();
        // The two display texts are updated only when a display exists and the run is not silent;
        // the program itself is started either way.
        if (display != nullptr && host.GetCmdLine().m_nUILevel != eUILevelSilent)
        {
            WCHAR format[512] = {};
            LoadStringW(host.GetProgramModule(), 125, format, 512);
            TavoToolbox::FormatMessageString(display->PartLine, format, m_productName.c_str(),
                                             Decimal(m_distribution->GetCurrentPartNumber()).c_str(),
                                             Decimal(m_distribution->GetInstallPartCount()).c_str());
            if (m_distribution->IsOEMBuiltDist())
            {
                display->ActionText.clear();
            }
            else
            {
                LoadStringW(host.GetProgramModule(), 327, format, 512);
                TavoToolbox::FormatMessageString(display->ActionText, format, m_productName.c_str());
            }
            if (display->Window != nullptr)
            {
                // RDW_UPDATENOW paints at once. This thread blocks in the wait below and handles
                // no messages until the program ends, so a merely invalidated window would keep
                // showing the previous part.
                RedrawWindow(display->Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            }
        }
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // With no application name given, Windows takes the program from the start of the line,
        // which is why OutsideProgramCommandLine quotes it. CreateProcessW may write to the
        // command line, so it gets the string's own modifiable buffer.
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process))
        {
            // The exit code is meaningful only after the process has ended; before that Windows
            // reports STILL_ACTIVE (259). The wait covers the started process alone, not programs
            // it launches and leaves running.
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD exitCode = 0;
            GetExitCodeProcess(process.hProcess, &exitCode);
            host.Log(16, 0) << u"EXE returned " << static_cast<long long>(exitCode) << ArdoLogOStream::flush;
            if (!command.IgnoreExitCode)
            {
                result = static_cast<int>(exitCode);
            }
            // Both handles belong to the caller after a successful start and must be closed; the
            // thread handle is not otherwise used.
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        else
        {
            // The error code is read before logging, as later calls could overwrite it.
            const DWORD error = GetLastError();
            host.Log(2, 0) << u"ERROR: Failed to launch 3rd Party product " << m_productName << u". Error: "
                           << static_cast<long long>(error) << ArdoLogOStream::flush;
            // A program that could not be started counts as a failed install (1603) even when its
            // exit code would have been ignored.
            result = ERROR_INSTALL_FAILURE;
        }
    }
    host.Log(16, 0) << u"--- Finished Running 3rd Party Part " << m_productName << u" ---\n"
                    << TimeText() << ArdoLogOStream::flush;
    return result;
}

// Turns each outside-installer feature whose state changes into one step for InstallOutsidePart.
// The steps are added to those already in m_outsideCommands. The session must be open, since it
// supplies the database and resolves the property references in path and command.
void CPart::ReadOutsideCommands(const MsiSmartPtr<MsiSession>& session)
{
    MsiSmartPtr<MsiDatabase> database = session->GetActiveDatabase();
    for (CFeature* feature : m_features)
    {
        if (feature->GetType() != CFeature::OutsideInstallerFeature)
        {
            continue;
        }
        const int action = feature->GetActionState();
        if (action == feature->GetCurrentState())
        {
            continue;
        }
        const WCHAR* column = nullptr;
        int msiBit = 0;
        // The target state picks the command column and the lower of two neighbouring bits in
        // Attributes: that bit marks a Windows Installer package, the next one an exit code to
        // ignore. For Attributes 12, bits 2 and 3 are set, so the SourceCmd step is a package with
        // its exit code ignored, while a LocalCmd step is a plain program.
        switch (action)
        {
            case INSTALLSTATE_LOCAL:
            case CFeature::kDefault:
                column = u"LocalCmd";
                msiBit = 0;
                break;
            case INSTALLSTATE_SOURCE:
                column = u"SourceCmd";
                msiBit = 2;
                break;
            case INSTALLSTATE_ADVERTISED:
                column = u"AdvertiseCmd";
                msiBit = 4;
                break;
            case INSTALLSTATE_ABSENT:
                column = u"RemoveCmd";
                msiBit = 6;
                break;
            default:
                // This continues the feature loop, not the switch: a state without a command
                // column gives no step.
                continue;
        }
        // The column comes from the table above; the key is a parameter.
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT Title, MsiPath, %s, Attributes FROM ZT3rdPartyInstallFakeFeature, ZTFakeFeature WHERE "
            u"ZTFakeFeature.Feature_=? AND ZTFakeFeature.Reference_=ZT3rdPartyInstallFakeFeature.Reference "
            u"AND "
            u"ZTFakeFeature.Type=%i",
            column, static_cast<int>(CFeature::OutsideInstallerFeature));
        MsiSmartPtr<MsiRecord> key = MsiRecord::Create(1);
        key->SetString(1, feature->GetKey().c_str());
        view->Execute(key);
        MsiSmartPtr<MsiRecord> row = view->Fetch();
        if (!row)
        {
            continue;
        }
        OutsideInstallCommand command;
        MsiOmegaString text;
        command.Title = row->GetString(text, 1).c_str();
        MsiOmegaString formatted;
        // text and formatted are reused from field to field, which works because each result is
        // copied into the command before the next read.
        command.MsiPath = session->Format(formatted, row->GetString(text, 2).c_str()).c_str();
        command.Command = session->Format(formatted, row->GetString(text, 3).c_str()).c_str();
        // A null Attributes field counts as 0: a plain program whose exit code matters and which
        // has no order preference.
        const int attributes = row->GetInteger(4) == MSI_NULL_INTEGER ? 0 : row->GetInteger(4);
        command.IsMsi = (attributes & (1 << msiBit)) != 0;
        command.IgnoreExitCode = (attributes & (1 << (msiBit + 1))) != 0;
        // The bit 256 is tested first, so a row with both bits set (768) gets -1, before the other
        // parts.
        command.OrderPreference = (attributes & 256) != 0 ? -1 : ((attributes & 512) != 0 ? 1 : 0);
        command.State = action;
        m_outsideCommands.push_back(command);
    }
}

// Copies the part's files to the product cache if the part needs it. A usable cache record for the
// product decides the target folder; without one the target is m_cacheSubFolder below cacheRoot,
// and a new record is added at the end.
void CPart::CacheInstallers(const std::u16string& cacheRoot)
{
    if (!IsProductCacheNeeded())
    {
        return;
    }
    CConfigHost& host = HostOf(*m_partInfo);
    ZTProductCacheList& list = ZTSystemInfo::GetProductCache();
    ZTProductCacheInfo* record = list.Find(m_productId.c_str());
    if (record != nullptr && !ZTProductCacheInfo::IsInsideCacheRoot(record->GetFullProductPath().c_str()))
    {
        // The cache file is the user's to write; an elevated copy must not follow it elsewhere.
        host.Log(2, 0) << u"Product cache record " << m_productId << u" names a folder outside the cache ("
                       << record->GetFullProductPath() << u"); caching the part under the cache root"
                       << ArdoLogOStream::flush;
        // From here on the part is treated as if it had no record, so the target comes from
        // cacheRoot and a record for it is added.
        record = nullptr;
    }
    CPath root;
    CPath target;
    if (record != nullptr)
    {
        root = record->GetUserProductRoot();
        target = record->GetFullProductPath();
    }
    else
    {
        if (cacheRoot.empty())
        {
            return;
        }
        // The folder name is checked before it is appended, since ".." or an absolute path would
        // take the copies out of the cache root. A refusal ends the caching of the whole part.
        if (!IsContainedRelativePath(m_cacheSubFolder.GetString()))
        {
            host.Log(2, 0) << u"Product cache folder name refused: " << m_cacheSubFolder.GetString()
                           << ArdoLogOStream::flush;
            return;
        }
        root = cacheRoot;
        target = cacheRoot;
        target.Append(m_cacheSubFolder.c_str());
    }
    const std::u16string package = GetPackagePath();
    const size_t cut = package.rfind(u'\\');
    CPath source(cut == std::u16string::npos ? std::u16string() : package.substr(0, cut));
    source.Append(m_sourceSubFolder.c_str());

    std::set<std::u16string> madeFolders;
    for (const PartFileRecord& file : m_partFiles)
    {
        // Only entries whose Attributes are 0 are copied.
        if (file.Attributes != 0)
        {
            continue;
        }
        // The same check for each file, because its path is used below both source and target.
        // Here a refusal drops just this file and the others are still copied.
        if (!IsContainedRelativePath(file.Path.GetString()))
        {
            host.Log(2, 0) << u"Product cache file path refused: " << file.Path.GetString()
                           << ArdoLogOStream::flush;
            continue;
        }
        CPath to = target;
        to.Append(file.Path.c_str());
        const std::u16string& toText = to.GetString();
        // Part files share few folders: each is made (or found) once.
        const std::u16string parent = toText.substr(0, toText.rfind(u'\\'));
        // insert reports true only the first time a parent appears, so the folder is created
        // before its first file is copied and later files skip the call.
        if (madeFolders.insert(parent).second)
        {
            TavoToolbox::CreateDirectoryRecurse(parent.c_str(), nullptr, nullptr);
        }
        CPath from = source;
        from.Append(file.Path.c_str());
        // A file that is absent from the source folder is passed over and the loop goes on with
        // the next.
        if (TavoToolbox::FileExists(from.c_str()))
        {
            TavoToolbox::CopyFileIgnoreAttribs(from.c_str(), to.c_str(), false, nullptr, false);
        }
    }
    // A record that was reused already names this target; only a newly chosen folder needs an
    // entry so that a later lookup by product id can find it.
    if (record == nullptr)
    {
        list.Add(
            ZTProductCacheInfo(m_productId.c_str(), m_productCode.c_str(), target.c_str(), root.c_str(), 1),
            true);
    }
}
