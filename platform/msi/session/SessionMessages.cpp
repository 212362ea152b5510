// Messages of sessions to the external UI handler and the log.
#include "msi/session/Session.h"

namespace winplatform::msi
{

int Session::ProcessMessage(INSTALLMESSAGE /*type*/, const Record& /*record*/)
{
    return 0;
}

}  // namespace winplatform::msi

void winplatform::msi::Session::Log(std::u16string_view line)
{
    Record record(0);
    record.fields[0].SetString(std::u16string(line));
    ProcessMessage(INSTALLMESSAGE_INFO, record);
}
