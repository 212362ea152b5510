// Instances, their attributes and relations, containers, instance lists, channel collections,
// stores and their type catalogues.
#include "Objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/Utf.h"

namespace qrsex
{

using namespace zt::qrs;

namespace
{

// Lets the rest of the code treat a null string argument as an empty one.
std::u16string Str(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// The place of item `index` of a list of `size`; an index outside the list is a bad argument.
size_t ItemIndex(int32_t index, size_t size)
{
    if (index < 0 || static_cast<size_t>(index) >= size)
    {
        throw Exception(kBadArgument);
    }
    return static_cast<size_t>(index);
}

// Gives the text Create stores in a new channel's datatype attribute. Codes without a case, such
// as kTypeU16, become DT_UNKNOWN.
const char16_t* DataTypeName(int32_t type)
{
    switch (type)
    {
        case kTypeI16:
            return u"DT_SHORT";
        case kTypeI32:
            return u"DT_LONG";
        case kTypeI64:
            return u"DT_LONGLONG";
        case kTypeU8:
            return u"DT_BYTE";
        case kTypeFloat:
            return u"DT_FLOAT";
        case kTypeDouble:
            return u"DT_DOUBLE";
        case kTypeString:
            return u"DT_STRING";
        case kTypeTime:
            return u"DT_DATE";
        default:
            return u"DT_UNKNOWN";
    }
}

// Copies ElementSize(type) bytes from value, so the pointer must lead to at least one value of
// exactly that type. Text has no place in bytes and goes through Texts instead.
Run Single(int32_t type, const void* value)
{
    Run run;
    run.type = type;
    run.bytes.assign(static_cast<const uint8_t*>(value),
                     static_cast<const uint8_t*>(value) + ElementSize(type));
    return run;
}

Run Texts(std::vector<std::u16string> texts)
{
    Run run;
    run.type = kTypeString;
    run.texts = std::move(texts);
    return run;
}

// Releases an interface when it goes out of scope.
template <class T>
struct Held
{
    // Takes over a reference the caller already owns and does not add one; it fits the results of
    // Wrap and Item. Copying is barred because two holders would release the same reference twice.
    explicit Held(T* p = nullptr) : ptr(p) {}
    ~Held()
    {
        if (ptr)
        {
            ptr->Release();
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return ptr; }
    T* ptr;
};

// ---------------------------------------------------------------------------------------------
class ValuesObject : public Counted<IQrsValues>
{
public:
    // Owns its values, unlike the view made by the other constructor; SetAll and SetTexts work
    // just on this kind.
    explicit ValuesObject(Run run) : m_run(std::move(run)) {}
    // A view of a run kept by its owner (a channel's column), read in place.
    ValuesObject(std::shared_ptr<Instance> owner, const Run* view) : m_owner(std::move(owner)), m_view(view)
    {
    }

    int32_t Count() override
    {
        FailurePoint("Values.Count");
        return static_cast<int32_t>(Get().Count());
    }
    int32_t TypeCode() override
    {
        FailurePoint("Values.TypeCode");
        return Get().type;
    }
    void GetFirst(int32_t typeCode, void* value) override
    {
        FailurePoint("Values.GetFirst");
        if (Get().Count() == 0)
        {
            throw Exception(kValueMissing);
        }
        // Cuts out the first value before converting, so a long run is not converted for the sake
        // of one value. The caller's buffer must have room for one value of typeCode.
        const Run first = Get().Slice(0, 1).As(typeCode);
        std::memcpy(value, first.bytes.data(), first.bytes.size());
    }
    void GetAll(int32_t typeCode, void* buffer) override
    {
        FailurePoint("Values.GetAll");
        // A matching type is copied directly, without building a converted Run. In either case the
        // caller provides room for Count() values of typeCode.
        if (typeCode == Get().type)
        {
            std::memcpy(buffer, Get().bytes.data(), Get().bytes.size());
            return;
        }
        const Run converted = Get().As(typeCode);
        if (!converted.bytes.empty())
        {
            std::memcpy(buffer, converted.bytes.data(), converted.bytes.size());
        }
    }
    void SetAll(int32_t typeCode, const void* buffer, int32_t count) override
    {
        FailurePoint("Values.SetAll");
        const size_t size = ElementSize(typeCode);
        // An element size of 0 marks a code that cannot be filled from a plain buffer. A view is
        // refused because Get() would go on reading the owner's run and the new values in m_run
        // would not be seen.
        if (!size || count < 0 || m_view)
        {
            throw Exception(kBadArgument);
        }
        m_run.type = typeCode;
        m_run.texts.clear();
        m_run.bytes.assign(static_cast<const uint8_t*>(buffer),
                           static_cast<const uint8_t*>(buffer) + size * static_cast<size_t>(count));
    }
    QrsText GetText(int32_t index) override
    {
        FailurePoint("Values.GetText");
        const Run& run = Get();
        if (!IsTextType(run.type) || index < 0 || static_cast<size_t>(index) >= run.texts.size())
        {
            // A negative index or a run that is not text gives kConversion, an index past the end
            // kValueMissing. With two texts, index -1 gives the first code and index 2 the second.
            throw Exception(index < 0 || !IsTextType(run.type) ? kConversion : kValueMissing);
        }
        return MakeText(run.texts[static_cast<size_t>(index)]);
    }
    void SetTexts(const char16_t* const* texts, int32_t count) override
    {
        FailurePoint("Values.SetTexts");
        if (count < 0 || m_view)
        {
            throw Exception(kBadArgument);
        }
        m_run.type = kTypeString;
        m_run.bytes.clear();
        m_run.texts.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            // A null entry in the array becomes an empty text, so the count stays as given.
            m_run.texts.push_back(Str(texts[i]));
        }
    }
    const void* Data() override
    {
        FailurePoint("Values.Data");
        // The pointer leads into the run itself, with no copy. It is good while this object lives
        // and the run is not changed. SetTexts leaves bytes empty, so texts are read with GetText.
        return Get().bytes.data();
    }

    const Run& Get() const { return m_view ? *m_view : m_run; }

private:
    Run m_run;
    std::shared_ptr<Instance> m_owner;
    // Set for a view and null for an owned run. The view is valid because m_owner keeps the
    // Instance, and with it the viewed run, alive even after the instance is removed from its
    // store.
    const Run* m_view = nullptr;
};

// The reference belongs to the container, or for a view to the instance behind it, and must not be
// kept longer than that. A view may be of the very run the caller is about to write.
const Run& RunOf(IQrsValues* values)
{
    if (!values)
    {
        throw Exception(kBadArgument);
    }
    // Containers come only from this engine.
    return static_cast<ValuesObject*>(values)->Get();
}

// ---------------------------------------------------------------------------------------------
class StoreObject;
class InstanceObject;

// Declared ahead because the cast needs the complete InstanceObject, which comes further down.
InstanceObject* AsInstance(IQrsInstance* instance);

// Holds one reference for each entry, taken in Append and given back in the destructor. The same
// instance may be in the list more than once.
class InstListObject : public Counted<IQrsInstList>
{
public:
    int32_t Count() override
    {
        FailurePoint("InstList.Count");
        return static_cast<int32_t>(m_items.size());
    }
    IQrsInstance* Item(int32_t index) override
    {
        FailurePoint("InstList.Item");
        IQrsInstance* const item = m_items[ItemIndex(index, m_items.size())];
        // The caller gets a reference of its own and has to release it, whatever happens to the
        // list.
        item->AddRef();
        return item;
    }
    // Items are read by index and the list keeps no position, so there is nothing to set back.
    void Reset() override { FailurePoint("InstList.Reset"); }
    void Append(IQrsInstance* instance) override
    {
        FailurePoint("InstList.Append");
        if (!instance)
        {
            throw Exception(kBadArgument);
        }
        instance->AddRef();
        m_items.push_back(instance);
    }
    ~InstListObject() override
    {
        for (IQrsInstance* item : m_items)
        {
            item->Release();
        }
    }

private:
    std::vector<IQrsInstance*> m_items;
};

// ---------------------------------------------------------------------------------------------
class StoreObject : public Counted<IQrsStore>, public IQrsInstanceAccess
{
public:
    StoreObject(std::shared_ptr<StoreData> data, void (*onClose)(void*), void* context)
        : m_data(std::move(data)), m_onClose(onClose), m_context(context)
    {
    }
    // Instance, attribute and channel collection objects each hold a reference to the store, so
    // this runs after the last of them has gone. Nothing is saved here; what was not committed is
    // left to m_onClose.
    ~StoreObject() override
    {
        if (m_onClose)
        {
            m_onClose(m_context);
        }
    }

    // The class has two interface bases. These overrides send calls made through either one to the
    // single reference count in Counted, so a pointer to either interface keeps the same object
    // alive.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return Counted<IQrsStore>::QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Counted<IQrsStore>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Counted<IQrsStore>::Release(); }

    QrsText Name() override
    {
        FailurePoint("Store.Name");
        return MakeText(m_data->location);
    }
    QrsText TypeName() override
    {
        FailurePoint("Store.TypeName");
        return MakeText(m_data->typeName);
    }
    QrsText Version() override
    {
        FailurePoint("Store.Version");
        return MakeText(u"1.0");
    }
    IQrsTypeCatalogue* TypeCatalogue() override;
    IQrsInstance* CreateInstance(const char16_t* typeName) override;
    IQrsInstance* InstanceByKey(const char16_t* key) override;
    // A store without a file path lives in memory, and committing it succeeds without writing.
    void Commit() override
    {
        FailurePoint("Store.Commit");
        if (!m_data->file.empty())
        {
            SaveStore(*m_data);
        }
    }

    // Access through the store: queries, and otherwise its root instance.
    IQrsValues* AttributeValue(const char16_t* name) override;
    QrsText TextAttribute(const char16_t* name) override;
    bool BooleanAttribute(const char16_t* name) override;
    IQrsInstance* RelatedInstance(const char16_t* name) override;
    IQrsInstList* RelatedInstances(const char16_t* name) override;
    // The store offers attribute access for reading; writing has to go through an instance. Each
    // of these setters raises kBadArgument, whatever the name or value.
    void SetU8(const char16_t*, uint8_t) override { Refuse(); }
    void SetU16(const char16_t*, uint16_t) override { Refuse(); }
    void SetU32(const char16_t*, uint32_t) override { Refuse(); }
    void SetU64(const char16_t*, uint64_t) override { Refuse(); }
    void SetI8(const char16_t*, int8_t) override { Refuse(); }
    void SetI16(const char16_t*, int16_t) override { Refuse(); }
    void SetI32(const char16_t*, int32_t) override { Refuse(); }
    void SetI64(const char16_t*, int64_t) override { Refuse(); }
    void SetFloat(const char16_t*, float) override { Refuse(); }
    void SetDouble(const char16_t*, double) override { Refuse(); }
    void SetText(const char16_t*, const char16_t*) override { Refuse(); }
    void SetTime(const char16_t*, const QrsTime*) override { Refuse(); }
    void SetReferences(const char16_t*, IQrsInstList*) override { Refuse(); }

    const std::shared_ptr<StoreData>& Data() const { return m_data; }
    // One object per instance while any reference to it lives, so callers may compare pointers.
    IQrsInstance* Wrap(const std::shared_ptr<Instance>& instance)
    {
        // The map holds plain pointers without a reference. Counting them would keep each object
        // alive, and through it the store, for good. An object found here therefore gets an AddRef
        // for the caller, while a new one already carries the caller's reference.
        const auto it = m_wrapped.find(instance.get());
        if (it != m_wrapped.end())
        {
            it->second->AddRef();
            return it->second;
        }
        IQrsInstance* const made = NewInstanceObject(this, instance);
        m_wrapped.emplace(instance.get(), made);
        return made;
    }
    // Called by the destructor of InstanceObject, so that Wrap cannot hand out an object that is
    // gone. The Instance itself stays in the store.
    void Forget(const Instance* instance) { m_wrapped.erase(instance); }
    static IQrsInstance* NewInstanceObject(StoreObject* store, std::shared_ptr<Instance> instance);

protected:
    // Supplies the second interface to QueryInterface. The cast matters: the IQrsInstanceAccess
    // part lies at another address than the IQrsStore part.
    void* Other(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IQrsInstanceAccess) ? static_cast<IQrsInstanceAccess*>(this) : nullptr;
    }

private:
    [[noreturn]] static void Refuse() { throw Exception(kBadArgument); }

    std::shared_ptr<StoreData> m_data;
    void (*m_onClose)(void*);
    void* m_context;
    std::unordered_map<const Instance*, IQrsInstance*> m_wrapped;
};

// ---------------------------------------------------------------------------------------------
class AttributeObject : public Counted<IQrsAttribute>, public IQrsValue
{
public:
    // An attribute of an instance by name, or (name empty) the instance's value column.
    AttributeObject(StoreObject* store, std::shared_ptr<Instance> instance, std::u16string name)
        : m_store(store), m_instance(std::move(instance)), m_name(std::move(name))
    {
        m_store->AddRef();
        // Values are first delivered in the type stored now. This also makes a missing attribute
        // or a removed instance show up when the object is made.
        m_delivered = Target().type;
    }
    ~AttributeObject() override { m_store->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return Counted<IQrsAttribute>::QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Counted<IQrsAttribute>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Counted<IQrsAttribute>::Release(); }

    int64_t ValueCount() override
    {
        FailurePoint("Attribute.ValueCount");
        return static_cast<int64_t>(Target().Count());
    }
    int32_t TypeCode() override
    {
        FailurePoint("Attribute.TypeCode");
        return Target().type;
    }
    void DeliverAs(int32_t typeCode) override
    {
        FailurePoint("Attribute.DeliverAs");
        if (!IsKnownType(typeCode))
        {
            throw Exception(kConversion);
        }
        // Changes just how Range and Values hand out data. The stored run keeps its type, and the
        // single-value getters use the type in their own name.
        m_delivered = typeCode;
    }
    void Replace(IQrsValues* values) override
    {
        FailurePoint("Attribute.Replace");
        const Run& incoming = RunOf(values);
        Run& target = Target();
        // The new run is built aside and moved in at the end. The incoming container may be a view
        // of this same run, made by Values, and an error on the way leaves the old values in
        // place.
        Run replaced;
        // A declared type wins over the container's type. The value column and custom attributes
        // have no declared type and take over that of the incoming values.
        replaced.type = Declared() != kTypeAny ? Declared() : incoming.type;
        replaced.WriteAt(0, incoming);
        if (Declared() == kTypeAny && m_name.empty() && incoming.Count() == 0)
        {
            replaced.type = target.type;  // an emptied column keeps its type
        }
        target = std::move(replaced);
    }
    IQrsValues* Range(int64_t start, int64_t count) override
    {
        FailurePoint("Attribute.Range");
        if (start < 0 || count < 0)
        {
            throw Exception(kRange);
        }
        // Slices first, so just the requested part is converted. The result is a copy that later
        // writes do not touch.
        return NewValues(
            Target().Slice(static_cast<size_t>(start), static_cast<size_t>(count)).As(Delivered()));
    }
    void WriteAt(int64_t index, IQrsValues* values) override
    {
        FailurePoint("Attribute.WriteAt");
        if (index < 0)
        {
            throw Exception(kRange);
        }
        Target().WriteAt(static_cast<size_t>(index), RunOf(values));
    }
    IQrsValues* Values() override
    {
        FailurePoint("Attribute.Values");
        if (Delivered() == Target().type)
        {
            // Hands out a view without copying, which spares a long column. Later writes to the
            // attribute show through it. When the delivered type differs, the result below is a
            // converted copy instead.
            return new ValuesObject(m_instance, &Target());
        }
        return NewValues(Target().As(Delivered()));
    }

    // One value at an index.
    double GetDouble(int32_t i, int32_t) override { return Read<double>(i, kTypeDouble); }
    // In the getters and setters of this group the second integer is ignored, and the first is the
    // index of the value.
    float GetFloat(int32_t i, int32_t) override { return Read<float>(i, kTypeFloat); }
    int64_t GetI64(int32_t i, int32_t) override { return Read<int64_t>(i, kTypeI64); }
    int32_t GetI32(int32_t i, int32_t) override { return Read<int32_t>(i, kTypeI32); }
    int16_t GetI16(int32_t i, int32_t) override { return Read<int16_t>(i, kTypeI16); }
    uint8_t GetU8(int32_t i, int32_t) override { return Read<uint8_t>(i, kTypeU8); }
    QrsText GetText(int32_t i, int32_t) override
    {
        FailurePoint("Value.Get");
        const Run one = At(i).As(kTypeString);
        return MakeText(one.texts.at(0));
    }
    void GetTime(int32_t i, int32_t, QrsTime* value) override { *value = Read<QrsTime>(i, kTypeTime); }
    // The setters pack the value into a Run of one element carrying its own type and leave the
    // choice of the stored type to Write.
    void SetDouble(int32_t i, int32_t, double v) override { Write(i, Single(kTypeDouble, &v)); }
    void SetFloat(int32_t i, int32_t, float v) override { Write(i, Single(kTypeFloat, &v)); }
    void SetI64(int32_t i, int32_t, int64_t v) override { Write(i, Single(kTypeI64, &v)); }
    void SetI32(int32_t i, int32_t, int32_t v) override { Write(i, Single(kTypeI32, &v)); }
    void SetI16(int32_t i, int32_t, int16_t v) override { Write(i, Single(kTypeI16, &v)); }
    void SetU8(int32_t i, int32_t, uint8_t v) override { Write(i, Single(kTypeU8, &v)); }
    void SetText(int32_t i, int32_t, const char16_t* v) override { Write(i, Texts({Str(v)})); }
    void SetTime(int32_t i, int32_t, const QrsTime* v) override { Write(i, Single(kTypeTime, v)); }

protected:
    void* Other(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IQrsValue) ? static_cast<IQrsValue*>(this) : nullptr;
    }

private:
    // Resolved anew on each call, so removal of the instance is noticed however long this object
    // has been held. An empty name picks the value column; ValueColumn passes one for that
    // purpose.
    Run& Target()
    {
        if (!m_instance->alive)
        {
            throw Exception(kInstanceGone);
        }
        if (m_name.empty())
        {
            return m_instance->column;
        }
        Attribute* const attribute = m_store->Data()->FindAttribute(*m_instance, m_name);
        if (!attribute)
        {
            throw Exception(kNoSuchAttribute);
        }
        return attribute->run;
    }
    // kTypeAny means the model sets no type: for the value column, for custom attributes, and for
    // attributes declared that way, such as minimum.
    int32_t Declared() const
    {
        if (m_name.empty())
        {
            return kTypeAny;
        }
        const AttributeDef* def = FindAttributeDef(*m_store->Data()->model, m_instance->type, m_name);
        return def ? def->type : kTypeAny;
    }
    // m_delivered is kTypeAny when the run had no type as this object was made and DeliverAs has
    // not set one; then the current type of the run counts.
    int32_t Delivered() { return m_delivered == kTypeAny ? Target().type : m_delivered; }
    Run At(int32_t index)
    {
        const Run& run = Target();
        if (index < 0 || static_cast<size_t>(index) >= run.Count())
        {
            throw Exception(kValueMissing);
        }
        return run.Slice(static_cast<size_t>(index), 1);
    }
    // T must have the size of one element of the type code, as sizeof value bytes are copied out
    // of the converted run. At has already made sure that there is a value.
    template <class T>
    T Read(int32_t index, int32_t type)
    {
        FailurePoint("Value.Get");
        const Run one = At(index).As(type);
        T value;
        std::memcpy(&value, one.bytes.data(), sizeof value);
        return value;
    }
    // A single-value write replaces the attribute's values; the value keeps its own type unless
    // the attribute declares one.
    void Write(int32_t index, const Run& value)
    {
        FailurePoint("Value.Set");
        Run& target = Target();
        // Just an attribute with no value or a single one is replaced as a whole. In a column of
        // three values, a write at index 0 goes to WriteAt below and leaves the other two alone.
        if (index == 0 && target.Count() <= 1)
        {
            Run replaced;
            replaced.type = Declared() != kTypeAny ? Declared() : value.type;
            replaced.WriteAt(0, value.As(replaced.type));
            target = std::move(replaced);
            return;
        }
        target.WriteAt(static_cast<size_t>(index), value);
    }

    StoreObject* m_store;
    std::shared_ptr<Instance> m_instance;
    std::u16string m_name;
    int32_t m_delivered = kTypeAny;
};

// ---------------------------------------------------------------------------------------------
class ChannelCollectionObject : public Counted<IQrsChannelCollection>
{
public:
    ChannelCollectionObject(StoreObject* store, std::shared_ptr<Instance> group)
        : m_store(store), m_group(std::move(group))
    {
        m_store->AddRef();
    }
    ~ChannelCollectionObject() override { m_store->Release(); }

    bool Contains(const char16_t* name) override
    {
        FailurePoint("Channels.Contains");
        // A missing channel is an ordinary answer here, whereas Get raises kNoRelated for it.
        return Find(Str(name)) != nullptr;
    }
    IQrsInstance* Get(const char16_t* name) override
    {
        FailurePoint("Channels.Get");
        const auto channel = Find(Str(name));
        if (!channel)
        {
            throw Exception(kNoRelated);
        }
        return m_store->Wrap(channel);
    }
    IQrsInstance* Create(const char16_t* name, int32_t typeCode) override
    {
        FailurePoint("Channels.Create");
        Alive();
        if (!IsKnownType(typeCode))
        {
            throw Exception(kConversion);
        }
        StoreData& data = *m_store->Data();
        // No search for an existing channel of this name is made. If there are two, Find returns
        // the one with the lower id.
        const auto channel = data.Add(u"ybk_channel", m_group->id, u"channels");
        // The result of FindAttribute is used without a check because ybk_channel inherits name
        // and datatype from aomeasurementquantity. Dropping either from the model would make this
        // a null access.
        data.FindAttribute(*channel, u"name")->run = Texts({Str(name)});
        data.FindAttribute(*channel, u"datatype")->run = Texts({DataTypeName(typeCode)});
        // Gives the empty column its type at once, so an AttributeObject made for it reports and
        // delivers that type before the first value is written.
        channel->column.type = typeCode;
        return m_store->Wrap(channel);
    }
    IQrsAttribute* ValueColumn(IQrsInstance* channel) override;
    // The two settings are accepted and have no effect; a removed group is still reported.
    void Configure(int32_t, int32_t) override
    {
        FailurePoint("Channels.Configure");
        Alive();
    }

private:
    void Alive() const
    {
        if (!m_group->alive)
        {
            throw Exception(kInstanceGone);
        }
    }
    std::shared_ptr<Instance> Find(const std::u16string& name)
    {
        Alive();
        StoreData& data = *m_store->Data();
        // Each search walks the children of the group, which in turn walks the whole store.
        // Callers with many channels do better to keep the instance they got.
        for (const auto& channel : data.Children(m_group->id, u"channels"))
        {
            Attribute* const attribute = data.FindAttribute(*channel, u"name");
            // Channel names are compared exactly, unlike type, attribute and relation names:
            // "Speed" does not find "speed". A channel without exactly one text as its name is
            // passed over.
            if (attribute && attribute->run.Count() == 1 && IsTextType(attribute->run.type) &&
                attribute->run.texts[0] == name)
            {
                return channel;
            }
        }
        return nullptr;
    }

    StoreObject* m_store;
    std::shared_ptr<Instance> m_group;
};

// ---------------------------------------------------------------------------------------------
class TypeObject : public Counted<IQrsType>
{
public:
    // Keeps references, not copies, so the model must outlive the object; DataModel() and
    // ConfigModel() last as long as the program.
    TypeObject(const Model& model, const TypeDef& type) : m_model(model), m_type(type) {}

    QrsText Name() override
    {
        FailurePoint("Type.Name");
        return MakeText(m_type.name);
    }
    IQrsType* BaseType() override
    {
        FailurePoint("Type.BaseType");
        const TypeDef* base = m_type.base.empty() ? nullptr : FindType(m_model, m_type.base);
        // A root type has an empty base and ends here with kNoBaseType; callers walking upwards
        // meet this error at the top.
        if (!base)
        {
            throw Exception(kNoBaseType);
        }
        return new TypeObject(m_model, *base);
    }
    int32_t DeclaredDataType(const char16_t* attribute) override
    {
        FailurePoint("Type.DeclaredDataType");
        const AttributeDef* def = FindAttributeDef(m_model, m_type.name, Str(attribute));
        if (!def)
        {
            throw Exception(kNoSuchAttribute);
        }
        return def->type;
    }
    bool Defines(const char16_t* attribute) override
    {
        FailurePoint("Type.Defines");
        return FindAttributeDef(m_model, m_type.name, Str(attribute)) != nullptr;
    }
    IQrsValues* PropertyNames() override
    {
        FailurePoint("Type.PropertyNames");
        std::vector<std::u16string> names;
        // Starts with the type's own attributes and relations and goes on to its bases. For
        // ybk_channelgroup the result is channels, root, name, description.
        for (const TypeDef* t = &m_type; t; t = t->base.empty() ? nullptr : FindType(m_model, t->base))
        {
            for (const AttributeDef& a : t->attributes)
            {
                names.push_back(a.name);
            }
            for (const RelationDef& r : t->relations)
            {
                names.push_back(r.name);
            }
        }
        return NewValues(Texts(std::move(names)));
    }
    // number becomes 0 for a relation to children, which can hold many, and 1 for an attribute or
    // the relation to the parent. Relations report kTypeI64, the type in which ids are stored.
    // Attributes are looked up first.
    int32_t PropertyDefinition(const char16_t* property, int32_t* number) override
    {
        FailurePoint("Type.PropertyDefinition");
        if (const AttributeDef* def = FindAttributeDef(m_model, m_type.name, Str(property)))
        {
            *number = 1;
            return def->type;
        }
        if (const RelationDef* rel = FindRelationDef(m_model, m_type.name, Str(property)))
        {
            *number = rel->children ? 0 : 1;
            return kTypeI64;
        }
        throw Exception(kNoSuchAttribute);
    }
    QrsText PropertyText(const char16_t* property) override
    {
        FailurePoint("Type.PropertyText");
        if (const AttributeDef* def = FindAttributeDef(m_model, m_type.name, Str(property)))
        {
            return MakeText(def->text);
        }
        if (FindRelationDef(m_model, m_type.name, Str(property)))
        {
            return MakeText(u"Relation");
        }
        throw Exception(kNoSuchAttribute);
    }
    int32_t PropertyKind(const char16_t* property) override
    {
        FailurePoint("Type.PropertyKind");
        // Gives 0 for an attribute and also for a name that is not defined at all, so use Defines
        // or PropertyDefinition to tell these apart.
        return FindRelationDef(m_model, m_type.name, Str(property)) ? kKindReference : 0;
    }
    QrsText TargetTypeName(const char16_t* property) override
    {
        FailurePoint("Type.TargetTypeName");
        const RelationDef* rel = FindRelationDef(m_model, m_type.name, Str(property));
        if (!rel)
        {
            throw Exception(kNoSuchAttribute);
        }
        return MakeText(rel->target);
    }
    IQrsValues* ValueTexts(const char16_t*) override
    {
        FailurePoint("Type.ValueTexts");
        // The model holds no texts for single values, so the answer is an empty text container,
        // not an error.
        return NewValues(Texts({}));
    }

    // Lets InstanceObject read the type behind an IQrsType it has cast back to this class.
    const TypeDef& Def() const { return m_type; }

private:
    const Model& m_model;
    const TypeDef& m_type;
};

class CatalogueObject : public Counted<IQrsTypeCatalogue>
{
public:
    explicit CatalogueObject(const Model& model) : m_model(model) {}

    IQrsType* TypeByName(const char16_t* name) override
    {
        FailurePoint("Catalogue.TypeByName");
        const TypeDef* type = FindType(m_model, Str(name));
        if (!type)
        {
            throw Exception(kNoSuchType);
        }
        return new TypeObject(m_model, *type);
    }
    IQrsType* TypeOf(IQrsInstance* instance) override;
    int32_t TypeCount() override
    {
        FailurePoint("Catalogue.TypeCount");
        return static_cast<int32_t>(m_model.size());
    }
    IQrsType* TypeAt(int32_t index) override
    {
        FailurePoint("Catalogue.TypeAt");
        // The index is the place in the model's list, so the order of types in MakeDataModel and
        // MakeConfigModel can be seen by callers.
        return new TypeObject(m_model, m_model[ItemIndex(index, m_model.size())]);
    }

private:
    const Model& m_model;
};

// ---------------------------------------------------------------------------------------------
class InstanceObject : public Counted<IQrsInstance>, public IQrsInstanceAccess
{
public:
    // Shares ownership of the Instance, so the alive flag can still be read after the store has
    // dropped it. The reference to the store keeps m_store valid in turn.
    InstanceObject(StoreObject* store, std::shared_ptr<Instance> instance)
        : m_store(store), m_instance(std::move(instance))
    {
        m_store->AddRef();
    }
    ~InstanceObject() override
    {
        // Forget must come before Release: this may be the last reference to the store, and the
        // map would be gone with it.
        m_store->Forget(m_instance.get());
        m_store->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return Counted<IQrsInstance>::QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Counted<IQrsInstance>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Counted<IQrsInstance>::Release(); }

    // The instance's key.
    QrsText Text() override
    {
        FailurePoint("Instance.Text");
        // The key is the id in decimal, for instance "12", and StoreObject::InstanceByKey turns it
        // back into the instance.
        return MakeText(winplatform::FromUtf8(std::to_string(Alive().id)));
    }
    IQrsChannelCollection* ChannelCollection() override
    {
        FailurePoint("Instance.ChannelCollection");
        // ybk_channelgroup passes because aomeasurement is its base; the root and the channels
        // themselves do not.
        if (!IsA(Model(), Alive().type, u"aomeasurement"))
        {
            throw Exception(kTypeMismatch);
        }
        return new ChannelCollectionObject(m_store, m_instance);
    }
    IQrsAttribute* Attribute(const char16_t* name) override
    {
        FailurePoint("Instance.Attribute");
        // Checks the name before an object is made for it. For a declared attribute without a
        // value this also creates the empty entry.
        if (!Data().FindAttribute(Alive(), Str(name)))
        {
            throw Exception(kNoSuchAttribute);
        }
        return new AttributeObject(m_store, m_instance, Str(name));
    }
    IQrsInstance* CreateChild(const char16_t* relation, IQrsType* type) override
    {
        FailurePoint("Instance.CreateChild");
        const RelationDef* rel = FindRelationDef(Model(), Alive().type, Str(relation));
        // Just relations that lead to children can take a new instance. The group relation of a
        // channel points to its parent and is refused.
        if (!rel || !rel->children)
        {
            throw Exception(kNoSuchAttribute);
        }
        // Without a type the child gets the target type of the relation. A given type must be that
        // type or derived from it.
        std::u16string typeName = rel->target;
        if (type)
        {
            typeName = static_cast<TypeObject*>(type)->Def().name;
            if (!IsA(Model(), typeName, rel->target))
            {
                throw Exception(kTypeMismatch);
            }
        }
        // The declared spelling of the relation is stored, not the caller's.
        return m_store->Wrap(Data().Add(typeName, m_instance->id, rel->name));
    }
    void RemoveChild(const char16_t* relation, IQrsInstance* child) override
    {
        FailurePoint("Instance.RemoveChild");
        Alive();
        InstanceObject* const other = AsInstance(child);
        const Instance& target = other->Alive();
        // Both the parent and the relation must match, so an instance cannot be removed through a
        // stranger or through the wrong relation. Removal takes everything below the child with
        // it.
        if (target.parent != m_instance->id || !EqualIgnoreCase(target.relation, Str(relation)))
        {
            throw Exception(kNoRelated);
        }
        Data().Remove(target.id);
    }
    void Delete() override
    {
        FailurePoint("Instance.Delete");
        // The root has to stay: the store's own access methods look it up by rootId and use it
        // without a check, and LoadStore rejects a file without one.
        if (Alive().id == Data().rootId)
        {
            throw Exception(kBadArgument);
        }
        Data().Remove(m_instance->id);
    }
    int32_t CustomAttributeType(const char16_t* name) override
    {
        FailurePoint("Instance.CustomAttributeType");
        // Looks straight into the map and not through FindAttribute, which would create an entry
        // for a declared name. A declared attribute is answered with kNoSuchAttribute, like a
        // missing one.
        const auto it = Alive().attributes.find(Str(name));
        if (it == m_instance->attributes.end() || !it->second.custom)
        {
            throw Exception(kNoSuchAttribute);
        }
        return it->second.run.type;
    }
    void AddAttribute(const char16_t* name, int32_t typeCode) override
    {
        FailurePoint("Instance.AddAttribute");
        const std::u16string key = Str(name);
        // An empty name is refused because AttributeObject takes it to mean the value column.
        if (key.empty() || !IsKnownType(typeCode))
        {
            throw Exception(kBadArgument);
        }
        // A name already taken, by a declared attribute or an earlier custom one, gives
        // kTypeMismatch, even if the type would be the same.
        if (Data().FindAttribute(Alive(), key))
        {
            throw Exception(kTypeMismatch);
        }
        ::qrsex::Attribute& made = m_instance->attributes[key];
        made.custom = true;
        made.run.type = typeCode;
    }
    IQrsStore* Store() override
    {
        FailurePoint("Instance.Store");
        Alive();
        m_store->AddRef();
        return m_store;
    }
    bool IsOfType(IQrsType* type) override
    {
        FailurePoint("Instance.IsOfType");
        // A null type gives false before the instance is looked at, so in that case a removed
        // instance raises no error.
        return type && IsA(Model(), Alive().type, static_cast<TypeObject*>(type)->Def().name);
    }
    IQrsInstance* Child(const char16_t* relation, const char16_t* name) override
    {
        FailurePoint("Instance.Child");
        const std::u16string wanted = Str(name);
        // Children come in ascending id, so the oldest of several with the same name is returned.
        // The name is compared exactly, the relation without regard to ASCII case.
        for (const auto& child : Data().Children(Alive().id, Str(relation)))
        {
            ::qrsex::Attribute* const attribute = Data().FindAttribute(*child, u"name");
            const std::u16string childName =
                attribute && IsTextType(attribute->run.type) && attribute->run.Count()
                    ? attribute->run.texts[0]
                    : u"";
            // A child without a name counts as having an empty one, so an empty or null name finds
            // the first unnamed child.
            if (childName == wanted)
            {
                return m_store->Wrap(child);
            }
        }
        // No match gives null here, not an exception; callers must test the result.
        return nullptr;
    }
    IQrsValues* CustomAttributeNames() override
    {
        FailurePoint("Instance.CustomAttributeNames");
        std::vector<std::u16string> names;
        for (const auto& [name, attribute] : Alive().attributes)
        {
            if (attribute.custom)
            {
                names.push_back(name);
            }
        }
        // The map has no order of its own, so sorting gives callers the same list each time.
        std::sort(names.begin(), names.end(), LessIgnoreCase());
        return NewValues(Texts(std::move(names)));
    }

    // Access.
    IQrsValues* AttributeValue(const char16_t* name) override
    {
        FailurePoint("Access.AttributeValue");
        const std::u16string path = Str(name);
        const size_t dot = path.find(u'.');
        // A dotted path is followed one relation at a time. On a channel, "group.name" goes to the
        // parent group and asks it for "name"; "group.root.name" takes one step more. Where a
        // relation has several instances, the first is used.
        if (dot != std::u16string::npos)
        {
            // Held gives back the object made for this step once the value has been read, also
            // when the rest of the path fails.
            Held<IQrsInstance> next(Related(path.substr(0, dot)));
            return AsInstance(next.ptr)->AttributeValue(path.substr(dot + 1).c_str());
        }
        ::qrsex::Attribute* const attribute = Data().FindAttribute(Alive(), path);
        if (!attribute)
        {
            throw Exception(kNoSuchAttribute);
        }
        return NewValues(attribute->run);
    }
    QrsText TextAttribute(const char16_t* name) override
    {
        FailurePoint("Access.TextAttribute");
        ::qrsex::Attribute* const attribute = Data().FindAttribute(Alive(), Str(name));
        if (!attribute)
        {
            throw Exception(kNoSuchAttribute);
        }
        // An attribute with no value reads as empty text, while an unknown name is an error. With
        // several values the first is returned, converted to text if need be.
        if (attribute->run.Count() == 0)
        {
            return MakeText(u"");
        }
        return MakeText(attribute->run.As(kTypeString).texts.at(0));
    }
    bool BooleanAttribute(const char16_t* name) override
    {
        FailurePoint("Access.BooleanAttribute");
        ::qrsex::Attribute* const attribute = Data().FindAttribute(Alive(), Str(name));
        if (!attribute)
        {
            throw Exception(kNoSuchAttribute);
        }
        if (attribute->run.Count() == 0)
        {
            return false;
        }
        // Goes through double so that one test serves the different number types; a value other
        // than 0 is true, and an attribute with no value is false.
        const Run one = attribute->run.Slice(0, 1).As(kTypeDouble);
        double value;
        std::memcpy(&value, one.bytes.data(), sizeof value);
        return value != 0;
    }
    IQrsInstance* RelatedInstance(const char16_t* name) override
    {
        FailurePoint("Access.RelatedInstance");
        return Related(Str(name));
    }
    IQrsInstList* RelatedInstances(const char16_t* name) override
    {
        FailurePoint("Access.RelatedInstances");
        auto* const list = new InstListObject;
        try
        {
            for (const auto& instance : RelatedAll(Str(name)))
            {
                // Wrap returns one reference and Append takes another. Held drops the first, which
                // leaves the list as the sole owner of what was added here.
                Held<IQrsInstance> wrapped(m_store->Wrap(instance));
                list->Append(wrapped.ptr);
            }
        }
        catch (...)
        {
            // Releasing the unfinished list also releases the instances already in it.
            list->Release();
            throw;
        }
        return list;
    }
    // These setters pack the value with its own type; Set decides which type is stored in the end.
    void SetU8(const char16_t* n, uint8_t v) override { Set(n, Single(kTypeU8, &v)); }
    void SetU16(const char16_t* n, uint16_t v) override { Set(n, Single(kTypeU16, &v)); }
    void SetU32(const char16_t* n, uint32_t v) override { Set(n, Single(kTypeU32, &v)); }
    void SetU64(const char16_t* n, uint64_t v) override { Set(n, Single(kTypeU64, &v)); }
    void SetI8(const char16_t* n, int8_t v) override { Set(n, Single(kTypeI8, &v)); }
    void SetI16(const char16_t* n, int16_t v) override { Set(n, Single(kTypeI16, &v)); }
    void SetI32(const char16_t* n, int32_t v) override { Set(n, Single(kTypeI32, &v)); }
    void SetI64(const char16_t* n, int64_t v) override { Set(n, Single(kTypeI64, &v)); }
    void SetFloat(const char16_t* n, float v) override { Set(n, Single(kTypeFloat, &v)); }
    void SetDouble(const char16_t* n, double v) override { Set(n, Single(kTypeDouble, &v)); }
    void SetText(const char16_t* n, const char16_t* v) override { Set(n, Texts({Str(v)})); }
    void SetTime(const char16_t* n, const QrsTime* v) override { Set(n, Single(kTypeTime, v)); }
    void SetReferences(const char16_t* name, IQrsInstList* instances) override
    {
        FailurePoint("Access.SetReferences");
        Alive();
        const std::u16string key = Str(name);
        // Names the model already uses, for a relation or an attribute, cannot be given
        // references, so a name read through RelatedAll has one meaning.
        if (key.empty() || !instances || FindRelationDef(Model(), m_instance->type, key) ||
            FindAttributeDef(Model(), m_instance->type, key))
        {
            throw Exception(kTypeMismatch);
        }
        // The ids are gathered first and stored last, so a null or removed entry in the list
        // leaves the old references as they were. The new list replaces the old one. Just ids are
        // kept, so a reference does not keep its target in the store.
        std::vector<int64_t> ids;
        for (int32_t i = 0; i < instances->Count(); ++i)
        {
            Held<IQrsInstance> item(instances->Item(i));
            ids.push_back(AsInstance(item.ptr)->Alive().id);
        }
        m_instance->references[key] = std::move(ids);
    }

    // Methods reach the instance through this check. Removal happens in the store, possibly
    // through another object, and the flag is the one sign of it here.
    Instance& Alive() const
    {
        if (!m_instance->alive)
        {
            throw Exception(kInstanceGone);
        }
        return *m_instance;
    }
    const std::shared_ptr<Instance>& Shared() const { return m_instance; }
    StoreObject* Owner() const { return m_store; }

protected:
    void* Other(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IQrsInstanceAccess) ? static_cast<IQrsInstanceAccess*>(this) : nullptr;
    }

private:
    StoreData& Data() const { return *m_store->Data(); }
    const ::qrsex::Model& Model() const { return *Data().model; }

    std::vector<std::shared_ptr<Instance>> RelatedAll(const std::u16string& name)
    {
        Instance& self = Alive();
        if (const RelationDef* rel = FindRelationDef(Model(), self.type, name))
        {
            if (rel->children)
            {
                return Data().Children(self.id, rel->name);
            }
            // A relation to the parent gives whatever instance is the parent, without testing its
            // type; on a channel, "group" and "measurement" lead to the same one. A parent of 0
            // gives an empty list.
            const auto parent = Data().Find(self.parent);
            return parent ? std::vector<std::shared_ptr<Instance>>{parent}
                          : std::vector<std::shared_ptr<Instance>>{};
        }
        // A name the model does not declare may be one set by SetReferences. If it was not set
        // either, that is an error, whereas an empty reference list is a valid, empty result.
        const auto it = self.references.find(name);
        if (it == self.references.end())
        {
            throw Exception(kNoRelated);
        }
        std::vector<std::shared_ptr<Instance>> found;
        for (const int64_t id : it->second)
        {
            // Targets removed since the reference was set are left out, so the result can be
            // shorter than the stored list.
            if (const auto target = Data().Find(id))
            {
                found.push_back(target);
            }
        }
        return found;
    }
    IQrsInstance* Related(const std::u16string& name)
    {
        const auto all = RelatedAll(name);
        if (all.empty())
        {
            throw Exception(kNoRelated);
        }
        // The lowest id comes first among children, and the first stored target still present
        // among references.
        return m_store->Wrap(all.front());
    }
    void Set(const char16_t* name, const Run& value)
    {
        FailurePoint("Access.Set");
        const std::u16string key = Str(name);
        ::qrsex::Attribute* attribute = Data().FindAttribute(Alive(), key);
        if (!attribute)
        {
            if (key.empty())
            {
                throw Exception(kBadArgument);
            }
            // Writing an unknown name creates a custom attribute, which takes the type of this
            // first value.
            attribute = &m_instance->attributes[key];
            attribute->custom = true;
            attribute->run.type = value.type;
        }
        const AttributeDef* def = FindAttributeDef(Model(), m_instance->type, key);
        // A declared type comes first, then the type a custom attribute already has, then the
        // value's own. A custom attribute made as kTypeI32 therefore stays kTypeI32 when a double
        // is written, while the declared minimum, being kTypeAny, takes over double.
        const int32_t type = def && def->type != kTypeAny ? def->type
                             : attribute->custom          ? attribute->run.type
                                                          : value.type;
        // Built aside, so a value that cannot be converted leaves the old one in place. All former
        // values are replaced by this single one.
        Run replaced;
        replaced.type = type;
        replaced.WriteAt(0, value.As(type));
        attribute->run = std::move(replaced);
    }

    StoreObject* m_store;
    std::shared_ptr<Instance> m_instance;
};

InstanceObject* AsInstance(IQrsInstance* instance)
{
    if (!instance)
    {
        throw Exception(kBadArgument);
    }
    return static_cast<InstanceObject*>(instance);
}

// Defined down here because StoreObject::Wrap comes before InstanceObject is complete.
IQrsInstance* StoreObject::NewInstanceObject(StoreObject* store, std::shared_ptr<Instance> instance)
{
    return new InstanceObject(store, std::move(instance));
}

IQrsAttribute* ChannelCollectionObject::ValueColumn(IQrsInstance* channel)
{
    FailurePoint("Channels.ValueColumn");
    Alive();
    InstanceObject* const target = AsInstance(channel);
    const Instance& instance = target->Alive();
    // The channel must belong to this group; one from another group is refused although it is
    // valid in itself.
    if (instance.parent != m_group->id || !EqualIgnoreCase(instance.relation, u"channels"))
    {
        throw Exception(kNoRelated);
    }
    // The empty name selects the value column and not a named attribute.
    return new AttributeObject(m_store, target->Shared(), u"");
}

IQrsType* CatalogueObject::TypeOf(IQrsInstance* instance)
{
    FailurePoint("Catalogue.TypeOf");
    const TypeDef* type = FindType(m_model, AsInstance(instance)->Alive().type);
    if (!type)
    {
        throw Exception(kNoSuchType);
    }
    return new TypeObject(m_model, *type);
}

IQrsTypeCatalogue* StoreObject::TypeCatalogue()
{
    FailurePoint("Store.TypeCatalogue");
    return new CatalogueObject(*m_data->model);
}

IQrsInstance* StoreObject::CreateInstance(const char16_t* typeName)
{
    FailurePoint("Store.CreateInstance");
    const TypeDef* type = FindType(*m_data->model, Str(typeName));
    if (!type)
    {
        throw Exception(kNoSuchType);
    }
    // Where the root has a relation for the type, the instance goes there.
    const auto root = m_data->Find(m_data->rootId);
    // The step sets t to null, so the loop runs at most once and looks at the relations of the
    // root's own type.
    for (const TypeDef* t = FindType(*m_data->model, root->type); t; t = nullptr)
    {
        for (const RelationDef& rel : t->relations)
        {
            // A ybk_channelgroup is put under the root in channelgroups. An aomeasurement is not a
            // ybk_channelgroup, fits no relation of the root and is added below with parent 0.
            if (rel.children && IsA(*m_data->model, type->name, rel.target))
            {
                return Wrap(m_data->Add(type->name, root->id, rel.name));
            }
        }
    }
    return Wrap(m_data->Add(type->name, 0, u""));
}

IQrsInstance* StoreObject::InstanceByKey(const char16_t* key)
{
    FailurePoint("Store.InstanceByKey");
    const std::string text = winplatform::ToUtf8(Str(key));
    char* end = nullptr;
    const long long id = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: "12" is looked up, while "12x" stops at the x and is
    // refused, as is an empty key.
    const auto instance = (!text.empty() && end && *end == 0) ? m_data->Find(id) : nullptr;
    if (!instance)
    {
        throw Exception(kKeyUnknown);
    }
    return Wrap(instance);
}

IQrsValues* StoreObject::AttributeValue(const char16_t* name)
{
    // The root object may exist just for this call. Held releases it after the result has been
    // made, and the result does not depend on it.
    Held<IQrsInstance> root(Wrap(m_data->Find(m_data->rootId)));
    return AsInstance(root.ptr)->AttributeValue(name);
}

QrsText StoreObject::TextAttribute(const char16_t* name)
{
    Held<IQrsInstance> root(Wrap(m_data->Find(m_data->rootId)));
    return AsInstance(root.ptr)->TextAttribute(name);
}

bool StoreObject::BooleanAttribute(const char16_t* name)
{
    Held<IQrsInstance> root(Wrap(m_data->Find(m_data->rootId)));
    return AsInstance(root.ptr)->BooleanAttribute(name);
}

IQrsInstance* StoreObject::RelatedInstance(const char16_t* name)
{
    // Accepts the same query forms as RelatedInstances and builds the full list before taking its
    // first entry.
    Held<IQrsInstList> all(RelatedInstances(name));
    if (all->Count() == 0)
    {
        throw Exception(kNoRelated);
    }
    return all->Item(0);
}

// "/#type", "/#type(anything).relation": the instances of a type and its subtypes, or what they
// relate to; any other name is a relation of the root.
IQrsInstList* StoreObject::RelatedInstances(const char16_t* name)
{
    FailurePoint("Access.RelatedInstances");
    const std::u16string query = Str(name);
    // rfind with position 0 tests just the start of the text, so this asks whether the query
    // begins with "/#".
    if (query.rfind(u"/#", 0) != 0)
    {
        Held<IQrsInstance> root(Wrap(m_data->Find(m_data->rootId)));
        return AsInstance(root.ptr)->RelatedInstances(name);
    }
    // For "/#ybk_channelgroup(x).channels" the bracket is found at 16, the type becomes
    // "ybk_channelgroup" and the relation ".channels". The text between the brackets is not used
    // as a filter.
    std::u16string type = query.substr(2);
    std::u16string relation;
    const size_t paren = type.find(u'(');
    if (paren != std::u16string::npos)
    {
        const size_t close = type.find(u')', paren);
        if (close == std::u16string::npos)
        {
            throw Exception(kNoRelated);
        }
        relation = type.substr(close + 1);
        type = type.substr(0, paren);
    }
    else if (const size_t dot = type.find(u'.'); dot != std::u16string::npos)
    {
        // The dot is kept so that both forms pass the same test below; it is cut off when the
        // relation is followed.
        relation = type.substr(dot);
        type = type.substr(0, dot);
    }
    if (!relation.empty() && relation[0] != u'.')
    {
        throw Exception(kNoRelated);
    }
    if (!FindType(*m_data->model, type))
    {
        throw Exception(kNoSuchType);
    }
    auto* const list = new InstListObject;
    try
    {
        // Walks the live map, so nothing called in this loop may add or remove instances. Results
        // follow ascending id.
        for (const auto& [id, instance] : m_data->instances)
        {
            if (!IsA(*m_data->model, instance->type, type))
            {
                continue;
            }
            Held<IQrsInstance> wrapped(Wrap(instance));
            if (relation.empty())
            {
                list->Append(wrapped.ptr);
                continue;
            }
            // An instance reached from several others is listed once for each: two channels of one
            // group make "/#ybk_channel.group" return that group twice. A relation unknown to one
            // of the instances ends the whole query with an error.
            Held<IQrsInstList> related(AsInstance(wrapped.ptr)->RelatedInstances(relation.substr(1).c_str()));
            for (int32_t i = 0; i < related->Count(); ++i)
            {
                Held<IQrsInstance> item(related->Item(i));
                list->Append(item.ptr);
            }
        }
    }
    catch (...)
    {
        list->Release();
        throw;
    }
    return list;
}

}  // namespace

// Memory comes from CoTaskMemAlloc, so whoever receives the text frees it with CoTaskMemFree. Two
// characters take (2 + 1) * 2 = 6 bytes, the last two for the closing zero.
char16_t* CopyText(std::u16string_view text)
{
    auto* const copy = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy)
    {
        throw Exception(kBadArgument);
    }
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    return copy;
}

namespace
{

struct Failures
{
    std::mutex mutex;
    std::string list;
    // Tells FailurePoint without taking the mutex whether there is anything to look for. It must
    // be updated whenever list changes.
    std::atomic<bool> armed{false};

    Failures()
    {
        // The environment is read once, when the failures are first needed; later changes go
        // through SetFailures.
        const char* const spec = std::getenv("QRSEX_FAIL");
        list = spec ? spec : "";
        armed = !list.empty();
    }
};

Failures& TheFailures()
{
    static Failures failures;
    return failures;
}

}  // namespace

void SetFailures(const char* list)
{
    Failures& failures = TheFailures();
    const std::lock_guard lock(failures.mutex);
    // The text is copied, so the caller's buffer may go. Null or an empty text switches the
    // failures off again.
    failures.list = list ? list : "";
    failures.armed = !failures.list.empty();
}

// Operations call this before their work, so a failure asked for leaves the store as it was at
// that point. The list has entries of the form operation:code, separated by commas.
void FailurePoint(const char* operation)
{
    Failures& failures = TheFailures();
    if (!failures.armed.load(std::memory_order_relaxed))
    {
        return;
    }
    std::optional<int32_t> code;
    {
        const std::lock_guard lock(failures.mutex);
        const size_t length = std::strlen(operation);
        for (const char* p = failures.list.c_str(); *p && !code;)
        {
            const char* const end = std::strchr(p, ',') ? std::strchr(p, ',') : p + std::strlen(p);
            // The length is tested first so that the colon is looked for inside this entry. In
            // "Store.Commit:-12" the operation has 12 characters, place 12 holds the colon, and
            // the code is read from place 13. Demanding the colon keeps a name from matching a
            // longer one that starts with it.
            if (static_cast<size_t>(end - p) > length && std::strncmp(p, operation, length) == 0 &&
                p[length] == ':')
            {
                code = static_cast<int32_t>(std::strtol(p + length + 1, nullptr, 10));
            }
            // Steps over the comma, or stays on the closing zero, which ends the loop. The first
            // matching entry wins.
            p = *end ? end + 1 : end;
        }
    }
    // Thrown after the lock has been given up. A code of 0 is raised as well, since what counts is
    // whether an entry was found.
    if (code)
    {
        throw Exception(*code);
    }
}

IQrsValues* NewValues(Run run)
{
    return new ValuesObject(std::move(run));
}

IQrsInstList* NewInstList()
{
    return new InstListObject;
}

// onClose may be null. Otherwise it is called once with context when the store object is
// destroyed, so context must live until then.
IQrsStore* NewStoreObject(std::shared_ptr<StoreData> data, void (*onClose)(void*), void* context)
{
    return new StoreObject(std::move(data), onClose, context);
}

}  // namespace qrsex
