#pragma once
// The actions a session runs; each answers an action result (0, 1602, 1603, or 1626 when the
// action is not called).
#include <string>
#include <string_view>

#include "msi/session/Session.h"

namespace winplatform::msi
{

UINT LaunchConditions(Session& session);
UINT AppSearch(Session& session);
UINT FindRelatedProducts(Session& session);

// A row of the CustomAction table; 1626 when the table has no such row. Deferred, rollback and
// commit actions (0x400) only run when the install engine plays them from its script (`fromScript`).
UINT RunCustomAction(Session& session, std::u16string_view action, bool& found, bool fromScript = false);

// A message of one text field (or, with `error`, field 1 the error number).
void SendText(Session& session, INSTALLMESSAGE type, std::u16string_view text);

}  // namespace winplatform::msi
