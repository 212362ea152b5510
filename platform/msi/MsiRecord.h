#pragma once
// Records: numbered fields holding nothing, an integer, a text or a stream; field 0 is the
// formatting template.
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "msi/MsiHandles.h"

namespace winplatform::msi
{

struct Field
{
    enum class Kind
    {
        Null,
        Integer,
        String,
        Stream,
    };
    Kind kind = Kind::Null;
    int integer = 0;
    std::u16string text;
    std::shared_ptr<const std::vector<char>> stream;
    size_t streamPosition = 0;  // where the next MsiRecordReadStream continues

    void SetInteger(int value);
    void SetString(std::u16string value);
    void SetStream(std::shared_ptr<const std::vector<char>> bytes);
    // Integers as decimal text, null and streams as "".
    std::u16string Text() const;
};

// Equal kinds holding equal values (streams byte for byte).
bool SameValue(const Field& a, const Field& b);

class Record : public MsiObject
{
public:
    explicit Record(UINT count) : fields(count + 1) {}

    UINT Count() const { return static_cast<UINT>(fields.size() - 1); }

    mutable std::mutex mutex;  // a handle may reach several threads
    std::vector<Field> fields;
    uint64_t fetchedBy = 0;  // the serial of the view that fetched it; 0 for a record made by the caller
    // The primary key of the row it was fetched from, when its view knows it: the row an update
    // through the view writes, whatever the record's fields say now.
    std::vector<Field> rowKey;
};

// An error record as Windows Installer leaves it: field 1 the error number, then its arguments.
std::shared_ptr<Record> MakeErrorRecord(int error, std::initializer_list<std::u16string> arguments);

// MsiFormatRecordW without a session: field 0 as template, or "1: v1 2: v2 ..." when it is null.
std::u16string FormatRecordText(const Record& record);

// True for the inside of a field reference in formatted text ("12" of "[12]"): digits only.
bool AllDigits(std::u16string_view text);

}  // namespace winplatform::msi
