#pragma once
// The check's owner of one GObject reference (the check links libmsi and gsf, not the layer).
#include <glib-object.h>

namespace winplatform::msi
{

template <class T>
struct Unref
{
    T* object;
    ~Unref()
    {
        if (object)
        {
            g_object_unref(object);
        }
    }
};

}  // namespace winplatform::msi
