#pragma once
// Queries a session runs on its package. Values from outside (property values, names from
// conditions) always travel as `?` parameters, never inside the statement.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"

namespace winplatform::msi
{

bool TableExists(const std::shared_ptr<Database>& database, std::u16string_view table);

// Every row of a query; empty when the query fails (a missing table included). Fields of each
// record start at 1.
std::vector<std::shared_ptr<Record>> QueryRows(const std::shared_ptr<Database>& database,
                                               std::u16string_view sql,
                                               const std::vector<std::u16string>& parameters = {});

// A text of the database's summary information ("" when it has none).
std::u16string SummaryText(const std::shared_ptr<Database>& database, UINT property);
// A number (VT_I4) of the database's summary information (0 when it has none).
int SummaryNumber(const std::shared_ptr<Database>& database, UINT property);

}  // namespace winplatform::msi
