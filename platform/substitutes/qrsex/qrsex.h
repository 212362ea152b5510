#pragma once
// The storage engine qrsex.dll: five entry points and COM-style interfaces (query-interface,
// add reference, release first). Operations fail by throwing zt::qrs::Exception, which callers in
// other modules catch by reference: the class has default visibility and lives wholly in this
// header, so every module sees one type of the same name.
#include <cstdint>
#include <cstring>
#include <utility>

#include "combaseapi.h"
#include "unknwn.h"

#define QRS_VISIBLE __attribute__((visibility("default")))

namespace zt::qrs
{

class QRS_VISIBLE Exception
{
public:
    explicit Exception(int32_t code, const char16_t* message = nullptr)
        : m_code(code), m_message(Copy(message))
    {
    }
    Exception(const Exception& other) : m_code(other.m_code), m_message(Copy(other.m_message)) {}
    Exception& operator=(const Exception& other)
    {
        if (this != &other)
        {
            char16_t* const copy = Copy(other.m_message);
            CoTaskMemFree(m_message);
            m_message = copy;
            m_code = other.m_code;
        }
        return *this;
    }
    virtual ~Exception() { CoTaskMemFree(m_message); }

    int32_t Code() const { return m_code; }
    // Empty for codes reported by an entry point.
    const char16_t* Message() const { return m_message ? m_message : u""; }

private:
    static char16_t* Copy(const char16_t* text)
    {
        if (!text)
        {
            return nullptr;
        }
        size_t length = 0;
        while (text[length])
        {
            ++length;
        }
        auto* const copy = static_cast<char16_t*>(CoTaskMemAlloc((length + 1) * sizeof(char16_t)));
        if (copy)
        {
            std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
        }
        return copy;
    }

    int32_t m_code;
    char16_t* m_message;
};

// A text handed out by the engine, in memory any module may free.
class QrsText
{
public:
    QrsText() = default;
    explicit QrsText(char16_t* owned) : m_text(owned) {}
    QrsText(QrsText&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    QrsText& operator=(QrsText&& other) noexcept
    {
        std::swap(m_text, other.m_text);
        return *this;
    }
    QrsText(const QrsText&) = delete;
    QrsText& operator=(const QrsText&) = delete;
    ~QrsText() { CoTaskMemFree(m_text); }

    const char16_t* c_str() const { return m_text ? m_text : u""; }

private:
    char16_t* m_text = nullptr;
};

// A time stamp: fraction of a second, then seconds.
struct QrsTime
{
    uint64_t fraction;
    int64_t seconds;
};

// Data type codes of attributes and containers.
enum : int32_t
{
    kTypeAny = 0,
    kTypeI8 = 1,
    kTypeI16 = 2,
    kTypeI32 = 3,
    kTypeI64 = 4,
    kTypeU8 = 5,
    kTypeU16 = 6,
    kTypeU32 = 7,
    kTypeU64 = 8,
    kTypeFloat = 9,
    kTypeDouble = 10,
    kTypeString = 23,
    kTypeEnumString = 24,
    kTypeTime = 30,
    kKindReference = 40,
};

// Environments, and the version the library asks for.
inline constexpr int32_t kEnvironmentDefault = 104;
inline constexpr int32_t kEnvironmentPluginCache = 103;
inline constexpr uint32_t kEnvironmentVersion = 6295584;

struct IQrsInstance;
struct IQrsInstList;
struct IQrsValues;
struct IQrsAttribute;
struct IQrsChannelCollection;
struct IQrsStore;
struct IQrsType;
struct IQrsTypeCatalogue;
struct IQrsDataletManager;
struct IQrsDataletCache;
struct IQrsDataletDescription;

// {9B03E039-20FD-4B12-AB62-23B367C5CF7E}
inline constexpr GUID IID_IQrsInstanceAccess = {
    0x9B03E039, 0x20FD, 0x4B12, {0xAB, 0x62, 0x23, 0xB3, 0x67, 0xC5, 0xCF, 0x7E}};
// {35087E98-E9B8-4F48-AA60-FEAE485BCF14}
inline constexpr GUID IID_IQrsValue = {
    0x35087E98, 0xE9B8, 0x4F48, {0xAA, 0x60, 0xFE, 0xAE, 0x48, 0x5B, 0xCF, 0x14}};

struct IQrsInstList : IUnknown
{
    virtual int32_t Count() = 0;
    virtual IQrsInstance* Item(int32_t index) = 0;  // with a reference
    virtual void Reset() = 0;
    virtual void Append(IQrsInstance* instance) = 0;
};

struct IQrsInstance : IUnknown
{
    virtual QrsText Text() = 0;
    virtual IQrsChannelCollection* ChannelCollection() = 0;
    virtual IQrsAttribute* Attribute(const char16_t* name) = 0;
    virtual IQrsInstance* CreateChild(const char16_t* relation, IQrsType* type) = 0;  // null: the default
    virtual void RemoveChild(const char16_t* relation, IQrsInstance* child) = 0;
    virtual void Delete() = 0;
    virtual int32_t CustomAttributeType(const char16_t* name) = 0;
    virtual void AddAttribute(const char16_t* name, int32_t typeCode) = 0;
    virtual IQrsStore* Store() = 0;
    virtual bool IsOfType(IQrsType* type) = 0;
    virtual IQrsInstance* Child(const char16_t* relation, const char16_t* name) = 0;  // null when absent
    virtual IQrsValues* CustomAttributeNames() = 0;
};

// Reached through QueryInterface(IID_IQrsInstanceAccess) of an instance or a store.
struct IQrsInstanceAccess : IUnknown
{
    virtual IQrsValues* AttributeValue(const char16_t* name) = 0;  // "a.b" follows relation a
    virtual QrsText TextAttribute(const char16_t* name) = 0;
    virtual bool BooleanAttribute(const char16_t* name) = 0;
    virtual IQrsInstance* RelatedInstance(const char16_t* name) = 0;
    virtual IQrsInstList* RelatedInstances(const char16_t* name) = 0;  // "/#type": every instance of it
    virtual void SetU8(const char16_t* name, uint8_t value) = 0;
    virtual void SetU16(const char16_t* name, uint16_t value) = 0;
    virtual void SetU32(const char16_t* name, uint32_t value) = 0;
    virtual void SetU64(const char16_t* name, uint64_t value) = 0;
    virtual void SetI8(const char16_t* name, int8_t value) = 0;
    virtual void SetI16(const char16_t* name, int16_t value) = 0;
    virtual void SetI32(const char16_t* name, int32_t value) = 0;
    virtual void SetI64(const char16_t* name, int64_t value) = 0;
    virtual void SetFloat(const char16_t* name, float value) = 0;
    virtual void SetDouble(const char16_t* name, double value) = 0;
    virtual void SetText(const char16_t* name, const char16_t* value) = 0;
    virtual void SetTime(const char16_t* name, const QrsTime* value) = 0;
    virtual void SetReferences(const char16_t* name, IQrsInstList* instances) = 0;
};

// Reached through QueryInterface(IID_IQrsValue) of an attribute: one value, addressed by two
// index words (value index, reserved).
struct IQrsValue : IUnknown
{
    virtual double GetDouble(int32_t index, int32_t reserved) = 0;
    virtual float GetFloat(int32_t index, int32_t reserved) = 0;
    virtual int64_t GetI64(int32_t index, int32_t reserved) = 0;
    virtual int32_t GetI32(int32_t index, int32_t reserved) = 0;
    virtual int16_t GetI16(int32_t index, int32_t reserved) = 0;
    virtual uint8_t GetU8(int32_t index, int32_t reserved) = 0;
    virtual QrsText GetText(int32_t index, int32_t reserved) = 0;
    virtual void GetTime(int32_t index, int32_t reserved, QrsTime* value) = 0;
    virtual void SetDouble(int32_t index, int32_t reserved, double value) = 0;
    virtual void SetFloat(int32_t index, int32_t reserved, float value) = 0;
    virtual void SetI64(int32_t index, int32_t reserved, int64_t value) = 0;
    virtual void SetI32(int32_t index, int32_t reserved, int32_t value) = 0;
    virtual void SetI16(int32_t index, int32_t reserved, int16_t value) = 0;
    virtual void SetU8(int32_t index, int32_t reserved, uint8_t value) = 0;
    virtual void SetText(int32_t index, int32_t reserved, const char16_t* value) = 0;
    virtual void SetTime(int32_t index, int32_t reserved, const QrsTime* value) = 0;
};

// A typed run of values. Numeric and time values move as the element type of the code given
// (which must be the container's own, or it is converted as the container's type allows).
struct IQrsValues : IUnknown
{
    virtual int32_t Count() = 0;
    virtual int32_t TypeCode() = 0;
    virtual void GetFirst(int32_t typeCode, void* value) = 0;                      // value 0
    virtual void GetAll(int32_t typeCode, void* buffer) = 0;                       // Count() elements
    virtual void SetAll(int32_t typeCode, const void* buffer, int32_t count) = 0;  // replaces all
    virtual QrsText GetText(int32_t index) = 0;                                    // text types
    virtual void SetTexts(const char16_t* const* texts, int32_t count) = 0;        // replaces all
    virtual const void* Data() = 0;                                                // numeric types, in place
};

struct IQrsAttribute : IUnknown
{
    virtual int64_t ValueCount() = 0;
    virtual int32_t TypeCode() = 0;
    virtual void DeliverAs(int32_t typeCode) = 0;
    virtual void Replace(IQrsValues* values) = 0;
    virtual IQrsValues* Range(int64_t start, int64_t count) = 0;
    virtual void WriteAt(int64_t index, IQrsValues* values) = 0;
    virtual IQrsValues* Values() = 0;  // the run itself, read in place
};

struct IQrsChannelCollection : IUnknown
{
    virtual bool Contains(const char16_t* name) = 0;
    virtual IQrsInstance* Get(const char16_t* name) = 0;
    virtual IQrsInstance* Create(const char16_t* name, int32_t typeCode) = 0;
    virtual IQrsAttribute* ValueColumn(IQrsInstance* channel) = 0;
    virtual void Configure(int32_t what, int32_t value) = 0;
};

struct IQrsStore : IUnknown
{
    virtual QrsText Name() = 0;  // the location it was opened from
    virtual QrsText TypeName() = 0;
    virtual QrsText Version() = 0;
    virtual IQrsTypeCatalogue* TypeCatalogue() = 0;
    virtual IQrsInstance* CreateInstance(const char16_t* typeName) = 0;
    virtual IQrsInstance* InstanceByKey(const char16_t* key) = 0;
    virtual void Commit() = 0;
};

struct IQrsTypeCatalogue : IUnknown
{
    virtual IQrsType* TypeByName(const char16_t* name) = 0;
    virtual IQrsType* TypeOf(IQrsInstance* instance) = 0;
    virtual int32_t TypeCount() = 0;
    virtual IQrsType* TypeAt(int32_t index) = 0;
};

struct IQrsType : IUnknown
{
    virtual QrsText Name() = 0;
    virtual IQrsType* BaseType() = 0;  // -1800 for a root type
    virtual int32_t DeclaredDataType(const char16_t* attribute) = 0;
    virtual bool Defines(const char16_t* attribute) = 0;
    virtual IQrsValues* PropertyNames() = 0;
    // Type code of a property; *number receives how many values it may hold (0: any number).
    virtual int32_t PropertyDefinition(const char16_t* property, int32_t* number) = 0;
    virtual QrsText PropertyText(const char16_t* property) = 0;
    virtual int32_t PropertyKind(const char16_t* property) = 0;  // kKindReference for relations
    virtual QrsText TargetTypeName(const char16_t* property) = 0;
    virtual IQrsValues* ValueTexts(const char16_t* property) = 0;
};

struct IQrsEnvironment : IUnknown
{
    virtual IQrsValues* AttributeValue(const char16_t* name) = 0;
    virtual IQrsStore* OpenByName(const char16_t* name, int32_t reserved) = 0;
    virtual IQrsStore* OpenExisting(const char16_t* kind, const char16_t* storeType, const char16_t* location,
                                    int32_t reserved) = 0;
    virtual IQrsStore* Open(const char16_t* kind, const char16_t* storeType, const char16_t* location,
                            int32_t reserved1, int32_t reserved2) = 0;
    virtual int32_t OpenStoreCount() = 0;
    virtual IQrsStore* OpenStore(int32_t index) = 0;
    virtual IQrsDataletManager* DataletManager() = 0;
};

struct IQrsNameScan : IUnknown
{
    virtual IQrsValues* Names() = 0;
};

struct IQrsDataletManager : IUnknown
{
    virtual bool Register(const char16_t* location) = 0;
    virtual bool Export(const char16_t* file, IQrsValues* names) = 0;
    virtual bool ExportFlat(const char16_t* file, IQrsValues* names) = 0;
    virtual bool Unregister(const char16_t* name) = 0;
    virtual IQrsValues* List(const char16_t* filter, const char16_t* extension) = 0;
    virtual IQrsDataletDescription* Info(const char16_t* name) = 0;
    virtual IQrsNameScan* Scan(const char16_t* location) = 0;
    virtual IQrsDataletCache* Cache() = 0;
};

struct IQrsDataletCache : IUnknown
{
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void Refresh() = 0;
    virtual IQrsValues* List(const char16_t* filter, const char16_t* extension) = 0;
    virtual IQrsDataletDescription* Info(const char16_t* name) = 0;
    virtual void LastUpdate(QrsTime* value) = 0;
    virtual int32_t CacheNumber(const char16_t* name) = 0;
    virtual int32_t Install(const char16_t* path) = 0;
};

struct IQrsDataletDescription : IUnknown
{
    virtual QrsText Name() = 0;            // T1
    virtual QrsText Version() = 0;         // T2
    virtual QrsText Description() = 0;     // T3
    virtual int32_t Flags() = 0;           // N
    virtual QrsText Vendor() = 0;          // T4
    virtual QrsText Extension() = 0;       // T5
    virtual IQrsValues* Extensions() = 0;  // L
    virtual QrsText File() = 0;            // T6
    virtual int64_t Size() = 0;            // W
};

// Entry points, resolved by name.
extern "C"
{
    using InitFn = void();
    using CleanupFn = void();
    using GetEnvironmentFn = IQrsEnvironment*(int32_t selector, const char16_t* name, uint32_t version,
                                              int32_t* code);
    using CreateContainerFn = IQrsValues*(int32_t* code);
    using CreateInstListFn = IQrsInstList*(int32_t* code);
    // Test export: Init calls, Cleanup calls and loads of the module in this process.
    using CountsFn = void(int32_t* init, int32_t* cleanup, int32_t* loads);
}

// Codes this engine reports (others are the callers' business).
enum : int32_t
{
    kNotInitialized = -1006,
    kValueMissing = -501,
    kTypeMismatch = -1803,
    kNoBaseType = -1800,
    kUnknownEnvironment = -1906,
    kNoSuchAttribute = -1601,
    kNoRelated = -1500,
    kInstanceGone = -1304,
    kKeyUnknown = -1303,
    kNoSuchType = -1302,
    kBadArgument = -1100,
    kConversion = -2105,
    kRange = -2106,
    kStoreMissing = -4104,
    kNotAStore = -4106,
    kStoreIo = -4112,
};

}  // namespace zt::qrs
