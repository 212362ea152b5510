// One property value of each of the eight host types: DataObjGet<T>Value and DataObjSet<T>Value.
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ExportFrame.h"
#include "HostBinding.h"
#include "Library.h"
#include "References.h"
#include "TypeTable.h"

namespace gvstorage
{
namespace
{

using namespace zt::qrs;

// Six engine codes end as kPropertyMissing, so that status does not tell which of them occurred.
// kNameNotUnique is not listed, because WriteFrom returns it without an engine exception.
const CodeTable kSetCodes = {{-4112, kObjectGone},      {-4110, kPropertyMissing}, {-4108, kPropertyMissing},
                             {-1803, kPropertyMissing}, {-1601, kPropertyMissing}, {-1500, kPropertyMissing},
                             {-1304, kObjectGone},      {-1302, kUnknownType},     {-1002, kPropertyReadOnly},
                             {-503, kPropertyMissing}};

// Gives the host a defined result after a failure. A string goes through SetHostText, since
// zeroing would wipe the handle itself instead of emptying its text; the other types, time stamps
// included, get all bytes zero.
template <class M>
void WriteFailureValue(typename M::Value* value)
{
    if constexpr (kIsString<M>)
    {
        SetHostText("", 0, value);
    }
    else
    {
        std::memset(value, 0, sizeof *value);
    }
}

// Tries three routes in order: a channel's "datatype", a name with a dot, and a plain attribute. A
// property that exists but is empty returns kNoValue with the output not yet touched; Get then
// writes the failure value.
template <class M>
int32_t ReadInto(IQrsInstance* instance, const zt::hvx::DLLWString& name, typename M::Value* value)
{
    // A channel's "datatype" is the type of its value column (as its name, or its code).
    if constexpr (!std::is_same_v<M, TimeType>)
    {
        // Time stamps are left out at compile time, because a type code cannot be cast to
        // HostTime; for them "datatype" is looked up like other names.
        if (CompareExact(name.c_str(), u"datatype") == 0 &&
            ObjectIsOfType(instance, u"aomeasurementquantity"))
        {
            Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance));
            Held<IQrsInstance> measurement(access->RelatedInstance(u"measurement"));
            Held<IQrsChannelCollection> channels(measurement->ChannelCollection());
            Held<IQrsAttribute> column(channels->ValueColumn(instance));
            const int32_t code = column->TypeCode();
            if constexpr (kIsString<M>)
            {
                // For a column of doubles a string read gives the text DT_DOUBLE, while a numeric
                // read gives the number kTypeDouble cast to the host's type.
                SetHostWide(DataTypeName(code), value);
            }
            else
            {
                *value = static_cast<typename M::Value>(code);
            }
            return kOk;
        }
    }
    // Names with a dot are resolved by the instance access, which returns a list of values; only
    // the first is delivered.
    if (name.find(u'.') != zt::hvx::DLLWString::npos)
    {
        Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance));
        Held<IQrsValues> values(access->AttributeValue(name.c_str()));
        if (values->Count() == 0)
        {
            return kNoValue;
        }
        if constexpr (kIsString<M>)
        {
            SetHostWide(values->GetText(0).c_str(), value);
        }
        else
        {
            values->GetFirst(M::kCode, value);
        }
        return kOk;
    }
    Held<IQrsAttribute> attribute(instance->Attribute(name.c_str()));
    // Tested before the read, which addresses index 0 and so needs at least one value.
    if (attribute->ValueCount() == 0)
    {
        return kNoValue;
    }
    Held<IQrsValue> one(ValueInterface(attribute.get()));
    if constexpr (kIsString<M>)
    {
        SetHostWide(one->GetText(0, 0).c_str(), value);
    }
    else
    {
        *value = ReadValue<M>(one.get());
    }
    return kOk;
}

template <class M>
int32_t Get(HostHandle ref, HostHandle name, typename M::Value* value, HostHandle* errText)
{
    int32_t status;
    {
        LibraryLock lock;
        status = GetterReferenceStatus(ref);
        if (status == kOk)
        {
            status = IsValid(name)
                         ? EngineWork(kPropertyGetCodes,
                                      [&]
                                      {
                                          Held<IQrsInstance> instance(ObjectOf(ref));
                                          return ReadInto<M>(instance.get(), WideFromHost(name), value);
                                      })
                         : kInvalidHandle;
            // This sits inside the reference test: a bad name or a failed read clears the host's
            // value, while a reference that fails the test leaves it as the caller passed it.
            if (status != kOk)
            {
                WriteFailureValue<M>(value);
            }
        }
    }
    return WriteErrorText(errText, "Get property", status);
}

// Whether another child of the instance's parent already has the name: channels of a group,
// groups of the root.
bool SiblingHasName(IQrsInstance* instance, const char16_t* up, const char16_t* down,
                    const zt::hvx::DLLWString& newName)
{
    // up names the relation from the instance to its parent, down the relation from the parent
    // back to its children; the search goes up once and then through the children.
    Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance));
    Held<IQrsInstance> parent(access->RelatedInstance(up));
    Held<IQrsInstanceAccess> parentAccess(QueryInstanceAccess(parent.get()));
    Held<IQrsInstList> siblings(parentAccess->RelatedInstances(down));
    bool taken = false;
    for (int32_t i = 0; i < siblings->Count(); ++i)
    {
        Held<IQrsInstance> sibling(siblings->Item(i));
        // The parent's list can include the instance itself. Without this skip, giving a channel
        // the name it already has would be refused as a duplicate.
        if (sibling.get() == instance)
        {
            continue;
        }
        Held<IQrsInstanceAccess> siblingAccess(QueryInstanceAccess(sibling.get()));
        // Case is ignored, so "Speed" and "speed" collide. The loop runs on after a match, and |=
        // keeps the earlier hit.
        taken |= CompareIgnoreCase(siblingAccess->TextAttribute(u"name").c_str(), newName.c_str()) == 0;
    }
    return taken;
}

// The attributes of the instance written last that are known to exist: a property written again
// is looked up, a new one made first, so neither costs an exception. A hint only: an instance
// gone and another at its address, or an attribute another caller made, take the slower path.
// Guarded by the library lock.
class KnownAttributes
{
public:
    static bool Holds(IQrsInstance* instance, const zt::hvx::DLLWString& name)
    {
        // The address is compared first, so names noted for another instance do not count.
        return instance == s_instance &&
               s_names.find(std::u16string_view(name.c_str(), name.length())) != s_names.end();
    }
    // For a name Holds did not know.
    static void Note(IQrsInstance* instance, const zt::hvx::DLLWString& name)
    {
        // One instance is remembered at a time. Writing to two instances in turn empties the table
        // at each change, and their names are then unknown again.
        if (instance != s_instance)
        {
            s_instance = instance;
            s_names = {};  // a fresh table: clearing a large one walks all its buckets
        }
        s_names.emplace(name.c_str(), name.length());
    }

private:
    // is_transparent here and std::equal_to<> in the set let find take a string view, so a lookup
    // builds no std::u16string. This works because the standard gives a string and a view of the
    // same text equal hashes.
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
    };
    // Only compared, never dereferenced, and it holds no reference, so it may outlast the
    // instance.
    inline static IQrsInstance* s_instance = nullptr;
    inline static std::unordered_set<std::u16string, Hash, std::equal_to<>> s_names;
};

// With create equal to 1 a missing property is added with the type code of M; with other values it
// gives kPropertyMissing. An attribute that already exists is used as it is, whatever its type.
template <class M>
int32_t WriteFrom(IQrsInstance* instance, const zt::hvx::DLLWString& name, const typename M::Value* value,
                  int32_t create)
{
    if constexpr (kIsString<M>)
    {
        // Comes before the attribute is looked up, so a refused rename changes nothing. Other
        // string properties, and stores without unique names, skip the search through the
        // siblings.
        if (CompareIgnoreCase(name.c_str(), u"name") == 0 && IsUniqueNameStore(StoreTypeOf(instance)))
        {
            const zt::hvx::DLLWString newName = WideFromHost(*value);
            if ((ObjectIsOfType(instance, u"ybk_channel") &&
                 SiblingHasName(instance, u"group", u"channels", newName)) ||
                (ObjectIsOfType(instance, u"ybk_channelgroup") &&
                 SiblingHasName(instance, u"root", u"channelgroups", newName)))
            {
                return kNameNotUnique;
            }
        }
    }
    Held<IQrsAttribute> attribute;
    // Asked once, ahead of the attribute work, since it decides both which path is taken and
    // whether the name is noted afterwards.
    const bool known = KnownAttributes::Holds(instance, name);
    if (create == 1 && !known)
    {
        // Likely a new property: made first, so that the engine throws no "missing" on the way.
        // One that exists after all (the hint is only a hint) answers "exists" and is used.
        try
        {
            instance->AddAttribute(name.c_str(), M::kCode);
        }
        catch (const Exception& error)
        {
            // kTypeMismatch is the one code taken to mean that the name is already there, and the
            // lookup after the try then fetches it. Other codes are real failures and go on to the
            // caller's code table.
            if (error.Code() != kTypeMismatch)
            {
                throw;
            }
        }
        attribute = instance->Attribute(name.c_str());
    }
    else
    {
        // A failed lookup is not an error yet: it leaves attribute empty, and create decides what
        // follows. With create equal to 1 this branch is entered only for a name the hint knows,
        // so the AddAttribute below repairs a hint that no longer holds.
        try
        {
            attribute = instance->Attribute(name.c_str());
        }
        catch (const Exception&)
        {
        }
        if (!attribute)
        {
            if (create != 1)
            {
                return kPropertyMissing;
            }
            instance->AddAttribute(name.c_str(), M::kCode);
            attribute = instance->Attribute(name.c_str());
        }
    }
    // Noted only after the attribute has been obtained, so a creation that throws leaves no entry
    // behind.
    if (!known)
    {
        KnownAttributes::Note(instance, name);
    }
    Held<IQrsValue> one(ValueInterface(attribute.get()));
    if constexpr (kIsString<M>)
    {
        one->SetText(0, 0, WideFromHost(*value).c_str());
    }
    else
    {
        WriteValue<M>(one.get(), *value);
    }
    return kOk;
}

template <class M>
int32_t Set(HostHandle ref, HostHandle name, const typename M::Value* value, int32_t create,
            HostHandle* errText)
{
    int32_t status;
    {
        LibraryLock lock;
        status = PropertyWork(ref, name, kSetCodes,
                              [&]
                              {
                                  // The instance is held inside the lambda and so released while
                                  // the library lock is still taken; the hint table used by
                                  // WriteFrom depends on that lock as well.
                                  Held<IQrsInstance> instance(ObjectOf(ref));
                                  return WriteFrom<M>(instance.get(), WideFromHost(name), value, create);
                              });
    }
    return WriteErrorText(errText, "Set property", status);
}

}  // namespace
}  // namespace gvstorage

using namespace gvstorage;

// Both exports pass the value by pointer, even for one byte, and the setter takes it as const.
// T##Type::Value makes the pointer a HostHandle pointer for strings and a HostTime pointer for
// time stamps.
#define GVS_VALUE_EXPORTS(T)                                                                              \
    GVS_EXPORT int32_t DataObjGet##T##Value(HostHandle ref, HostHandle name, T##Type::Value* value,       \
                                            HostHandle* errText)                                          \
    {                                                                                                     \
        return Barrier([&] { return Get<T##Type>(ref, name, value, errText); });                          \
    }                                                                                                     \
    GVS_EXPORT int32_t DataObjSet##T##Value(HostHandle ref, HostHandle name, const T##Type::Value* value, \
                                            int32_t create, HostHandle* errText)                          \
    {                                                                                                     \
        return Barrier([&] { return Set<T##Type>(ref, name, value, create, errText); });                  \
    }

GVS_VALUE_EXPORTS(Dbl)
GVS_VALUE_EXPORTS(Sgl)
GVS_VALUE_EXPORTS(I64)
GVS_VALUE_EXPORTS(I32)
GVS_VALUE_EXPORTS(I16)
GVS_VALUE_EXPORTS(U8)
GVS_VALUE_EXPORTS(Time)
GVS_VALUE_EXPORTS(String)
