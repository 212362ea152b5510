#include "msi/LibmsiOpen.h"

#include <dlfcn.h>
#include <gsf/gsf-infile.h>

#include <mutex>
#include <utility>
#include <vector>

namespace
{

// The children libmsi takes while the current thread's open runs; null outside an open.
thread_local std::vector<GObject*>* t_children = nullptr;

// Runs from GObject's own finalisation, after libmsi's: each child still holds our reference and,
// when libmsi forgot its own, exactly one more. A child someone else still holds keeps theirs.
void ReleaseChildren(gpointer data)
{
    auto* children = static_cast<std::vector<GObject*>*>(data);
    for (GObject* child : *children)
    {
        if (g_atomic_int_get(&child->ref_count) == 2)
        {
            g_object_unref(child);
        }
        g_object_unref(child);
    }
    delete children;
}

}  // namespace

// libmsi reads the package's children through this function of the compound-file library; the
// layer's definition comes first in the lookup order and passes each call on.
extern "C" __attribute__((visibility("default"))) GsfInput* gsf_infile_child_by_index(GsfInfile* infile,
                                                                                      int i)
{
    using Function = GsfInput* (*)(GsfInfile*, int);
    static const auto next = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "gsf_infile_child_by_index"));
    GsfInput* child = next ? next(infile, i) : nullptr;
    if (child && t_children)
    {
        t_children->push_back(G_OBJECT(g_object_ref(child)));
    }
    return child;
}

namespace winplatform::msi
{
namespace
{

GQuark ChildrenKey()
{
    static const GQuark key = g_quark_from_static_string("zt-libmsi-children");
    return key;
}

// The children libmsi takes on this thread while it lives are noted in `children`.
class ChildCapture
{
public:
    explicit ChildCapture(std::vector<GObject*>* children) : m_outer(std::exchange(t_children, children)) {}
    ChildCapture(const ChildCapture&) = delete;
    ChildCapture& operator=(const ChildCapture&) = delete;
    ~ChildCapture() { t_children = m_outer; }

private:
    std::vector<GObject*>* m_outer;
};

}  // namespace

LibmsiDatabase* OpenLibmsiDatabase(const char* path, guint flags, const char* output, GError** error)
{
    // libmsi's opens run one at a time, as they always have in the layer.
    static std::mutex serial;
    const std::lock_guard lock(serial);
    auto* children = new std::vector<GObject*>;
    LibmsiDatabase* db = nullptr;
    {
        const ChildCapture capture(children);
        db = libmsi_database_new(path, flags, output, error);
    }
    if (!db)
    {
        ReleaseChildren(children);
        return nullptr;
    }
    g_object_set_qdata_full(G_OBJECT(db), ChildrenKey(), children, ReleaseChildren);
    return db;
}

gboolean CommitLibmsiDatabase(LibmsiDatabase* db, GError** error)
{
    const ChildCapture capture(
        static_cast<std::vector<GObject*>*>(g_object_get_qdata(G_OBJECT(db), ChildrenKey())));
    return libmsi_database_commit(db, error);
}

}  // namespace winplatform::msi
