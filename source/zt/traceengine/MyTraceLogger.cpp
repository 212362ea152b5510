/*
 * Formats trace lines and passes them to an engine library found through the registry or the
 * shared folder. The constructor loads the engine, reads the tag file and only then sets
 * m_enabled, which Trace and TraceError test before they touch anything else. Both build their
 * line in stack buffers and meet in Send, which copies it into an entry borrowed from the engine
 * and submits it. Whatever keeps the engine from loading leaves the logger silent instead of
 * failing its owner.
 */
#include "MyTraceLogger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "AbsTime.h"
#include "Exceptions.h"
#include "Path.h"
#include "RegKey.h"
#include "Status.h"
#include "TraceConfiguration.h"
#include "windows.h"

// Lines are cut to their fixed buffers on purpose.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace zt::traceengine
{

using hvx::DLLWString;
using hvx::osdep::SharedLibrary;

namespace
{

constexpr size_t kConfigurationLimit = 1 << 20;  // a tag list, never more

// The library and one interface of it, released together: the interface first.
template <class Interface>
struct Loaded
{
    std::unique_ptr<SharedLibrary> library;
    Interface* object = nullptr;
    // The body runs before the members are destroyed, so the interface is released while library
    // still holds the code that Release runs in.
    ~Loaded()
    {
        if (object)
        {
            object->Release();
        }
    }
};

// The engine is loaded only from its installation folder: a bare name would let the library
// search pick up any file of that name.
template <class Interface>
bool LoadEngineInterface(Loaded<Interface>& loaded)
{
    hvx::Status status{};
    // Starting from failure means that a factory which never writes the status is not taken for a
    // success.
    status.SetFailed();
    const DLLWString folder = MyTraceLogger::GetTraceEngineDir();
    const DLLWString path = hvx::osdep::PathJoin(folder, DLLWString(u"zt_traceengine"));
    if (!hvx::osdep::IsAbsolutePath(path))
    {
        return false;
    }
    auto library = std::make_unique<SharedLibrary>(path, true, false);
    const hvx::osdep::InterfaceGetter getter(Interface::kVersion, &status, DLLWString(u"_GetInterface@8"));
    hvx::osdep::IRefCounted* const object = getter.GetInterface(*library);
    // loaded is written only after this check, so a caller that gets false holds an empty one.
    if (!object || status.code < 0)
    {
        return false;
    }
    // The version asked for decides the interface.
    loaded.object = static_cast<Interface*>(object);
    loaded.library = std::move(library);
    return true;
}

// The thread's number in upper-case hexadecimal, in a fixed buffer: traces allocate nothing.
struct ThreadText
{
    // An id of 32 bits needs at most 8 digits, which fits with its terminator; 6699 becomes
    // "1A2B".
    ThreadText() { std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(GetCurrentThreadId())); }
    char text[16];
};

}  // namespace

// The header only declares this type, so its users need not see Loaded; the logger's destructor is
// defined in this file, where the type is complete.
struct MyTraceLogger::Engine : Loaded<ITraceEngine2>
{
};

TraceTag::TraceTag(const std::string& name, int32_t level, bool enabled)
    : m_name{}, m_level(level), m_enabled(enabled)
{
    // Copies at most 127 bytes into the zeroed array, so the last byte stays 0 and the name is
    // terminated at any length.
    std::strncpy(m_name, name.c_str(), sizeof(m_name) - 1);
}

// One try covers both loads and the reading of the file: a library exception in any of them leaves
// the logger off, with m_enabled still false and no engine or tags kept.
MyTraceLogger::MyTraceLogger(const std::string& loggerName, bool askConfiguration) : m_name(loggerName)
{
    try
    {
        if (askConfiguration)
        {
            // Lives only in this block, so the configuration interface and its library reference
            // are gone before the engine is loaded.
            Loaded<ITraceEngineConfiguration> configuration;
            if (LoadEngineInterface(configuration))
            {
                configuration.object->Configure();
            }
        }
        auto engine = std::make_unique<Engine>();
        if (!LoadEngineInterface(*engine))
        {
            return;
        }
        m_engine = std::move(engine);
        Configure();
        // Set last, since the trace calls rely on m_engine and m_tags once this is true.
        m_enabled = true;
    }
    catch (const hvx::exception::Exception&)
    {
        m_engine.reset();
        m_tags.reset();
    }
}

MyTraceLogger::~MyTraceLogger()
{
    m_enabled = false;
    m_tags.reset();
    m_engine.reset();
}

// The fallback is taken when opening the key or reading the value raises. A value that is present
// is returned as it stands, even a relative one, which LoadEngineInterface then refuses.
DLLWString MyTraceLogger::GetTraceEngineDir()
{
    try
    {
        const hvx::osdep::RegKey key(1, u"TraceEngine", true, false);
        return key.GetString(u"installDir", nullptr, true);
    }
    catch (const hvx::exception::Exception&)
    {
        return hvx::osdep::PathJoin(hvx::osdep::GetZTSharedDir(), DLLWString(u"TraceEngine"));
    }
}

// Needs m_engine to be set. The tag table is created before the file is opened, so a missing file
// leaves 256 null entries, and each of them reads as switched off.
void MyTraceLogger::Configure()
{
    m_showTagNames = m_engine->object->ShowTagNames();
    m_tags = std::make_unique<std::array<std::unique_ptr<TraceTag>, kTagCount>>();
    char16_t folder[MAX_PATH + 1] = {};
    m_engine->object->GetConfigurationFolder(folder, MAX_PATH + 1);
    const DLLWString file = hvx::osdep::PathJoin(DLLWString(folder), DLLWString((m_name + ".cfg").c_str()));

    hvx::osdep::BinaryFile input;
    if (input.Open(file, hvx::osdep::BinaryFile::ReadOnly) != 0)
    {
        return;  // no file: only errors are traced
    }
    std::string text;
    char buffer[4096];
    int read = 0;
    // The limit is tested before each read, so the text can pass it by at most 4095 bytes.
    while (text.size() < kConfigurationLimit && (read = input.Read(buffer, sizeof(buffer))) > 0)
    {
        text.append(buffer, static_cast<size_t>(read));
    }
    ForEachTraceConfigLine(text,
                           [this](std::string_view line)
                           {
                               const TraceConfigLine parsed = ParseTraceConfigLine(line);
                               // A tag needs at least a name and a number. Output_File is passed
                               // over only in its three-field form.
                               if (parsed.fields < 2 || (parsed.fields == 3 && parsed.name == "Output_File"))
                               {
                                   return;
                               }
                               // Must come before the cast and the indexing below: 255 is the last
                               // valid number, and 256 or -1 is ignored.
                               if (parsed.number < 0 || parsed.number >= kTagCount)
                               {
                                   return;
                               }
                               // A later line for the same number replaces the earlier one, so
                               // "Pool : 4 : yes" followed by "Pool : 4 : no" leaves tag 4 off.
                               const auto level = static_cast<int32_t>(parsed.number);
                               (*m_tags)[static_cast<size_t>(level)] = std::make_unique<TraceTag>(
                                   parsed.name, level, parsed.fields == 3 && parsed.yes);
                           });
}

// The range is checked before the table is indexed, so any number may be passed; one the file
// never mentioned has a null entry and is off.
bool MyTraceLogger::IsEnabled(int32_t tag) const
{
    if (!m_enabled || !m_tags || tag < 0 || tag >= kTagCount)
    {
        return false;
    }
    const TraceTag* const entry = (*m_tags)[static_cast<size_t>(tag)].get();
    return entry && entry->Enabled();
}

// IsEnabled also proves that the tag's entry exists, which the call to Name relies on. The message
// is cut to 511 characters first, and the line is cut again once the prefix is added, so a long
// message loses its tail and never its prefix.
void MyTraceLogger::Trace(int32_t tag, const char* function, const char* format, ...)
{
    if (!IsEnabled(tag))
    {
        return;
    }
    char message[kLineLimit + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    char line[kLineLimit + 1];
    const ThreadText thread;
    if (m_showTagNames)
    {
        std::snprintf(line, sizeof(line), "t=%s | %s | %s | %s | %s", thread.text, m_name.c_str(),
                      (*m_tags)[static_cast<size_t>(tag)]->Name(), function ? function : "", message);
    }
    else
    {
        std::snprintf(line, sizeof(line), "t=%s | %s | %s | %s", thread.text, m_name.c_str(),
                      function ? function : "", message);
    }
    Send(line);
}

// Errors carry no tag and depend on m_enabled alone, so they are written even when there is no
// configuration file.
void MyTraceLogger::TraceError(const char* function, const char* format, ...)
{
    if (!m_enabled)
    {
        return;
    }
    char message[kLineLimit + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    char line[kLineLimit + 1];
    std::snprintf(line, sizeof(line), "t=%s | ERROR | %s | %s | %s", ThreadText().text, m_name.c_str(),
                  function ? function : "", message);
    Send(line);
}

// Relies on the callers having checked m_enabled, which implies an engine. With no free entry the
// line is dropped and the engine is told.
void MyTraceLogger::Send(const char* line)
{
    ITraceEngine2* const engine = m_engine->object;
    TraceEntry* const entry = engine->GetFreeEntry();
    if (!entry)
    {
        engine->ReportNoFreeEntry();
        return;
    }
    // Bounds the entry's own count so that the subtraction for room cannot wrap. With 12 bytes in
    // use room is 500, and a line of 20 characters adds 21 with its terminator, making used 33. A
    // line that does not fit is cut, terminator included, so used marks the end of the text.
    const size_t used = std::min<size_t>(entry->used, sizeof(entry->text));
    const size_t room = sizeof(entry->text) - used;
    const size_t length = std::min(std::strlen(line) + 1, room);
    const hvx::osdep::AbsTime now = hvx::osdep::AbsTime::Now();
    for (int word = 0; word < 4; ++word)
    {
        entry->stamp[word] = now.Word(word);
    }
    std::memcpy(entry->text + used, line, length);
    entry->used = static_cast<uint32_t>(used + length);
    engine->Submit(entry);
}

}  // namespace zt::traceengine
