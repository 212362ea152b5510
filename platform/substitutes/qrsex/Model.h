#pragma once
// The engine's data model: types with base types, declared attributes and relations; stores of
// instances kept in memory between a connect and a commit, and written to one SQLite file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Values.h"

namespace qrsex
{

bool EqualIgnoreCase(std::u16string_view a, std::u16string_view b);
struct LessIgnoreCase
{
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};
// Hashing and equality of names as the engine compares them (ASCII letters in either case), usable
// with a string_view key, for maps looked up once per value written or read.
struct HashIgnoreCase
{
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const;
};
struct SameIgnoreCase
{
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return EqualIgnoreCase(a, b); }
};

struct AttributeDef
{
    std::u16string name;
    int32_t type;  // 0: takes the type of the first value written
    std::u16string text;
};

struct RelationDef
{
    std::u16string name;
    std::u16string target;
    bool children;  // true: the instance's children in it; false: the instance's parent
};

struct TypeDef
{
    std::u16string name;
    std::u16string base;  // empty: a root type
    std::vector<AttributeDef> attributes;
    std::vector<RelationDef> relations;
};

using Model = std::vector<TypeDef>;
const Model& DataModel();
const Model& ConfigModel();
const TypeDef* FindType(const Model& model, std::u16string_view name);
bool IsA(const Model& model, std::u16string_view type, std::u16string_view base);
// The declared attribute or relation of a type or its base types; null when none.
const AttributeDef* FindAttributeDef(const Model& model, std::u16string_view type, std::u16string_view name);
const RelationDef* FindRelationDef(const Model& model, std::u16string_view type, std::u16string_view name);

// The store types this engine makes, all over DataModel().
const std::vector<std::u16string>& StoreTypeNames();
bool IsStoreType(std::u16string_view name);

struct Attribute
{
    Run run;
    bool custom = false;
};

struct Instance
{
    int64_t id = 0;
    std::u16string type;
    int64_t parent = 0;
    std::u16string relation;  // the parent's relation this instance is in
    // Unordered: an instance may carry a hundred thousand of them. Who lists them sorts the list.
    std::unordered_map<std::u16string, Attribute, HashIgnoreCase, SameIgnoreCase> attributes;
    std::map<std::u16string, std::vector<int64_t>, LessIgnoreCase> references;
    Run column;  // a channel's values
    bool alive = true;
};

struct StoreData
{
    const Model* model = &DataModel();
    std::u16string typeName;
    std::u16string location;     // as opened (a Windows path), or the configuration store's name
    std::filesystem::path file;  // empty: kept in memory only
    std::map<int64_t, std::shared_ptr<Instance>> instances;  // by id, so in creation order
    int64_t nextId = 1;
    int64_t rootId = 0;

    std::shared_ptr<Instance> Find(int64_t id) const;
    std::shared_ptr<Instance> Add(std::u16string_view type, int64_t parent, std::u16string_view relation);
    // The instance and everything below it.
    void Remove(int64_t id);
    std::vector<std::shared_ptr<Instance>> Children(int64_t parent, std::u16string_view relation) const;
    // The declared attribute (made on first use) or the custom one; null when neither.
    Attribute* FindAttribute(Instance& instance, std::u16string_view name);
};

// A new store of a type with its root instance.
std::shared_ptr<StoreData> NewStore(std::u16string_view typeName);
// Reads a store file; a file that is not a store raises -4106 and is left as it is.
std::shared_ptr<StoreData> LoadStore(const std::filesystem::path& file);
// Replaces the file's contents by the store in one transaction.
void SaveStore(const StoreData& store);

// Decodes one stored record set from memory, as LoadStore does for each row (for the fuzz target).
void CheckStoredRun(const uint8_t* data, size_t size);

}  // namespace qrsex
