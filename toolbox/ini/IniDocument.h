#pragma once
// The ini document library: reads an ini file into sections and items and answers questions about
// it. Names and values are bytes in the file's own code page; the caller converts them.
#include <cstdint>
#include <cstdio>

struct IniDocument;

// Reading options (a bit set; 2 at creation).
enum : uint32_t
{
    INI_EMPTY_VALUES = 1,            // "key=" makes an item with an empty value
    INI_STRIP_DOUBLE_QUOTES = 2,     // "\"v\"" loses its enclosing double quotes (new items only)
    INI_STRIP_SINGLE_QUOTES = 4,     // the same for single quotes when no double quotes went
    INI_COLON_AND_NULL_SECTION = 8,  // ':' separates too; items before any header go to "(null)"
    INI_KEEP_COMMENTS = 16,          // comment and invalid lines attach to the next section or item
};

// Results of loading.
enum : int
{
    INI_OK = 0,
    INI_ERROR_SEEK = -1,
    INI_ERROR_WIDE_TEXT = -3,
    INI_ERROR_NO_MEMORY = -12,
    INI_ERROR_OPEN = -5001,
    INI_ERROR_READ = -5002,
};

// A new empty document (null when memory is exhausted); sections and items are kept in file order
// unless `sorted` is set.
IniDocument* ini_create(uint8_t sorted);
int ini_set_options(IniDocument* document, uint32_t options);
// The path is a Windows path.
int ini_load_file(IniDocument* document, const char16_t* path);
// `stream` is open for binary reading and positioned at its start.
int ini_load_stream(IniDocument* document, FILE* stream);

int ini_count_sections(const IniDocument* document);
// Positions are 1-based. 1 and the name, or 0 when there is no such position.
int ini_section_at(const IniDocument* document, int position, const char** name);
int ini_count_keys(const IniDocument* document, const char* section);
int ini_key_at(const IniDocument* document, const char* section, int position, const char** key);
// 1 and the value (in the document's value buffer, valid until the next call on the document);
// 0 and null when the section or key is missing; -12 when the buffer cannot grow.
int ini_raw_value(IniDocument* document, const char* section, const char* key, const char** value);
void ini_free(IniDocument* document);
