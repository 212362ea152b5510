#pragma once
// The installer's command line: filled once at start-up by the framework's argument walk, read by
// everybody afterwards. Parsing never fails; every problem sets m_bError and parsing goes on.
#include <map>
#include <string>

#include "config/NoCaseLess.h"

#include <afxwin.h>

// The run's user-interface mode; also one bit of a wizard page's UI-mode mask.
enum eUILevel : int
{
    eUILevelSilent = 0,
    eUILevelBasic = 1,
    eUILevelBasicNoModal = 2,
    eUILevelFull = 4,
    eUILevelLinked = 8,
    eUILevelLinkedCustom = 16,
    eUILevelBasicThenFull = 32,
};

class CArdoCmdLine : public CCommandLineInfo
{
public:
    CArdoCmdLine() = default;
    ~CArdoCmdLine() override = default;

    void ParseParam(const WCHAR* pszParam, BOOL bFlag, BOOL bLast) override;

    // The UI level is 0, 1 or 32.
    bool IsQuietMode() const;
    // ZTTAVOSUITELINKEDDIST among the property overrides (asked once, then remembered).
    bool IsLinkedSuiteDistribution();
    // The folder given for a volume; false (path untouched) when none was given.
    bool GetVolumePath(int volume, std::u16string& path) const;
    // The override of a licence agreement (key without regard to case); false and empty otherwise.
    bool GetDisabledEula(const WCHAR* key, std::u16string& value) const;

    // Value slots that a plain argument may fill.
    enum Expect : int
    {
        ExpectSpecFile = 0,
        ExpectLogFile = 3,
        ExpectLanguage = 7,
        ExpectEulaLanguage = 8,
        ExpectLevel = 11,
        ExpectMasterWnd = 12,
        ExpectIniFile = 14,
        ExpectRootDir = 15,
        ExpectVolumePath = 16,
        ExpectProperties = 17,
        ExpectAcceptLicenses = 18,
        ExpectCacheFile = 19,
        ExpectGeneratedSpecFile = 20,
        ExpectDisabledEulas = 21,
        ExpectDiskPromptDir = 22,
        ExpectRegDist = 23,
        ExpectCacheProductInstallers = 24,
    };

    bool m_bReinstall = false;
    int m_nUILevel = eUILevelFull;
    bool m_bShowHelp = false;
    bool m_bError = false;
    bool m_bLog = false;
    bool m_bModify = false;
    std::u16string m_strSpecFile;
    std::u16string m_strLogFile;
    std::u16string m_strLogModes;
    bool m_bCostLog = false;
    bool m_bValidateDirTable = false;
    int m_nRebootMode = 0;
    bool m_bNoLinking = false;
    LANGID m_wLanguage = 0;
    LANGID m_wEulaLanguage = 0;
    int m_nLevel = 0;
    HWND m_hMasterWnd = nullptr;
    bool m_bDeleteExe = false;
    std::u16string m_strIniFile;
    std::u16string m_strRootDir;
    bool m_bDebugLayout = false;
    std::map<int, std::u16string> m_volumePaths;
    bool m_bCacheSkipCustomExecutes = false;
    bool m_bCacheSkipFeatureInfo = false;
    std::u16string m_strCacheFile;
    bool m_bGenerateSpecFile = false;
    std::u16string m_strGeneratedSpecFile;
    std::u16string m_strDiskPromptDir;
    int m_nRegDist = 0;
    int m_nInstallCacheMode = 0;
    int m_nCacheProductInstallers = -1;
    std::u16string m_strCommandLine;
    int m_nExpect = ExpectSpecFile;
    int m_nVolumeNumber = 0;
    int m_nParamCount = 0;
    std::map<std::u16string, std::u16string> m_properties;
    int m_nAcceptLicenses = -1;
    bool m_bCostTavo = false;
    bool m_bCostMsi = false;
    bool m_bConfirmCriticalWarnings = false;
    bool m_bDisableNotificationCheck = false;
    std::map<std::u16string, std::u16string, NoCaseLess> m_disabledEulas;
    int m_nLinkedSuite = -1;

private:
    void ParseSwitch(const WCHAR* text);
    void ParseValue(const WCHAR* text);
    void ParsePropertyList(const WCHAR* text);
    void ParseEulaList(const WCHAR* text);
    void FinalChecks();
};

// A language of the "lang" and "eulaLang" values: a name of the table or a decimal id; false for
// anything else.
bool ParseCommandLineLanguage(const WCHAR* text, LANGID& language);
