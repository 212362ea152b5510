#pragma once
// [Debug]: the Windows Installer logging of every part ("Logging" = modes, a blank and the file)
// and the cost log.
#include <string>

#include "config/InfoBase.h"

class CConfigInfo::DebugInfo : public CConfigInfo::InfoBase
{
public:
    explicit DebugInfo(CConfigInfo* owner) : InfoBase(owner) {}
    void Read(IniFileErrors::ErrorList& errors) override;

    const std::u16string& GetLogFile() const { return m_logFile; }
    const std::u16string& GetLogModes() const { return m_logModes; }
    bool IsCostLogEnabled() const { return m_costLog; }

private:
    std::u16string m_logFile;
    std::u16string m_logModes;
    bool m_costLog = false;
};

// Modes begin with "l" or "L" and go on with the letters of Windows Installer's log modes.
bool IsValidLogModes(const std::u16string& modes);
