#pragma once
// The elements the "cache" switch records instead of acting on them (custom executes, extra
// feature information, the installation summary), and the UTF-16 XML file they are written to.
// Every change is followed by a rewrite of the whole file by the caller. Threads of the run share
// the store, so it takes a lock.
#include <map>
#include <mutex>
#include <string>

#include "toolbox/WinApi.h"

class CacheFileStore
{
public:
    // Attribute names to values; the empty name holds the element's text.
    using Attributes = std::map<std::u16string, std::u16string>;

    // Stored after the elements of the same name; a null text is the empty one.
    void Add(const std::u16string& name, Attributes attributes, const WCHAR* text);
    // Every element of the name, or those whose attribute equals the value when both are given.
    // A null name is refused with std::invalid_argument.
    void Remove(const WCHAR* name, const std::u16string& attribute, const std::u16string& value);
    // The whole file: a byte-order mark, the XML declaration, the root "tavoInstallerCacheFile",
    // each group of equal names after a comment naming it. False when the file could not be
    // made or written; the store is unchanged either way.
    bool Write(const WCHAR* path) const;
    // The file's text, as Write writes it (without the byte-order mark).
    std::u16string Text() const;

private:
    mutable std::mutex m_lock;
    std::multimap<std::u16string, Attributes> m_elements;
};

// "&", "<", ">", "'" and the double quote as XML entities.
std::u16string EscapeCacheFileValue(const std::u16string& value);
