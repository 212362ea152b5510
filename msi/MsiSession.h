#pragma once
// One Windows Installer install handle: a package opened as a session without installing it.
#include <cstdarg>

#include "msi/MsiDatabase.h"
#include "msi/MsiObject.h"
#include "msi/MsiRecord.h"

class MsiSession : public IMsiObject
{
public:
    // Windows Installer's INSTALLMESSAGE values the system sends.
    static constexpr int kMessageError = 0x01000000;
    static constexpr int kMessageInfo = 0x04000000;

    static MsiSmartPtr<MsiSession> OpenPackage(const WCHAR* packagePath);
    static MsiSmartPtr<MsiSession> OpenProduct(const WCHAR* productCode);
    // Takes over an install handle (of a custom action, say); `ownsHandle` decides whether it is closed.
    static MsiSmartPtr<MsiSession> FromHandle(MSIHANDLE handle, bool ownsHandle);

    ~MsiSession() override;
    MSIHANDLE GetHandle() const override { return m_handle; }
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    void SetProperty(const WCHAR* name, const WCHAR* value);
    void SetProperty(const WCHAR* name, int value);
    // Leaves `out` unchanged when the first call already succeeds with nothing to read.
    IOmegaStringW& GetProperty(IOmegaStringW& out, const WCHAR* name);
    void SetTargetPath(const WCHAR* folder, const WCHAR* path);
    IOmegaStringW& GetTargetPath(IOmegaStringW& out, const WCHAR* folder);
    void SetInstallLevel(int level);
    INSTALLSTATE GetFeatureState(const WCHAR* feature);
    INSTALLSTATE GetFeatureAction(const WCHAR* feature);
    INSTALLSTATE GetComponentState(const WCHAR* component);
    INSTALLSTATE GetComponentAction(const WCHAR* component);
    void SetFeatureState(const WCHAR* feature, INSTALLSTATE state);
    void SetComponentState(const WCHAR* component, INSTALLSTATE state);
    void DoAction(const WCHAR* action);
    void Sequence(const WCHAR* table);
    DWORD GetFeatureValidStates(const WCHAR* feature);

    // Raises only when Windows Installer answers -1; every other answer is the handler's business.
    void ProcessMessage(int messageType, const MsiSmartPtr<MsiRecord>& record);
    // Sends a printf-style message in field 0 of a one-field record.
    void ProcessFormattedMessage(int messageType, const WCHAR* format, ...);
    void ProcessFormattedMessageV(int messageType, const WCHAR* format, va_list args);
    // A line of Windows Installer's log.
    void LogInfo(const WCHAR* format, ...);
    // Expands formatted text (property references and the like) against this session.
    IOmegaStringW& Format(IOmegaStringW& out, const WCHAR* text);
    // MSICONDITION_FALSE, _TRUE or _NONE; a malformed condition raises MsiInstallerError 87.
    int EvaluateCondition(const WCHAR* condition);
    // A new database object over a new handle of the session's database.
    MsiSmartPtr<MsiDatabase> GetActiveDatabase();

private:
    friend class MsiDatabase;
    MsiSession(MSIHANDLE handle, const WCHAR* openedOn, bool ownsHandle);
    // MsiOpenPackageW of `package`; the session owns the handle.
    static MsiSmartPtr<MsiSession> OpenOwned(const WCHAR* package, const WCHAR* openedOn);
    void GetStates(UINT (*call)(MSIHANDLE, LPCWSTR, INSTALLSTATE*, INSTALLSTATE*), const WCHAR* name,
                   INSTALLSTATE& installed, INSTALLSTATE& action);

    MSIHANDLE m_handle;
    MsiOmegaString m_openedOn;
    bool m_ownsHandle;
};

namespace msiaccess
{
// The message text of ProcessFormattedMessage: the buffer starts at twice the format's length and
// grows by that much until the text is at least three characters shorter than it. `capacity`
// receives the final size. A format that can never be produced raises MsiInstallerError 87.
std::u16string BuildMessageText(const WCHAR* format, va_list args, size_t* capacity = nullptr);
}  // namespace msiaccess
