#pragma once
// Reading the package's tables row by row through libmsi, for the costing model.
#include <functional>
#include <optional>
#include <string>

#include "msi/Libmsi.h"

namespace winplatform::msi
{

class Database;

// Runs a SELECT under the database's lock and hands each row to `row`. A table the package does
// not have reads as empty; false only when the query fails for another reason.
bool ReadRows(Database& database, const char* table, const char* sql,
              const std::function<void(LibmsiRecord*)>& row);

// Whether the SELECT would run (true for a table the package does not have), without reading a
// row: for columns checked as ReadRows would check them, but read only when needed.
bool Prepares(Database& database, const char* table, const char* sql);

// Field `i` as UTF-16 ("" when null).
std::u16string TextOf(LibmsiRecord* row, unsigned i);
// The same into `out`, whose storage is reused: for names read only to be looked up.
void TextInto(LibmsiRecord* row, unsigned i, std::u16string& out);
// Field `i` as an integer (nullopt when null).
std::optional<int> IntegerOf(LibmsiRecord* row, unsigned i);

}  // namespace winplatform::msi
