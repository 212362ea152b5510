#pragma once
// What both product-notification stand-ins share: their folder (where the caller loaded them from),
// the answers read from an ini file beside them ("<name>.ini"), and one line per call appended to
// "<name>.log" there, with the arguments as they arrived. Answers of the ini:
//   [Status]   a function's name = its status, or a list "1,1,0" of successive answers (the last
//              repeats); unnamed functions answer 0
//   [Answers]  Handle, PathToDll, ErrorMessage
//   [Product <name> <version>], [Distribution <guid> <version> <languages>]: Messages=12,13
//   [Message <id>]: Title, Body, Url, Severity; NotText=Title (or Body, Url) answers that text as a
//              VARIANT that holds no BSTR
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <oleauto.h>

#include "files/PathMapping.h"
#include "kernel/Utf.h"

namespace phonehomestandin
{

inline std::filesystem::path OwnFolder()
{
    Dl_info info{};
    static const int anchor = 0;
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr)
    {
        return {};
    }
    return std::filesystem::absolute(info.dli_fname).parent_path();
}

inline std::string Lower(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

inline std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of a key, "" when missing; read afresh each time, so tests may change it between calls.
inline std::string IniValue(const char* library, const std::string& section, const std::string& key)
{
    std::ifstream in(OwnFolder() / (std::string(library) + ".ini"));
    std::string line;
    bool inSection = false;
    while (std::getline(in, line))
    {
        line = Trim(line);
        if (line.empty() || line[0] == ';')
        {
            continue;
        }
        if (line.front() == '[' && line.back() == ']')
        {
            inSection = Lower(Trim(line.substr(1, line.size() - 2))) == Lower(section);
            continue;
        }
        const size_t equals = line.find('=');
        if (inSection && equals != std::string::npos && Lower(Trim(line.substr(0, equals))) == Lower(key))
        {
            return Trim(line.substr(equals + 1));
        }
    }
    return {};
}

inline std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
    {
        if (!Trim(item).empty())
        {
            items.push_back(Trim(item));
        }
    }
    return items;
}

// The function's next status from [Status].
inline LONG Status(const char* library, const char* function)
{
    static std::mutex lock;
    static std::map<std::string, size_t> calls;
    const std::vector<std::string> answers = SplitList(IniValue(library, "Status", function));
    if (answers.empty())
    {
        return 0;
    }
    std::lock_guard guard(lock);
    size_t& call = calls[std::string(library) + "." + function];
    const std::string& answer = answers[std::min(call, answers.size() - 1)];
    ++call;
    return static_cast<LONG>(std::stol(answer, nullptr, 0));
}

inline std::string Text(const char16_t* text)
{
    return text == nullptr ? "(null)" : winplatform::ToUtf8(text);
}

// Appends "function(a, b, ...)" to the library's log with one write.
inline void LogCall(const char* library, const char* function, const std::vector<std::string>& arguments)
{
    std::string line = std::string(function) + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        line += (i == 0 ? "" : ", ") + arguments[i];
    }
    line += ")\n";
    const std::string path = (OwnFolder() / (std::string(library) + ".log")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

inline void SetText(VARIANT* out, const std::string& text, bool asText = true)
{
    if (out == nullptr)
    {
        return;
    }
    VariantInit(out);
    if (!asText)
    {
        out->vt = VT_I4;
        out->lVal = 42;
        return;
    }
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(winplatform::FromUtf8(text).c_str());
}

inline DWORD Handle(const char* library, DWORD fallback)
{
    const std::string value = IniValue(library, "Answers", "Handle");
    return value.empty() ? fallback : static_cast<DWORD>(std::stoul(value, nullptr, 0));
}

}  // namespace phonehomestandin

#define PHONEHOME_EXPORT extern "C" __attribute__((visibility("default")))
