#pragma once
// The little that our layer needs to know of a query's text: its verb and the tables it names.
#include <string>
#include <string_view>
#include <vector>

namespace winplatform::msi
{

struct QueryShape
{
    std::string verb;                 // upper case: SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP
    std::vector<std::string> tables;  // existing tables the query reads or changes, in order
    size_t markers = 0;               // its `?` parameter markers
};

QueryShape ShapeOfQuery(std::string_view sql);

// A name Windows Installer allows for a table or column: a letter or "_", then letters, digits,
// "_" and "." (at most 64 characters). Only such names are ever put into statements we build.
bool IsIdentifier(std::string_view name);

// A table name the layer hands to libmsi's calls by name (keys, persistence, export): a system
// table or an identifier. libmsi builds its own statements around the name unquoted.
bool MayNameTable(std::string_view name);

// A column type text ("s72", "I2", "V0", ...) of a stream column.
bool IsStreamColumnType(std::string_view type);

}  // namespace winplatform::msi
