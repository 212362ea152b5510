/*
 * Keeps the XML library running between its first and its last user by means of one process-wide
 * count. A use taken by InitializeXml must be given back by one UninitializeXml, except when the
 * call raised, since then it has already been given back. The library's memory comes from a
 * manager that is independent of this count.
 */
#include "toolbox/XmlPlatform.h"

#include <new>
#include <stdexcept>

#include <xercesc/util/PlatformUtils.hpp>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/Registry.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

namespace
{

// Only the steps from 0 to 1 and from 1 to 0 touch the library; a second user moves it from 1 to 2
// and changes nothing else.
LONG g_useCount = 0;
bool g_failNextInitialization = false;

class ProcessMemoryManager final : public xercesc::MemoryManager
{
public:
    // Exceptions draw on the same manager, so one that is still held after Terminate can be freed.
    xercesc::MemoryManager* getExceptionMemoryManager() override { return this; }
    void* allocate(XMLSize_t size) override
    {
        // Failure leaves as std::bad_alloc, so the library is not handed a null block.
        void* block = ::operator new(size, std::nothrow);
        if (block == nullptr)
        {
            throw std::bad_alloc();
        }
        return block;
    }
    void deallocate(void* block) override { ::operator delete(block); }
};

}  // namespace

xercesc::MemoryManager* GetXmlMemoryManager()
{
    // Never destroyed: the library may free blocks through it during static destruction.
    static ProcessMemoryManager* manager = new ProcessMemoryManager();
    return manager;
}

LONG GetXmlPlatformUseCount()
{
    return g_useCount;
}

void InitializeXml()
{
    ++g_useCount;
    if (g_useCount != 1)
    {
        return;
    }
    try
    {
        if (g_failNextInitialization)
        {
            // Cleared before the throw, so the next attempt is a real one.
            g_failNextInitialization = false;
            throw std::runtime_error("refused");
        }
        // The library takes its manager here, and one passed in is not deleted by Terminate.
        xercesc::XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, GetXmlMemoryManager());
    }
    catch (...)
    {
        // Undo the use, or no later use would try again and every user would run on a platform
        // that never came up.
        --g_useCount;
        RaiseError(ErrorCodes::XmlFailed, u"Unable to initialize Xerces.");
    }
}

void UninitializeXml()
{
    // An unmatched call is ignored. At -1 the next InitializeXml would only reach 0 and skip the
    // initialisation.
    if (g_useCount <= 0)
    {
        return;
    }
    --g_useCount;
    if (g_useCount != 0)
    {
        return;
    }
    try
    {
        xercesc::XMLPlatformUtils::Terminate();
    }
    catch (...)
    {
        // Logging can fail too, and destructors call this function, so nothing may escape.
        try
        {
            AddToDebugLog(u"%s failed.", u"TavoToolbox::UninitializeXml");
        }
        catch (...)
        {
        }
    }
}

void GetXercesDllPath(StrictPath& path)
{
    AddToDebugLog(u"Checking registry for Xerces path");
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Common\\Xml\\Xerces\\2.7", KEY_QUERY_VALUE,
                   &key) != ERROR_SUCCESS)
    {
        AddToDebugLog(u"Could not open registry key. The shared Xerces DLL is not installed.");
        return;
    }
    // Closes the key on every way out, including the errors raised below.
    struct KeyCloser
    {
        HKEY& key;
        ~KeyCloser() { RegCloseKey(&key); }
    } closer{key};
    std::u16string dllPath;
    if (RegQueryString(key, u"DllPath", dllPath) != ERROR_SUCCESS)
    {
        RaiseError(ErrorCodes::NotFound, u"Could not query registry value");
        return;
    }
    if (!FileExists(dllPath.c_str()))
    {
        RaiseError(ErrorCodes::NotFound, u"Xerces dll not found at path: %s", dllPath.c_str());
        return;
    }
    AddToDebugLog(u"Xerces dll found at path: %s", dllPath.c_str());
    path.Assign(dllPath.c_str(), 0);
}

namespace XmlTesting
{
void FailNextInitialization()
{
    g_failNextInitialization = true;
}
}  // namespace XmlTesting

}  // namespace TavoToolbox
