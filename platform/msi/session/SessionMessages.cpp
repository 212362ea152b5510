// Messages of sessions to the external UI handlers and the log, and the process's UI settings.
#include <fstream>
#include <mutex>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "msi/session/Session.h"
#include "msi/session/SessionFormat.h"
#include "msi/session/SessionQuery.h"
#include "msi/session/SessionUi.h"

namespace winplatform::msi
{

namespace
{

// What MsiSetExternalUIW, MsiSetExternalUIRecord, MsiSetInternalUI and MsiEnableLogW set: one
// state for the process, as Windows keeps it.
struct UiState
{
    std::mutex mutex;
    INSTALLUI_HANDLERW textHandler = nullptr;
    DWORD textFilter = 0;
    LPVOID textContext = nullptr;
    PINSTALLUI_HANDLER_RECORD recordHandler = nullptr;
    DWORD recordFilter = 0;
    LPVOID recordContext = nullptr;
    INSTALLUILEVEL level = INSTALLUILEVEL_DEFAULT;
    DWORD logMode = 0;
    std::ofstream log;
    bool logUtf16 = false;  // an appended log that starts with a UTF-16 LE byte-order mark
};

UiState& Ui()
{
    static UiState state;
    return state;
}

constexpr UINT kLastMessageKind = INSTALLMESSAGE_INSTALLEND >> 24;

// The template of a message that carries only an error number: the package's Error table row.
std::u16string ErrorTemplate(const Session& session, const Record& record)
{
    std::vector<Field> fields;
    {
        const std::lock_guard lock(record.mutex);
        if (record.fields[0].kind != Field::Kind::Null || record.Count() < 1 ||
            record.fields[1].kind != Field::Kind::Integer)
        {
            return {};
        }
        fields = record.fields;
    }
    if (!TableExists(session.GetDatabase(), u"Error"))
    {
        return {};
    }
    const auto rows = QueryRows(session.GetDatabase(), u"SELECT `Message` FROM `Error` WHERE `Error` = ?",
                                {FromUtf8(std::to_string(fields[1].integer))});
    return rows.empty() ? std::u16string() : rows[0]->fields[1].Text();
}

}  // namespace

int CurrentUILevelProperty()
{
    UiState& ui = Ui();
    const std::lock_guard lock(ui.mutex);
    const int level = ui.level & 0x0F;
    return level == INSTALLUILEVEL_DEFAULT || level == INSTALLUILEVEL_NOCHANGE ? INSTALLUILEVEL_FULL : level;
}

int Session::ProcessMessage(INSTALLMESSAGE type, const Record& record)
{
    const UINT kind = static_cast<UINT>(type) >> 24;
    if (kind > kLastMessageKind)
    {
        return -1;
    }
    UiState& ui = Ui();
    const DWORD bit = 1u << kind;
    bool wantsText = false;
    {
        const std::lock_guard lock(ui.mutex);
        wantsText = (ui.log.is_open() && (ui.logMode & bit)) || (ui.textHandler && (ui.textFilter & bit));
    }
    // The text is made only for a log or handler that takes it: an install sends thousands of
    // progress messages that nobody may read. Only messages for the user (fatal exit, error,
    // warning, user, info) take their template from the Error table; a progress or action-data
    // record whose first field is a number is not an error number.
    std::u16string text;
    const std::u16string errorTemplate =
        wantsText && kind <= (INSTALLMESSAGE_INFO >> 24) ? ErrorTemplate(*this, record) : u"";
    if (!errorTemplate.empty())
    {
        std::vector<Field> fields;
        {
            const std::lock_guard lock(record.mutex);
            fields = record.fields;
        }
        Record withTemplate(static_cast<UINT>(fields.size() - 1));
        withTemplate.fields = std::move(fields);
        withTemplate.fields[0].SetString(errorTemplate);
        text = FormatRecordWithSession(*this, withTemplate);
    }
    else if (wantsText)
    {
        text = FormatRecordWithSession(*this, record);
    }

    PINSTALLUI_HANDLER_RECORD recordHandler = nullptr;
    LPVOID recordContext = nullptr;
    INSTALLUI_HANDLERW textHandler = nullptr;
    LPVOID textContext = nullptr;
    {
        const std::lock_guard lock(ui.mutex);
        if (wantsText && ui.log.is_open() && (ui.logMode & bit))
        {
            if (ui.logUtf16)
            {
                const std::u16string line = text + u"\r\n";
                ui.log.write(reinterpret_cast<const char*>(line.data()),
                             static_cast<std::streamsize>(line.size() * sizeof(char16_t)));
            }
            else
            {
                ui.log << ToUtf8(text) << "\r\n";
            }
            ui.log.flush();  // whole lines reach the file even if the process dies later
        }
        if (ui.recordFilter & bit)
        {
            recordHandler = ui.recordHandler;
            recordContext = ui.recordContext;
        }
        if (wantsText && (ui.textFilter & bit))
        {
            textHandler = ui.textHandler;
            textContext = ui.textContext;
        }
    }
    // The handlers run without our locks held: they may call back into the session.
    if (recordHandler)
    {
        auto copy = std::make_shared<Record>(0);
        {
            const std::lock_guard lock(record.mutex);
            copy->fields = record.fields;
        }
        const MSIHANDLE handle = InsertMsiHandle(copy);
        const int answer = recordHandler(recordContext, static_cast<UINT>(type), handle);
        MsiCloseHandle(handle);
        if (answer != 0)
        {
            return answer;
        }
    }
    if (textHandler)
    {
        return textHandler(textContext, static_cast<UINT>(type), text.c_str());
    }
    return 0;
}

void Session::Log(std::u16string_view line)
{
    Record record(0);
    record.fields[0].SetString(std::u16string(line));
    ProcessMessage(INSTALLMESSAGE_INFO, record);
}

}  // namespace winplatform::msi

using namespace winplatform::msi;

int WINAPI MsiProcessMessage(MSIHANDLE hInstall, INSTALLMESSAGE eMessageType, MSIHANDLE hRecord)
{
    const auto session = SessionFromHandle(hInstall);
    const auto record = LookupMsiHandleAs<Record>(hRecord);
    if (!session || !record)
    {
        return -1;
    }
    return session->ProcessMessage(eMessageType, *record);
}

INSTALLUI_HANDLERW WINAPI MsiSetExternalUIW(INSTALLUI_HANDLERW puiHandler, DWORD dwMessageFilter,
                                            LPVOID pvContext)
{
    UiState& ui = Ui();
    const std::lock_guard lock(ui.mutex);
    const INSTALLUI_HANDLERW previous = ui.textHandler;
    ui.textHandler = puiHandler;
    ui.textFilter = puiHandler ? dwMessageFilter : 0;
    ui.textContext = pvContext;
    return previous;
}

UINT WINAPI MsiSetExternalUIRecord(PINSTALLUI_HANDLER_RECORD puiHandler, DWORD dwMessageFilter,
                                   LPVOID pvContext, PINSTALLUI_HANDLER_RECORD* ppuiPrevHandler)
{
    UiState& ui = Ui();
    const std::lock_guard lock(ui.mutex);
    if (ppuiPrevHandler)
    {
        *ppuiPrevHandler = ui.recordHandler;
    }
    ui.recordHandler = puiHandler;
    ui.recordFilter = puiHandler ? dwMessageFilter : 0;
    ui.recordContext = pvContext;
    return ERROR_SUCCESS;
}

INSTALLUILEVEL WINAPI MsiSetInternalUI(INSTALLUILEVEL dwUILevel, HWND* /*phWnd*/)
{
    const int base = dwUILevel & 0x0F;
    const int flags = dwUILevel & ~0x0F;
    constexpr int kKnownFlags = INSTALLUILEVEL_HIDECANCEL | INSTALLUILEVEL_PROGRESSONLY |
                                INSTALLUILEVEL_ENDDIALOG | INSTALLUILEVEL_SOURCERESONLY |
                                INSTALLUILEVEL_UACONLY;
    if (base > INSTALLUILEVEL_FULL || (flags & ~kKnownFlags))
    {
        return INSTALLUILEVEL_NOCHANGE;
    }
    UiState& ui = Ui();
    const std::lock_guard lock(ui.mutex);
    const INSTALLUILEVEL previous = ui.level;
    if (base != INSTALLUILEVEL_NOCHANGE)
    {
        ui.level = dwUILevel;
    }
    return previous;
}

UINT WINAPI MsiEnableLogW(DWORD dwLogMode, LPCWSTR szLogFile, DWORD dwLogAttributes)
{
    UiState& ui = Ui();
    const std::lock_guard lock(ui.mutex);
    if (ui.log.is_open())
    {
        ui.log.close();
    }
    ui.logMode = 0;
    if (!szLogFile || !*szLogFile)
    {
        return dwLogMode == 0 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    }
    if (dwLogMode == 0)
    {
        return ERROR_SUCCESS;
    }
    const auto host = winplatform::HostPathFor(szLogFile);
    if (!host)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const auto mode = std::ios::binary |
                      ((dwLogAttributes & INSTALLLOGATTRIBUTES_APPEND) ? std::ios::app : std::ios::trunc);
    // Lines appended to a log go in the file's own encoding: UTF-16 LE after its byte-order mark.
    ui.logUtf16 = false;
    if (dwLogAttributes & INSTALLLOGATTRIBUTES_APPEND)
    {
        char mark[2] = {};
        std::ifstream existing(*host, std::ios::binary);
        ui.logUtf16 = existing.read(mark, 2) && mark[0] == '\xFF' && mark[1] == '\xFE';
    }
    ui.log.open(*host, std::ios::out | mode);
    if (!ui.log.is_open())
    {
        return ERROR_INVALID_PARAMETER;
    }
    ui.logMode = dwLogMode;
    return ERROR_SUCCESS;
}
