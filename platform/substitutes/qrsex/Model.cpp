/*
 * Holds the engine's two fixed type catalogues, answers questions about them by name, and keeps a
 * store's instances in memory and in SQLite. Lookups walk from a type up its chain of bases and
 * ignore the case of ASCII letters. A store begins in NewStore or LoadStore, changes through
 * StoreData, and is written back whole by SaveStore. Parents and references are linked by integer
 * id, not by pointer, so the same values serve in memory and in the tables. LoadStore and
 * SaveStore must agree on the tables, the format mark and the encoding of a Run.
 */
#include "Model.h"

#include <sqlite3.h>

#include <algorithm>

#include "kernel/Utf.h"
#include "qrsex.h"

namespace qrsex
{
namespace
{

using zt::qrs::Exception;

// Shifts a to z up to A to Z: u'q' is 0x71, less 0x61 plus 0x41 gives 0x51, u'Q'. Other characters
// pass unchanged, so accented letters still differ by case. Comparison, ordering and hashing of
// names all use this one function and must go on doing so to agree.
char16_t Fold(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

constexpr int32_t kText = zt::qrs::kTypeString;

// Bases and relation targets are names resolved at each lookup, so a misspelt one shows up as a
// failed search, not as a build error. A ybk_channel gets name and datatype through
// aomeasurementquantity, and ChannelCollectionObject::Create relies on both being found there.
Model MakeDataModel()
{
    const AttributeDef name{u"name", kText, u"Name"};
    const AttributeDef description{u"description", kText, u"Description"};
    return {
        {u"ybk_root", u"", {name, description}, {{u"channelgroups", u"ybk_channelgroup", true}}},
        {u"aomeasurement", u"", {name, description}, {}},
        {u"ybk_channelgroup",
         u"aomeasurement",
         {},
         {{u"channels", u"ybk_channel", true}, {u"root", u"ybk_root", false}}},
        {u"aomeasurementquantity",
         u"",
         {name,
          description,
          {u"datatype", kText, u"Data type"},
          {u"unit", kText, u"Unit"},
          {u"minimum", zt::qrs::kTypeAny, u"Minimum"},
          {u"maximum", zt::qrs::kTypeAny, u"Maximum"}},
         {}},
        {u"ybk_channel",
         u"aomeasurementquantity",
         {},
         {{u"group", u"ybk_channelgroup", false}, {u"measurement", u"ybk_channelgroup", false}}},
    };
}

Model MakeConfigModel()
{
    return {
        {u"data_store_manager", u"", {{u"name", kText, u"Name"}}, {{u"storetypes", u"storetype", true}}},
        {u"storetype",
         u"",
         {{u"name", kText, u"Name"},
          {u"version", kText, u"Version"},
          {u"description", kText, u"Description"},
          {u"alias", kText, u"Alias"},
          {u"importsupported", zt::qrs::kTypeU8, u"Import supported"},
          {u"exportsupported", zt::qrs::kTypeU8, u"Export supported"}},
         {}},
    };
}

// One statement of a store file; any failure means the file is not a readable store.
class Statement
{
public:
    // If preparing fails, the destructor does not run, but SQLite leaves the statement null then,
    // so there is nothing to finalize. A file that is no database, or lacks a table or column
    // named in the SQL, is noticed here.
    Statement(sqlite3* db, const char* sql, int32_t failure) : m_failure(failure)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        {
            throw Exception(failure);
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True means a row is ready to read. At the end the statement is reset, which lets SaveStore
    // bind new values to the same INSERT and step it again.
    bool Step()
    {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
        {
            return true;
        }
        if (result != SQLITE_DONE)
        {
            throw Exception(m_failure);
        }
        sqlite3_reset(m_statement);
        return false;
    }
    int64_t Integer(int column) { return sqlite3_column_int64(m_statement, column); }
    std::u16string Text(int column)
    {
        // The text must be fetched before its size, because the first call may convert the value
        // to UTF-16 and the byte count belongs to the converted form. SQL NULL comes back as an
        // empty string.
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, column));
        return text ? std::u16string(text,
                                     static_cast<size_t>(sqlite3_column_bytes16(m_statement, column)) / 2)
                    : std::u16string();
    }
    Run Blob(int column)
    {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_statement, column));
        return DecodeRun(data, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    void Bind(int index, int64_t value) { Check(sqlite3_bind_int64(m_statement, index, value)); }
    void Bind(int index, const std::u16string& text)
    {
        // The size is given in bytes, two per character. SQLITE_TRANSIENT makes SQLite take its
        // own copy, so temporaries such as the result of EncodeRun or FromUtf8 may go right after
        // the call.
        Check(sqlite3_bind_text16(m_statement, index, text.data(), static_cast<int>(text.size() * 2),
                                  SQLITE_TRANSIENT));
    }
    void Bind(int index, const std::vector<uint8_t>& blob)
    {
        Check(sqlite3_bind_blob64(m_statement, index, blob.data(), blob.size(), SQLITE_TRANSIENT));
    }

private:
    void Check(int result)
    {
        if (result != SQLITE_OK)
        {
            throw Exception(m_failure);
        }
    }
    sqlite3_stmt* m_statement = nullptr;
    int32_t m_failure;
};

class Database
{
public:
    Database(const std::filesystem::path& file, int flags, int32_t failure)
    {
        // SQLite can hand out a handle even when opening fails. It is closed here because the
        // destructor does not run for an object whose constructor throws.
        if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
        {
            sqlite3_close(m_db);
            throw Exception(failure);
        }
        // A database locked by another connection is retried for up to 5000 ms before the call
        // fails.
        sqlite3_busy_timeout(m_db, 5000);
    }
    // sqlite3_close refuses while statements are still open, so a Statement must be declared after
    // its Database and thus be destroyed first.
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* Get() const { return m_db; }
    void Exec(const char* sql, int32_t failure)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            throw Exception(failure);
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// Written by SaveStore and demanded by LoadStore; changing it makes existing store files
// unreadable.
constexpr const char* kFormat = "qrsex-store-1";

}  // namespace

bool EqualIgnoreCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

// Names that differ just in ASCII case are one key in a map ordered by this, and a name sorts
// before a longer one that starts with it.
bool LessIgnoreCase::operator()(const std::u16string& a, const std::u16string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Fold(x) < Fold(y); });
}

size_t HashIgnoreCase::operator()(std::u16string_view name) const
{
    // FNV-1a over the folded characters.
    uint64_t hash = 14695981039346656037ull;
    for (const char16_t c : name)
    {
        // Folding first is what gives "Name" and "NAME" one hash; SameIgnoreCase calls them equal,
        // and an unordered map needs equal keys to hash alike.
        hash = (hash ^ Fold(c)) * 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

// Built on first use and kept to the end of the program, so pointers and references to its types
// and definitions stay valid.
const Model& DataModel()
{
    static const Model model = MakeDataModel();
    return model;
}

const Model& ConfigModel()
{
    static const Model model = MakeConfigModel();
    return model;
}

const TypeDef* FindType(const Model& model, std::u16string_view name)
{
    for (const TypeDef& type : model)
    {
        if (EqualIgnoreCase(type.name, name))
        {
            return &type;
        }
    }
    return nullptr;
}

// A type counts as its own base: ybk_channel is a ybk_channel and an aomeasurementquantity, but
// not an aomeasurement. An unknown type gives false. The walk ends at an empty or unknown base, so
// the model must not contain a cycle of bases.
bool IsA(const Model& model, std::u16string_view type, std::u16string_view base)
{
    for (const TypeDef* t = FindType(model, type); t;
         t = t->base.empty() ? nullptr : FindType(model, t->base))
    {
        if (EqualIgnoreCase(t->name, base))
        {
            return true;
        }
    }
    return false;
}

namespace
{

// A definition by name in a type or, failing that, in its bases.
template <class Def>
const Def* FindInherited(const Model& model, std::u16string_view type, std::u16string_view name,
                         std::vector<Def> TypeDef::*definitions)
{
    // The type's own definitions are searched before those of its bases, so a derived type's
    // definition hides one of the same name further up.
    for (const TypeDef* t = FindType(model, type); t;
         t = t->base.empty() ? nullptr : FindType(model, t->base))
    {
        for (const Def& def : t->*definitions)
        {
            if (EqualIgnoreCase(def.name, name))
            {
                return &def;
            }
        }
    }
    return nullptr;
}

}  // namespace

const AttributeDef* FindAttributeDef(const Model& model, std::u16string_view type, std::u16string_view name)
{
    return FindInherited(model, type, name, &TypeDef::attributes);
}

const RelationDef* FindRelationDef(const Model& model, std::u16string_view type, std::u16string_view name)
{
    return FindInherited(model, type, name, &TypeDef::relations);
}

const std::vector<std::u16string>& StoreTypeNames()
{
    static const std::vector<std::u16string> names{u"YBKS_1_0", u"YBKS", u"GENERIC_1_0"};
    return names;
}

bool IsStoreType(std::u16string_view name)
{
    const auto& names = StoreTypeNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::u16string& n) { return EqualIgnoreCase(n, name); });
}

std::shared_ptr<Instance> StoreData::Find(int64_t id) const
{
    const auto it = instances.find(id);
    return it == instances.end() ? nullptr : it->second;
}

// Neither the type nor the parent is checked here; callers pass names from the model and the id of
// a live instance, or 0 for no parent. The id counter just rises while this store is in memory, so
// a removed id is not handed out again.
std::shared_ptr<Instance> StoreData::Add(std::u16string_view type, int64_t parent,
                                         std::u16string_view relation)
{
    auto instance = std::make_shared<Instance>();
    instance->id = nextId++;
    instance->type = std::u16string(type);
    instance->parent = parent;
    instance->relation = std::u16string(relation);
    instances.emplace(instance->id, instance);
    return instance;
}

void StoreData::Remove(int64_t id)
{
    std::vector<int64_t> doomed{id};
    // The list grows while it is walked, which is why it is indexed and not iterated. With 1 the
    // parent of 2 and 2 the parent of 3, removing 1 gives {1}, then {1, 2}, then {1, 2, 3}.
    for (size_t i = 0; i < doomed.size(); ++i)
    {
        for (const auto& [childId, child] : instances)
        {
            if (child->parent == doomed[i])
            {
                doomed.push_back(childId);
            }
        }
    }
    for (const int64_t gone : doomed)
    {
        if (const auto it = instances.find(gone); it != instances.end())
        {
            // Objects handed out earlier may still share this instance; the flag lets them answer
            // kInstanceGone. Ids kept in other instances' references are left alone and skipped
            // when RelatedAll resolves them.
            it->second->alive = false;
            instances.erase(it);
        }
    }
}

std::vector<std::shared_ptr<Instance>> StoreData::Children(int64_t parent, std::u16string_view relation) const
{
    std::vector<std::shared_ptr<Instance>> children;
    // Goes through the whole store, so the cost grows with its size, not with the number of
    // children. Results come in ascending id.
    for (const auto& [id, instance] : instances)
    {
        if (instance->parent == parent && EqualIgnoreCase(instance->relation, relation))
        {
            children.push_back(instance);
        }
    }
    return children;
}

Attribute* StoreData::FindAttribute(Instance& instance, std::u16string_view name)
{
    const auto it = instance.attributes.find(name);
    if (it != instance.attributes.end())
    {
        return &it->second;
    }
    if (const AttributeDef* def = FindAttributeDef(*model, instance.type, name))
    {
        // Even a read can add an entry here, so do not call this while iterating over the same
        // instance's attributes. The entry takes the declared spelling of the name. The returned
        // pointer survives later additions, because an unordered_map does not move its elements.
        Attribute& made = instance.attributes[def->name];
        made.run.type = def->type;
        return &made;
    }
    return nullptr;
}

std::shared_ptr<StoreData> NewStore(std::u16string_view typeName)
{
    auto store = std::make_shared<StoreData>();
    store->typeName = std::u16string(typeName);
    // The root gets id 1, the first one. The file path stays empty, and until someone sets it
    // Commit writes nothing.
    store->rootId = store->Add(u"ybk_root", 0, u"")->id;
    return store;
}

std::shared_ptr<StoreData> LoadStore(const std::filesystem::path& file)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error and is not created.
    Database db(file, SQLITE_OPEN_READONLY, zt::qrs::kNotAStore);
    auto store = std::make_shared<StoreData>();
    store->file = file;
    {
        Statement meta(db.Get(), "SELECT key, value FROM meta", zt::qrs::kNotAStore);
        bool formatSeen = false;
        while (meta.Step())
        {
            const std::u16string key = meta.Text(0);
            const std::u16string value = meta.Text(1);
            if (key == u"format")
            {
                formatSeen = winplatform::ToUtf8(value) == kFormat;
            }
            else if (key == u"type")
            {
                store->typeName = value;
            }
        }
        // Both rows of meta may come in either order, so they are judged after the loop.
        if (!formatSeen || !IsStoreType(store->typeName))
        {
            throw Exception(zt::qrs::kNotAStore);
        }
    }
    // Ascending ids make the first matching root the one with the lowest id.
    Statement instances(db.Get(), "SELECT id, type, parent, relation, column FROM instance ORDER BY id",
                        zt::qrs::kNotAStore);
    while (instances.Step())
    {
        auto instance = std::make_shared<Instance>();
        instance->id = instances.Integer(0);
        instance->type = instances.Text(1);
        instance->parent = instances.Integer(2);
        instance->relation = instances.Text(3);
        instance->column = instances.Blob(4);
        // An id must be positive because 0 stands for no parent and no root. The type must be in
        // the model, or later lookups by type would fail.
        if (instance->id <= 0 || !FindType(*store->model, instance->type) ||
            store->instances.count(instance->id))
        {
            throw Exception(zt::qrs::kNotAStore);
        }
        // Keeps new ids above those loaded: after rows 1, 2 and 7 the next id is 8.
        store->nextId = std::max(store->nextId, instance->id + 1);
        if (instance->parent == 0 && instance->type == u"ybk_root" && store->rootId == 0)
        {
            store->rootId = instance->id;
        }
        store->instances.emplace(instance->id, instance);
    }
    if (store->rootId == 0)
    {
        throw Exception(zt::qrs::kNotAStore);
    }
    Statement attributes(db.Get(), "SELECT instance, name, custom, run FROM attribute", zt::qrs::kNotAStore);
    while (attributes.Step())
    {
        const auto instance = store->Find(attributes.Integer(0));
        // Attributes are read after the instances so that their owner can be found; a row without
        // one makes the whole file unreadable.
        if (!instance)
        {
            throw Exception(zt::qrs::kNotAStore);
        }
        Attribute& attribute = instance->attributes[attributes.Text(1)];
        attribute.custom = attributes.Integer(2) != 0;
        attribute.run = attributes.Blob(3);
    }
    Statement references(db.Get(), "SELECT instance, name, targets FROM reference", zt::qrs::kNotAStore);
    while (references.Step())
    {
        const auto instance = store->Find(references.Integer(0));
        const Run targets = references.Blob(2);
        // The targets are a Run of 64-bit ids. They are not looked up here, so a reference may
        // name an instance that no longer exists.
        if (!instance || targets.type != zt::qrs::kTypeI64)
        {
            throw Exception(zt::qrs::kNotAStore);
        }
        std::vector<int64_t>& ids = instance->references[references.Text(1)];
        ids.resize(targets.Count());
        std::memcpy(ids.data(), targets.bytes.data(), targets.bytes.size());
    }
    return store;
}

void SaveStore(const StoreData& store)
{
    Database db(store.file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, zt::qrs::kStoreIo);
    // Takes the write lock at the start, so a busy file is noticed before any work. It stands
    // outside the try block because a failed BEGIN leaves nothing to roll back.
    db.Exec("BEGIN IMMEDIATE", zt::qrs::kStoreIo);
    try
    {
        // Missing tables are made and old rows dropped inside the transaction, so one path serves
        // new and existing files. Rewriting the lot is also how removed instances leave the file,
        // as no list of changes is kept.
        db.Exec(
            "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);"
            "CREATE TABLE IF NOT EXISTS instance(id INTEGER PRIMARY KEY, type TEXT, parent INTEGER,"
            " relation TEXT, column BLOB);"
            "CREATE TABLE IF NOT EXISTS attribute(instance INTEGER, name TEXT, custom INTEGER, run BLOB);"
            "CREATE TABLE IF NOT EXISTS reference(instance INTEGER, name TEXT, targets BLOB);"
            "DELETE FROM meta; DELETE FROM instance; DELETE FROM attribute; DELETE FROM reference;",
            zt::qrs::kStoreIo);
        Statement meta(db.Get(), "INSERT INTO meta VALUES (?, ?)", zt::qrs::kStoreIo);
        meta.Bind(1, std::u16string(u"format"));
        meta.Bind(2, winplatform::FromUtf8(kFormat));
        meta.Step();
        meta.Bind(1, std::u16string(u"type"));
        meta.Bind(2, store.typeName);
        meta.Step();
        Statement instance(db.Get(), "INSERT INTO instance VALUES (?, ?, ?, ?, ?)", zt::qrs::kStoreIo);
        Statement attribute(db.Get(), "INSERT INTO attribute VALUES (?, ?, ?, ?)", zt::qrs::kStoreIo);
        Statement reference(db.Get(), "INSERT INTO reference VALUES (?, ?, ?)", zt::qrs::kStoreIo);
        for (const auto& [id, item] : store.instances)
        {
            instance.Bind(1, id);
            instance.Bind(2, item->type);
            instance.Bind(3, item->parent);
            instance.Bind(4, item->relation);
            instance.Bind(5, EncodeRun(item->column));
            instance.Step();
            for (const auto& [name, value] : item->attributes)
            {
                attribute.Bind(1, id);
                attribute.Bind(2, name);
                attribute.Bind(3, int64_t{value.custom ? 1 : 0});
                attribute.Bind(4, EncodeRun(value.run));
                attribute.Step();
            }
            for (const auto& [name, ids] : item->references)
            {
                Run targets;
                targets.type = zt::qrs::kTypeI64;
                targets.bytes.resize(ids.size() * sizeof(int64_t));
                std::memcpy(targets.bytes.data(), ids.data(), targets.bytes.size());
                reference.Bind(1, id);
                reference.Bind(2, name);
                reference.Bind(3, EncodeRun(targets));
                reference.Step();
            }
        }
        db.Exec("COMMIT", zt::qrs::kStoreIo);
    }
    catch (...)
    {
        // The statements were declared in the try block and are finalized by now. The result of
        // the rollback is ignored so that the caller gets the first error.
        sqlite3_exec(db.Get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void CheckStoredRun(const uint8_t* data, size_t size)
{
    // Errors come out as exceptions, and the decoded values are dropped.
    const Run run = DecodeRun(data, size);
    (void)run.As(run.type);
}

}  // namespace qrsex
