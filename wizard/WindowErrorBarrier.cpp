/*
 * Turns an exception that escaped a window's message handler into a title, details and an exit
 * code, reports them through the wizard host and posts a quit to the thread's message loop.
 * Classification rethrows the exception in flight, so it works only while a catch handler is
 * active. Installer errors are matched first, then the registered describer is asked, and the
 * standard exceptions come last. An error with exit code 0 is reported but posts no quit.
 */
#include "wizard/WindowErrorBarrier.h"

#include <new>

#include "msi/InstallerError.h"
#include "toolbox/OmegaString.h"
#include "wizard/WizardHost.h"

namespace
{

StructuredErrorDescriber g_describer = nullptr;

constexpr UINT IdsUnhandledMsiError = 5011;
constexpr UINT IdsUnhandledWindowsError = 5012;
constexpr UINT IdsDllNotFound = 5007;
constexpr UINT IdsProcNotFound = 5008;

std::u16string Printf(const std::u16string& format, auto... args)
{
    WCHAR buffer[1024];
    const int length = _snwprintf(buffer, 1024, format.c_str(), args...);
    // Text that does not fit gives a negative length, and its first 1023 characters are kept.
    return length >= 0 ? std::u16string(buffer, static_cast<size_t>(length)) : std::u16string(buffer, 1023);
}

std::u16string Describe(const InstallerError& error)
{
    MsiOmegaString text;
    error.Describe(text);
    return std::u16string(text.c_str());
}

std::u16string Widen(const char* text)
{
    std::u16string wide;
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // The length counts the terminator: "abc" gives 4 and a string of 3. An empty text gives 1 and
    // a failure 0, and both leave the result empty.
    if (length > 1)
    {
        wide.resize(static_cast<size_t>(length - 1));
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    }
    return wide;
}

std::u16string SystemText(DWORD code)
{
    WCHAR buffer[256] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, buffer, 256, nullptr);
    return std::u16string(buffer, length);
}

// Must run inside a catch handler, because a bare throw with no current exception terminates the
// process. A type it does not know leaves the verdict as it was.
void ClassifyStandard(BarrierVerdict& verdict)
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        verdict.title = SystemText(ERROR_NOT_ENOUGH_MEMORY);
        verdict.exitCode = ERROR_NOT_ENOUGH_MEMORY;
    }
    catch (const std::exception& error)
    {
        verdict.title = Widen(error.what());
        verdict.exitCode = -1;
    }
    catch (...)
    {
    }
}

}  // namespace

void SetStructuredErrorDescriber(StructuredErrorDescriber describer)
{
    g_describer = describer;
}

BarrierVerdict DescribeDelayLoadFailure(DWORD code, const char* library)
{
    BarrierVerdict verdict;
    const std::u16string name = Widen(library != nullptr ? library : "");
    if (code == 0xC06D007E)
    {
        verdict.title = Printf(LoadWizardString(IdsDllNotFound), name.c_str());
    }
    else
    {
        verdict.title = Printf(LoadWizardString(IdsProcNotFound), u"<Unknown>", name.c_str());
    }
    // 0xC06D007E gives 126 and 0xC06D007F gives 127, the Win32 codes for a missing module and a
    // missing procedure.
    verdict.exitCode = static_cast<int>(code & 0xFFFF);
    return verdict;
}

BarrierVerdict ClassifyCurrentError()
{
    BarrierVerdict verdict;
    try
    {
        throw;
    }
    catch (const WindowsError& error)
    {
        verdict.title = LoadWizardString(IdsUnhandledWindowsError);
        verdict.details =
            Printf(u"Windows Error %d: %s", static_cast<int>(error.GetErrorCode()), Describe(error).c_str());
        verdict.exitCode = static_cast<int>(error.GetErrorCode());
    }
    catch (const MsiInstallerError& error)
    {
        verdict.title = LoadWizardString(IdsUnhandledMsiError);
        verdict.details =
            Printf(u"MsiError %d: %s", static_cast<int>(error.GetErrorCode()), Describe(error).c_str());
        verdict.exitCode = static_cast<int>(error.GetErrorCode());
    }
    catch (const ArdoInstallerError& error)
    {
        verdict.title = error.GetUserMessage();
        verdict.details = error.GetFullMessage();
        // An error code of 5 becomes exit code -5, while the two branches above pass their code on
        // unchanged.
        verdict.exitCode = -error.GetErrorCode();
    }
    catch (...)
    {
        // The exception is still being handled here, so the describer and ClassifyStandard can
        // each rethrow it.
        if (g_describer == nullptr || !g_describer(verdict))
        {
            ClassifyStandard(verdict);
        }
    }
    return verdict;
}

void ReportUserErrorInBarrier(const UserInstallerError& error)
{
    const int exitCode = -error.GetErrorCode();
    GetWizardHost().ReportFatalError(error.GetUserMessage(), error.GetFullMessage(), false, false);
    if (exitCode != 0)
    {
        PostQuitMessage(exitCode);
    }
}

void ReportCurrentErrorInBarrier()
{
    const BarrierVerdict verdict = ClassifyCurrentError();
    // ClassifyStandard sets no details, so its errors keep the default text and the log flag is
    // false for them.
    GetWizardHost().ReportFatalError(verdict.title, verdict.details, true,
                                     verdict.details != u"No details available");
    if (verdict.exitCode != 0)
    {
        PostQuitMessage(verdict.exitCode);
    }
}
