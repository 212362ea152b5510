#include "toolbox/ini/IniReader.h"

#include "toolbox/Utilities.h"
#include "toolbox/ini/IniDocument.h"
#include "toolbox/ini/IniModel.h"

namespace TavoToolbox
{
namespace
{

std::u16string Widen(const std::string& text)
{
    const WideCharText wide(text.c_str(), CP_ACP);
    return wide.Get() == nullptr ? std::u16string() : std::u16string(wide.Get());
}

}  // namespace

const std::u16string& IniReaderSection::GetValue(const WCHAR* key) const
{
    for (const IniReaderItem& item : items)
    {
        if (_wcsicmp(item.name.c_str(), key) == 0)
        {
            return item.value;
        }
    }
    throw IniException2();
}

IniReader::~IniReader()
{
    Close();
}

void IniReader::Close()
{
    if (m_document != nullptr)
    {
        ini_free(m_document);
        m_document = nullptr;
        m_sections.clear();
    }
}

bool IniReader::Load(const WCHAR* path)
{
    Close();
    m_sections.clear();
    m_path = path == nullptr ? std::u16string() : std::u16string(path);
    m_fileRead = false;

    m_document = ini_create(0);
    if (m_document == nullptr)
    {
        return false;
    }
    ini_set_options(m_document, INI_EMPTY_VALUES | INI_STRIP_DOUBLE_QUOTES);
    m_fileRead = ini_load_file(m_document, m_path.c_str()) == INI_OK;
    if (!m_fileRead)
    {
        Close();
        return false;
    }

    // Items are taken by position from the document itself: a merged long value may share its key
    // with an earlier item, and a lookup by key would hand out the earlier item's value twice. The
    // section's own bytes also spare a round trip of its name through the code page.
    m_sections.reserve(m_document->sections.size());
    for (const auto& section : m_document->sections)
    {
        IniReaderSection read;
        read.name = Widen(section->name);
        read.items.reserve(section->items.size());
        for (const auto& item : section->items)
        {
            read.items.push_back(IniReaderItem{Widen(item->key), Widen(item->value)});
        }
        m_sections.push_back(std::move(read));
    }
    return true;
}

const IniReaderSection& IniReader::FindSection(const WCHAR* name) const
{
    for (const IniReaderSection& section : m_sections)
    {
        if (_wcsicmp(section.name.c_str(), name) == 0)
        {
            return section;
        }
    }
    throw IniException2();
}

bool IniReader::HasSection(const WCHAR* name) const
{
    try
    {
        FindSection(name);
        return true;
    }
    catch (const IniException2&)
    {
        return false;
    }
}

}  // namespace TavoToolbox
