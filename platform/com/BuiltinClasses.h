#pragma once
// The classes CoCreateInstance can make: built-in substitutes that other facilities register.
// A factory answers as a class factory's CreateInstance does (E_NOINTERFACE for an interface the
// class lacks, CLASS_E_NOAGGREGATION for an outer object it cannot serve).
#include <functional>

#include "combaseapi.h"

namespace winplatform
{

using BuiltinClassFactory = std::function<HRESULT(IUnknown* outer, REFIID iid, void** object)>;

// Registers (or replaces) the class; thread-safe.
void RegisterBuiltinClass(REFCLSID clsid, BuiltinClassFactory factory);
// False when the class was not registered.
bool UnregisterBuiltinClass(REFCLSID clsid);

// Registers a class from a static object's constructor: one line beside the class.
struct BuiltinClassRegistration
{
    BuiltinClassRegistration(REFCLSID clsid, BuiltinClassFactory factory)
    {
        RegisterBuiltinClass(clsid, std::move(factory));
    }
};

}  // namespace winplatform
