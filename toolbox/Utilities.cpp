#include "toolbox/Utilities.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cwctype>
#include <memory>

#include <shlwapi.h>

#include "kernel/Utf.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/ProcessObjects.h"
#include "toolbox/SystemBridge.h"

namespace TavoToolbox
{
namespace
{

// Any variable of the toolbox tells which module holds it.
const int g_toolboxAnchor = 0;

bool EqualsNoCase(const WCHAR* a, const WCHAR* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
        {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace

HMODULE GetToolboxModuleHandle()
{
    DynamicSdkFunc<int>& getModuleHandleEx = ProcessObjects::Get().getModuleHandleEx;
    if (getModuleHandleEx.IsAvailable())
    {
        HMODULE module = nullptr;
        using Fn = BOOL(DWORD, LPCWSTR, HMODULE*);
        if (getModuleHandleEx.As<Fn>()(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       reinterpret_cast<LPCWSTR>(&g_toolboxAnchor), &module) &&
            module != nullptr)
        {
            return module;
        }
    }
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&g_toolboxAnchor), &module))
    {
        return module;
    }
    return nullptr;
}

void AppendLastSlash(WCHAR* text)
{
    if (text == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"TavoToolbox: Passed NULL string to %s", u"TavoToolbox::AppendLastSlash");
        return;
    }
    const size_t length = std::char_traits<WCHAR>::length(text);
    if (length > 0 && text[length - 1] != u'\\')
    {
        text[length] = u'\\';
        text[length + 1] = 0;
    }
}

WCHAR* RemoveLastSlash(WCHAR* text)
{
    if (text == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"TavoToolbox: Passed NULL string to %s", u"TavoToolbox::RemoveLastSlash");
        return nullptr;
    }
    size_t length = std::char_traits<WCHAR>::length(text);
    if (length > 0 && text[length - 1] == u'\\')
    {
        text[--length] = 0;
    }
    for (size_t i = length; i > 0; --i)
    {
        if (text[i - 1] == u'\\')
        {
            return text + i - 1;
        }
    }
    return nullptr;
}

void CutToParentDirectory(WCHAR* text, size_t bufferSize)
{
    if (text == nullptr || bufferSize == 0)
    {
        return;
    }
    RemoveLastSlash(text);
    std::u16string value(text);
    if (value.empty())
    {
        value = u"..\\";
    }
    else if (value.size() >= 2 && value.ends_with(u".."))
    {
        value += u"\\..\\";
    }
    else
    {
        size_t searchFrom = 0;
        if (value.starts_with(u"\\\\"))
        {
            // The server of a UNC text is not a component.
            const size_t afterServer = value.find(u'\\', 2);
            if (afterServer == std::u16string::npos)
            {
                value.clear();
            }
            searchFrom = afterServer == std::u16string::npos ? 0 : afterServer + 1;
        }
        if (!value.empty())
        {
            const size_t last = value.rfind(u'\\');
            if (last == std::u16string::npos || last < searchFrom)
            {
                value.clear();
            }
            else
            {
                value.resize(last + 1);
            }
        }
    }
    const size_t length = std::min(value.size(), bufferSize - 1);
    std::char_traits<WCHAR>::copy(text, value.data(), length);
    text[length] = 0;
}

DWORD GetTextByteSize(const WCHAR* text)
{
    return text == nullptr ? 0 : static_cast<DWORD>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR));
}

bool DirectoryExists(const WCHAR* path)
{
    if (path == nullptr || !PathFileExistsW(path))
    {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const WCHAR* path)
{
    // Invalid attributes count as a folder, so the answer is false.
    return path != nullptr && PathFileExistsW(path) && (GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

const WCHAR* GetTimeString()
{
    thread_local std::u16string text;
    text = Bridge::LocalTimeCText();
    if (!text.empty() && text.back() == u'\n')
    {
        text.pop_back();
    }
    return text.c_str();
}

int GetProductOrderCategory(const WCHAR* name)
{
    static const WCHAR* const kCategories[] = {u"ZTARP",      u"OEMARP",           u"RVK", u"DotNetEngine",
                                               u"MSIEngine",  u"VS2005",           u"LegacyFavorFirst",
                                               u"",           u"LegacyFavorLast",  u"Patch"};
    if (name != nullptr)
    {
        for (int i = 0; i < 10; ++i)
        {
            if (EqualsNoCase(name, kCategories[i]))
            {
                return i;
            }
        }
    }
    return 7;
}

std::u16string GetTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    const std::string name = status == 0 && demangled ? demangled.get() : type.name();
    return u"class " + winplatform::FromUtf8(name);
}

}  // namespace TavoToolbox
