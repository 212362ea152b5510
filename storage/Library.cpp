/*
 * Creates the engine environment on demand, keeps it in the single shared LibraryState, and
 * releases it together with the engine once no references remain open.
 */
#include "Library.h"

#include "QrsEngine.h"

namespace gvstorage
{

LibraryState& Library()
{
    static LibraryState state;
    return state;
}

void CreateLibraryLock()
{
    InitializeCriticalSection(&Library().lock);
}

void DeleteLibraryLock()
{
    DeleteCriticalSection(&Library().lock);
}

void EnsureEnvironment()
{
    LibraryState& library = Library();
    if (library.environment)
    {
        return;
    }
    library.environment = CallQrsGetEnvironment(library.selector, u"", zt::qrs::kEnvironmentVersion);
    Held<zt::qrs::IQrsValues> version(library.environment->AttributeValue(u"qrsVersionInt32"));
    // When the engine gives no version, engineVersion keeps its earlier value.
    if (version && version->Count() > 0)
    {
        version->GetFirst(zt::qrs::kTypeI32, &library.engineVersion);
    }
}

void ReleaseEnvironment()
{
    LibraryState& library = Library();
    if (library.datalets)
    {
        // exchange clears the field before Release runs, so the state never holds a released
        // pointer.
        std::exchange(library.datalets, nullptr)->Release();
    }
    if (library.environment)
    {
        std::exchange(library.environment, nullptr)->Release();
    }
    ReleaseQrsEngine();
}

void ReleaseEngineWhenUnused()
{
    if (Library().openReferences == 0 && Library().environment)
    {
        ReleaseEnvironment();
    }
}

}  // namespace gvstorage
