#pragma once
// The boundary to libmsi: owning pointers for its GObjects and errors, result codes, and records
// converted both ways (libmsi speaks UTF-8; our records hold UTF-16).
#include <libmsi.h>

#include <string>
#include <utility>
#include <vector>

#include "msi/MsiRecord.h"

namespace winplatform::msi
{

template <class T>
class GObjectPtr
{
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* object) : m_object(object) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr()
    {
        if (m_object)
        {
            g_object_unref(m_object);
        }
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

class GErrorHolder
{
public:
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() { g_clear_error(&m_error); }
    GError** out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    const GError* get() const { return m_error; }
    // The Windows Installer result for libmsi's error, `fallback` when libmsi gave none.
    UINT Result(UINT fallback) const;

private:
    GError* m_error = nullptr;
};

// libmsi reports through GLib's log; its warnings are our error codes, not output.
void QuietLibmsiLog();

// Kinds of the columns from their type texts ("s72", "I2", "V0", ...).
Field::Kind KindOfColumnType(std::string_view type);

// Fields 1..n of our record as a libmsi parameter record; `first` and `count` pick a range.
GObjectPtr<LibmsiRecord> ToLibmsiRecord(const std::vector<const Field*>& fields);

// A fetched libmsi row as our record, each field read by its column's kind.
std::shared_ptr<Record> FromLibmsiRecord(LibmsiRecord* row, const std::vector<Field::Kind>& kinds);

// Every field of a column-information or primary-key record, as texts.
std::vector<std::string> StringsOf(LibmsiRecord* record, bool withFieldZero = false);

// The names and types of a query's columns; false when libmsi gives none or they differ in
// number. libmsi answers with an uninitialised pointer when it fails (statements without
// columns), so its answer counts only when no error came with it.
bool ColumnsOf(LibmsiQuery* query, std::vector<std::string>& names, std::vector<std::string>& types);

}  // namespace winplatform::msi
