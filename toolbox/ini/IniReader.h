#pragma once
// The toolbox's whole-file ini reader: loads a file once through the ini document library, keeps
// every section and item as wide text in file order, and looks names up without regard to case.
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

struct IniDocument;

namespace TavoToolbox
{

// A missing section or key. Always code -1, no text.
struct IniException2
{
    LONG code = -1;
};

struct IniReaderItem
{
    std::u16string name;
    std::u16string value;
};

struct IniReaderSection
{
    std::vector<IniReaderItem> items;
    std::u16string name;

    const std::vector<IniReaderItem>& GetItems() const { return items; }
    // The value of the first item named `key` (any letter case); throws IniException2.
    const std::u16string& GetValue(const WCHAR* key) const;
};

class IniReader
{
public:
    IniReader() = default;
    explicit IniReader(const WCHAR* path) { Load(path); }
    ~IniReader();
    IniReader(const IniReader&) = delete;
    IniReader& operator=(const IniReader&) = delete;

    // True when the file was read; replaces everything the reader held. Bytes are text of the
    // system's ANSI code page; a file in UTF-16 or UTF-32 is not read.
    bool Load(const WCHAR* path);
    void Close();

    const std::u16string& GetPath() const { return m_path; }
    bool FileExists() const { return m_fileRead; }
    const std::vector<IniReaderSection>& GetSections() const { return m_sections; }
    // The first section named `name` (any letter case); throws IniException2.
    const IniReaderSection& FindSection(const WCHAR* name) const;
    bool HasSection(const WCHAR* name) const;

private:
    bool m_fileRead = false;
    std::u16string m_path;
    IniDocument* m_document = nullptr;
    std::vector<IniReaderSection> m_sections;
};

}  // namespace TavoToolbox
