// Initialisation step 6: the session resolved the root folder, the user's system folders and
// every folder property the packages require; a failure cancels the load.
#include "config/ArdoLogOStream.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "engine/LoadBoxes.h"
#include "engine/SetupStrings.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

// A folder property to check, with the string resource that names it in the error message and
// whether it applies to 64-bit Windows alone.
struct SystemFolder
{
    const WCHAR* property;
    UINT nameId;  // 0: the property's own name
    bool only64;
};

constexpr SystemFolder kSystemFolders[] = {
    {u"PersonalFolder", 5018, false}, {u"MyPicturesFolder", 9, false},   {u"AppDataFolder", 21, false},
    {u"FavoritesFolder", 22, false},  {u"ProgramFilesFolder", 0, false}, {u"ProgramFiles64Folder", 0, true},
    {u"System64Folder", 0, true},
};

// Replaces the first %1 and then the first %2; a marker that is absent leaves the text unchanged.
// The pairs hold pointers, so both arguments must outlive the loop, as the reference parameters
// do.
std::u16string FillTwo(std::u16string text, const std::u16string& first, const std::u16string& second)
{
    for (const auto& [marker, value] : {std::pair{u"%1", &first}, std::pair{u"%2", &second}})
    {
        const size_t at = text.find(marker);
        if (at != std::u16string::npos)
        {
            text.replace(at, 2, *value);
        }
    }
    return text;
}

}  // namespace

// Logs the text through the session, shows it in a box and then cancels the load. It returns
// normally, so a caller must itself return at once or validation would go on after the cancel.
void CDistribution::FailDirectoryValidation(const std::u16string& text)
{
    DistributionHost& host = LoadHost();
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    // Field 0 is the record's template, so the text goes there and field 1 stays unset.
    record->SetString(0, text.c_str());
    m_session->ProcessMessage(INSTALLMESSAGE_INFO, record);
    ShowLoadBox(host, text, LoadSetupString(5002), MB_OK);
    host.CancelLoad();
    // The application's cancel signals only while a load thread runs; a quiet run must stop too.
    RequestAbort();
}

// Checks TARGETDIR first, then the drives of the system folders, then the requested folder
// properties, and stops at the first failure. Spec file generation skips it all. An exception is
// logged and swallowed, so it does not cancel the load.
void CDistribution::ValidateZTPathDirAndSysFolderProps()
{
    if (IsSpecFileGenerationMode())
    {
        return;
    }
    try
    {
        std::u16string value;
        if (!GetProperty(u"TARGETDIR", value))
        {
            FailDirectoryValidation(
                u"TARGETDIR is undefined, the Directory table seems malformed. Aborting...");
            return;
        }
        const bool is64 = TavoToolbox::IsWow64();
        for (const SystemFolder& folder : kSystemFolders)
        {
            // A property that isn't set is no failure here; only a folder that has a value is
            // checked for its drive.
            if ((folder.only64 && !is64) || !GetProperty(folder.property, value))
            {
                continue;
            }
            std::u16string root;
            // The folder itself need not exist. What counts is that a volume root can be derived
            // from its value and that Windows knows that root.
            if (!GetVolumeRootPath(value.c_str(), root) || root.empty() ||
                GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR)
            {
                // PersonalFolder, for example, is shown by string 5018, while ProgramFilesFolder
                // has id 0 and appears under its property name.
                const std::u16string shown =
                    folder.nameId != 0 ? LoadSetupString(folder.nameId) : folder.property;
                FailDirectoryValidation(FillTwo(LoadSetupString(152), shown, value));
                return;
            }
        }
        MsiSmartPtr<MsiDatabase> database = GetDatabase();
        // The query below names both tables, so a database lacking either has nothing to check and
        // passes.
        if (!database->TableExists(u"ZTPathsRequested") || !database->TableExists(u"ZTPathsDir"))
        {
            return;
        }
        // The joins keep only requested properties that also have rows in ZTPathsDir and
        // ZTPathsDefinition; a request without both is not checked.
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT ZTPathsRequested.Property_, ZTPathsDefinition.Attributes FROM ZTPathsRequested, "
            u"ZTPathsDir, "
            u"ZTPathsDefinition WHERE ZTPathsRequested.Property_=ZTPathsDir.Property_ AND "
            u"ZTPathsRequested.Property_=ZTPathsDefinition.Property");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            MsiOmegaString property;
            row->GetString(property, 1);
            // Each remaining property must be defined in the session, and the first that is not
            // cancels the load.
            if (!GetProperty(property.c_str(), value))
            {
                FailDirectoryValidation(FillTwo(LoadSetupString(155), property.c_str(), u""));
                return;
            }
        }
    }
    catch (...)
    {
        LoadHost().Log(16, 0) << u"Error: Exception in function "
                              << u"CDistribution::ValidateZTPathDirAndSysFolderProps" << u"\n"
                              << ArdoLogOStream::flush;
    }
}
