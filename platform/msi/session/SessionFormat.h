#pragma once
// MsiFormatRecordW with an install handle: the record's template resolved against a session.
#include <string>

#include "msi.h"

namespace winplatform::msi
{

class Record;
class Session;

std::u16string FormatRecordWithSession(const Session& session, const Record& record);

// The session behind an install handle for MsiFormatRecordW; the text, or false when the handle
// is not a session.
bool FormatRecordWithSessionHandle(MSIHANDLE install, const Record& record, std::u16string& text);

}  // namespace winplatform::msi
