/*
 * A string class forwards its work to a storage block through an OmegaCOWPtr. Reads go straight to
 * the block's text; writes follow one path: GetBuffer makes the block unique and sizes it, the
 * caller fills in and terminates the text, and ReleaseBuffer settles the length. Most editing
 * methods build the new text in a std::u16string and then call assign. Text ends at its first NUL,
 * and length is measured each time by looking for it.
 */
#pragma once
// The program's wide string with exchangeable, reference-counted copy-on-write storage. A string
// holds a handle to a storage block; strings of one kind share a block until one of them writes.
// Two kinds exist: the class library's wide string (MfcOmegaString) and a plain heap buffer
// (OmegaString<WCHAR*>). Blocks of different kinds are never shared: assigning across kinds copies.
#include <cstdarg>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// Thrown for a position or count beyond the text by Slice, at and set_at.
class OmegaOutOfRange : public std::out_of_range
{
public:
    OmegaOutOfRange() : std::out_of_range("OmegaString position index out of bounds.") {}
};

// Used as a signal between OmegaCOWPtr::Assign and OmegaString::assign, which catches it and
// copies the text instead.
class OmegaMismatchedCOWs : public std::invalid_argument
{
public:
    OmegaMismatchedCOWs()
        : std::invalid_argument("Attempt to assign mismatched IOmegaStringCOW derived objects.")
    {
    }
};

// A format that the formatter can never produce (it keeps answering "did not fit" while the text's
// length cannot be determined) ends with this instead of growing the buffer without bound.
class OmegaFormatError : public std::invalid_argument
{
public:
    OmegaFormatError() : std::invalid_argument("OmegaString format failed.") {}
};

// The class library's wide string as the platform-string kind needs it: reference-counted
// character data shared between copies until one of them asks for a buffer.
class PlatformWString
{
public:
    PlatformWString();
    // The pointer is good until the next GetBuffer, which may move or replace the data.
    const WCHAR* GetString() const { return m_data->chars.data(); }
    size_t GetLength() const { return m_data->length; }
    size_t GetAllocLength() const { return m_data->chars.size() - 1; }
    // Makes the data this string's own, with room for n characters and a terminator.
    WCHAR* GetBuffer(size_t n);
    // n = -1: up to the first NUL; 0 <= n <= allocated length: n; anything else is refused.
    void ReleaseBuffer(ptrdiff_t n);

private:
    struct Data
    {
        // Holds at least the terminator from the start, so GetString has a valid empty text and
        // size() - 1 cannot wrap.
        std::vector<WCHAR> chars{u'\0'};
        // Updated by ReleaseBuffer only; between GetBuffer and ReleaseBuffer it still describes
        // the old text.
        size_t length = 0;
    };
    std::shared_ptr<Data> m_data;
};

// The contract between the strings and their storage. A new or cloned block has no references, and
// whoever stores it calls AddRef; Release may delete the block, so it must not be used afterwards.
// GetBuffer does not look at the block's reference count, so callers make the block unique first.
template <typename C>
class IOmegaStringCOW
{
public:
    virtual ~IOmegaStringCOW() = default;
    virtual IOmegaStringCOW* CreateEmpty() = 0;
    virtual IOmegaStringCOW* Clone() = 0;
    virtual size_t Reserve(size_t n) = 0;
    virtual void* GetStorage() = 0;
    virtual const void* GetStorage() const = 0;
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    virtual long GetRefCount() const = 0;
    // A locked block does not own its storage; strings copy its text and do not share it.
    virtual bool IsLocked() const = 0;
    virtual C* GetBuffer(size_t n) = 0;
    virtual const C* GetString() const = 0;
    virtual void ReleaseBuffer(ptrdiff_t n) = 0;
    virtual int GetKindId() const = 0;
    virtual void SetKindId(int id) = 0;
};

// Has two levels of sharing: the handles count references to this block, and the PlatformWString
// inside shares its characters with clones until a buffer is asked for.
class MfcOmegaStringCOW : public IOmegaStringCOW<WCHAR>
{
public:
    MfcOmegaStringCOW();
    ~MfcOmegaStringCOW() override;
    IOmegaStringCOW* CreateEmpty() override { return new MfcOmegaStringCOW; }
    IOmegaStringCOW* Clone() override;
    size_t Reserve(size_t n) override;
    void* GetStorage() override { return m_storage; }
    const void* GetStorage() const override { return m_storage; }
    long AddRef() override { return ++m_refCount; }
    long Release() override;
    long GetRefCount() const override { return m_refCount; }
    bool IsLocked() const override { return !m_ownsStorage; }
    WCHAR* GetBuffer(size_t n) override;
    const WCHAR* GetString() const override { return m_storage->GetString(); }
    void ReleaseBuffer(ptrdiff_t n) override { m_storage->ReleaseBuffer(n); }
    int GetKindId() const override { return s_kindId; }
    void SetKindId(int id) override { s_kindId = id; }

private:
    PlatformWString* m_storage;
    bool m_ownsStorage = true;
    // Starts at 0, so a block that no handle has taken must be deleted by whoever made it.
    long m_refCount = 0;
    static int s_kindId;
};

// Keeps the text in one malloc buffer and stores no length or capacity; the capacity is worked out
// from the allocation's size. The buffer must come from the malloc family, because it is resized
// with realloc and released with free.
template <typename C>
class BasicCharPtrOmegaStringCOW : public IOmegaStringCOW<C>
{
public:
    BasicCharPtrOmegaStringCOW() = default;
    ~BasicCharPtrOmegaStringCOW() override;
    IOmegaStringCOW<C>* CreateEmpty() override { return new BasicCharPtrOmegaStringCOW; }
    IOmegaStringCOW<C>* Clone() override;
    size_t Reserve(size_t n) override;
    // Gives the address of the buffer pointer, not the buffer, so the caller sees the pointer
    // itself.
    void* GetStorage() override { return &m_buffer; }
    const void* GetStorage() const override;
    long AddRef() override { return ++m_refCount; }
    long Release() override;
    long GetRefCount() const override { return m_refCount; }
    bool IsLocked() const override { return !m_ownsBuffer; }
    C* GetBuffer(size_t n) override;
    const C* GetString() const override;
    void ReleaseBuffer(ptrdiff_t n) override;
    int GetKindId() const override { return s_kindId; }
    void SetKindId(int id) override { s_kindId = id; }

private:
    size_t AllocationSize() const;

    // Null until the first GetBuffer or Reserve; GetString shows that state as an empty text.
    C* m_buffer = nullptr;
    long m_refCount = 0;
    bool m_ownsBuffer = true;
    // One id for each instantiation, shared by all its blocks.
    static inline int s_kindId = 0;
};

// The handle inside every string.
class OmegaCOWPtr
{
public:
    OmegaCOWPtr() = default;
    ~OmegaCOWPtr();
    // A plain copy would duplicate the pointer without adding a reference; sharing goes through
    // Set or Assign.
    OmegaCOWPtr(const OmegaCOWPtr&) = delete;
    OmegaCOWPtr& operator=(const OmegaCOWPtr&) = delete;

    // Takes one reference; only on a handle that holds nothing.
    void Set(IOmegaStringCOW<WCHAR>* block);
    // The pointer is borrowed: no reference is added, and writing through it would change every
    // string that shares the block.
    IOmegaStringCOW<WCHAR>* Get() const { return m_block; }
    // The block after copy-on-write: a shared block is cloned first.
    IOmegaStringCOW<WCHAR>* GetUnique();
    // Shares the other handle's block; blocks of different kinds throw OmegaMismatchedCOWs.
    void Assign(const OmegaCOWPtr& other);

private:
    IOmegaStringCOW<WCHAR>* m_block = nullptr;
};

struct omega_char_traits : std::char_traits<WCHAR>
{
};

// The interface through which strings of different storage kinds read and copy each other. It
// needs only the handle: c_str, length and empty all work on the block behind GetCOWHandle, which
// therefore has to hold one.
template <typename C, typename Traits>
class IOmegaString
{
public:
    IOmegaString() = default;
    // Copies the settings only; the text is taken over by the derived constructor.
    IOmegaString(const IOmegaString& other) : m_formatStep(other.m_formatStep), m_locale(other.m_locale) {}
    IOmegaString& operator=(const IOmegaString&) = delete;
    virtual ~IOmegaString() = default;
    virtual IOmegaString* Create(C ch, size_t count) const = 0;
    virtual IOmegaString* Create(const C* text, size_t pos, size_t count) const = 0;
    virtual IOmegaString* Create(const IOmegaString& other, size_t pos, size_t count) const = 0;
    virtual IOmegaString* CreateEmpty() const = 0;
    virtual void Delete() = 0;
    virtual const OmegaCOWPtr& GetCOWHandle() const = 0;
    virtual OmegaCOWPtr& GetCOWHandle() = 0;

    const C* c_str() const { return GetCOWHandle().Get()->GetString(); }
    // Walks the text on every call, so loops should keep the result.
    size_t length() const { return Traits::length(c_str()); }
    bool empty() const { return c_str()[0] == 0; }

protected:
    // The first buffer size format_v tries, and the amount added after each try that did not fit.
    int m_formatStep = 64;
    std::locale m_locale;
};

// Maps the storage type named in OmegaString to the block class that manages it; a type without a
// specialization does not compile.
template <typename Storage>
struct OmegaStorageKind;
template <>
struct OmegaStorageKind<PlatformWString>
{
    using type = MfcOmegaStringCOW;
};
template <>
struct OmegaStorageKind<WCHAR*>
{
    using type = BasicCharPtrOmegaStringCOW<WCHAR>;
};

// Every constructor puts a block into m_cow, so the methods use the handle without testing for
// null. Methods that write call GetUnique through GetBuffer or ReleaseBuffer, which keeps the
// change away from other strings on the same block.
template <typename Storage>
class OmegaString : public IOmegaString<WCHAR, omega_char_traits>
{
public:
    using Base = IOmegaString<WCHAR, omega_char_traits>;
    using Block = typename OmegaStorageKind<Storage>::type;
    static constexpr size_t npos = static_cast<size_t>(-1);

    OmegaString() { m_cow.Set(new Block); }
    OmegaString(WCHAR ch, size_t count)
    {
        m_cow.Set(new Block);
        append(ch, count);
    }
    OmegaString(const WCHAR* text, size_t pos = 0, size_t count = npos)
    {
        m_cow.Set(new Block);
        assign(text, pos, count);
    }
    OmegaString(const OmegaString& other, size_t pos = 0, size_t count = npos) : Base(other)
    {
        IOmegaStringCOW<WCHAR>* block = other.m_cow.Get();
        // Only a copy of the whole text can share the block; a part needs a block of its own.
        if (pos == 0 && (count == npos || count >= other.length()) && !block->IsLocked())
        {
            m_cow.Set(block);
            return;
        }
        m_cow.Set(new Block);
        assign(other.c_str(), pos, count);
    }
    OmegaString(const Base& other, size_t pos = 0, size_t count = npos) : Base(other)
    {
        m_cow.Set(new Block);
        assign(other, pos, count);
    }
    // The base class deletes its copy assignment, so the assignments are written out here. They
    // take over the text only; the format step and locale stay those of the target.
    OmegaString& operator=(const OmegaString& other)
    {
        assign(other);
        return *this;
    }
    OmegaString& operator=(const Base& other)
    {
        assign(other);
        return *this;
    }
    OmegaString& operator=(const WCHAR* text)
    {
        assign(text);
        return *this;
    }
    ~OmegaString() override = default;

    Base* Create(WCHAR ch, size_t count) const override { return new OmegaString(ch, count); }
    Base* Create(const WCHAR* text, size_t pos, size_t count) const override
    {
        return new OmegaString(text, pos, count);
    }
    Base* Create(const Base& other, size_t pos, size_t count) const override
    {
        return new OmegaString(other, pos, count);
    }
    Base* CreateEmpty() const override { return new OmegaString; }
    // Only for strings made with new, such as those returned by Create and CreateEmpty.
    void Delete() override { delete this; }
    const OmegaCOWPtr& GetCOWHandle() const override { return m_cow; }
    OmegaCOWPtr& GetCOWHandle() override { return m_cow; }

    // The caller has to write a terminator and call ReleaseBuffer before the string is used again.
    WCHAR* GetBuffer(size_t n) { return m_cow.GetUnique()->GetBuffer(n); }
    void ReleaseBuffer(ptrdiff_t n = -1)
    {
        if (n == -1)
        {
            // The length is worked out here because the heap-buffer block ignores negative values,
            // while the platform block would do its own scan.
            n = static_cast<ptrdiff_t>(omega_char_traits::length(m_cow.Get()->GetString()));
        }
        m_cow.GetUnique()->ReleaseBuffer(n);
    }
    void clear()
    {
        GetBuffer(0)[0] = 0;
        ReleaseBuffer(-1);
    }
    // The caller can write through the result, so a shared block is cloned first.
    void* GetStorage() { return m_cow.GetUnique()->GetStorage(); }

    size_t assign(const WCHAR* text, size_t pos = 0, size_t count = npos)
    {
        // The copy is taken before clear, since text may point into this string's own buffer.
        const std::u16string part = Slice(text, pos, count);
        clear();
        WCHAR* buffer = GetBuffer(part.size() + 1);
        omega_char_traits::copy(buffer, part.data(), part.size());
        buffer[part.size()] = 0;
        ReleaseBuffer(-1);
        return part.size();
    }
    size_t assign(const Base& other, size_t pos = 0, size_t count = npos)
    {
        if (&other == this)
        {
            if (pos == 0 && (count == npos || count >= length()))
            {
                // Assigning the whole string to itself has nothing to do.
                return length();
            }
        }
        const size_t otherLength = other.length();
        if (pos == 0 && (count == npos || count >= otherLength) && !other.GetCOWHandle().Get()->IsLocked())
        {
            try
            {
                m_cow.Assign(other.GetCOWHandle());
                return length();
            }
            catch (const OmegaMismatchedCOWs&)
            {
                // The kinds differ, so the characters are copied into this string's own kind of
                // block.
                return assign(std::u16string(other.c_str()).c_str());
            }
        }
        return assign(std::u16string(other.c_str()).c_str(), pos, count);
    }
    size_t append(const WCHAR* text, size_t pos = 0, size_t count = npos)
    {
        // Copied first, as in assign: GetBuffer may move the buffer that text points into, which
        // makes s.append(s.c_str()) work.
        const std::u16string part = Slice(text, pos, count);
        const size_t old = length();
        WCHAR* buffer = GetBuffer(old + part.size() + 1);
        omega_char_traits::copy(buffer + old, part.data(), part.size());
        buffer[old + part.size()] = 0;
        ReleaseBuffer(-1);
        return old + part.size();
    }
    size_t append(WCHAR ch, size_t count = 1)
    {
        // Measured before GetBuffer, which can write a terminator at the new end while the
        // characters between are still undefined.
        const size_t old = length();
        WCHAR* buffer = GetBuffer(old + count + 1);
        for (size_t i = 0; i < count; ++i)
        {
            buffer[old + i] = ch;
        }
        buffer[old + count] = 0;
        ReleaseBuffer(-1);
        return old + count;
    }

    size_t format(const WCHAR* format, ...)
    {
        va_list args;
        va_start(args, format);
        try
        {
            const size_t result = format_v(format, args);
            va_end(args);
            return result;
        }
        catch (...)
        {
            // va_end has to run on the throwing path too, before the exception goes on.
            va_end(args);
            throw;
        }
    }
    size_t format_v(const WCHAR* format, va_list args);

    size_t find(const WCHAR* text, size_t start = 0) const
    {
        return std::u16string_view(c_str()).find(text, start);
    }
    size_t rfind(const WCHAR* text, size_t fromEnd = 0) const
    {
        const std::u16string_view view(c_str());
        // Tested first because the subtraction below would wrap.
        if (fromEnd > view.size())
        {
            return npos;
        }
        // The match may start no later than size - fromEnd. In "abcabc", looking for "abc" with
        // fromEnd 0 finds 3; with fromEnd 4 the latest start is 2, so it finds 0.
        return view.rfind(text, view.size() - fromEnd);
    }
    size_t rfind(WCHAR ch, size_t fromEnd = 0) const
    {
        const WCHAR text[2] = {ch, 0};
        return rfind(text, fromEnd);
    }
    size_t replace(const WCHAR* text, size_t index, size_t count)
    {
        std::u16string value(c_str());
        // An index beyond the text throws std::out_of_range before this string is touched; a count
        // that is too large is cut to the rest of the text.
        value.replace(index, count, text);
        assign(value.c_str());
        return value.size();
    }
    size_t replace_all(const WCHAR* find, const WCHAR* replacement, size_t start = 0, size_t count = npos)
    {
        std::u16string value(c_str());
        const std::u16string needle(find);
        const std::u16string with(replacement);
        // An empty needle would match at every position without moving on.
        if (needle.empty() || start > value.size())
        {
            return 0;
        }
        // Compared without adding, so that a huge count cannot wrap below the text's length.
        size_t end = count >= value.size() - start ? value.size() : start + count;
        size_t replaced = 0;
        // A match counts only if it lies wholly before end.
        for (size_t at = value.find(needle, start); at != std::u16string::npos && at + needle.size() <= end;
             at = value.find(needle, at))
        {
            value.replace(at, needle.size(), with);
            // The window moves with the text as its length changes. Replacing "a" by "aa" in
            // "aaaa" takes end from 4 to 8 and at through 2, 4, 6 and 8, giving 4 replacements;
            // stepping over the inserted text keeps it from being matched again.
            end = end + with.size() - needle.size();
            at += with.size();
            ++replaced;
        }
        // Without a match nothing is written, so a shared block stays shared.
        if (replaced > 0)
        {
            assign(value.c_str());
        }
        return replaced;
    }
    void mid(size_t start, size_t count = npos)
    {
        // A separate copy is needed because assign overwrites the buffer. substr cuts a count that
        // is too large but throws std::out_of_range for a start beyond the end.
        const std::u16string value(c_str());
        assign(value.substr(start, count).c_str());
    }
    WCHAR at(size_t index) const
    {
        if (index >= length())
        {
            throw OmegaOutOfRange();
        }
        return c_str()[index];
    }
    void set_at(size_t index, WCHAR ch)
    {
        const size_t size = length();
        // npos and the position of the terminator both mean appending.
        if (index == npos || index == size)
        {
            append(ch, 1);
            return;
        }
        if (index > size)
        {
            throw OmegaOutOfRange();
        }
        // Asking for the current size keeps the whole text and its terminator while making the
        // block unique.
        GetBuffer(size)[index] = ch;
        ReleaseBuffer(static_cast<ptrdiff_t>(size));
    }
    // Compares at most `count` characters (npos: all); never reads past either terminator.
    int compare(const WCHAR* text, size_t count = npos) const
    {
        const WCHAR* mine = c_str();
        for (size_t i = 0; i < count; ++i)
        {
            const WCHAR a = mine[i];
            const WCHAR b = text[i];
            if (a != b)
            {
                return a < b ? -1 : 1;
            }
            // Both characters are equal here, so a NUL means that both texts end together.
            if (a == 0)
            {
                return 0;
            }
        }
        return 0;
    }
    bool equals(const WCHAR* text) const { return compare(text, npos) == 0; }
    void trim_left()
    {
        // The standard locale supplies this facet for wchar_t, hence the cast of each WCHAR below.
        const auto& ctype = std::use_facet<std::ctype<wchar_t>>(m_locale);
        const WCHAR* text = c_str();
        size_t skip = 0;
        while (text[skip] != 0 && ctype.is(std::ctype_base::space, static_cast<wchar_t>(text[skip])))
        {
            ++skip;
        }
        // Calling mid for nothing would rewrite the text and give up a shared block.
        if (skip > 0)
        {
            mid(skip);
        }
    }

protected:
    // Cuts a part out of text as an independent copy; null counts as empty. From "hello", pos 1
    // and count 3 give "ell", while pos 1 and count 5 throw, because only 4 characters are left.
    static std::u16string Slice(const WCHAR* text, size_t pos, size_t count)
    {
        const size_t size = text == nullptr ? 0 : omega_char_traits::length(text);
        // Has to come before the count checks, where size - pos would otherwise wrap.
        if (pos > size)
        {
            throw OmegaOutOfRange();
        }
        if (count == npos)
        {
            count = size - pos;
        }
        if (count > size - pos)
        {
            throw OmegaOutOfRange();
        }
        return std::u16string(text + pos, count);
    }

    OmegaCOWPtr m_cow;
};

// Formats by trial: the buffer grows by one step until the text fits. With the step of 64, a text
// of 150 characters fails at limits 63 and 127 and fits at 191. The text is formatted straight
// into this string's buffer, so the old content is lost even when it throws.
template <typename Storage>
size_t OmegaString<Storage>::format_v(const WCHAR* format, va_list args)
{
    size_t size = static_cast<size_t>(m_formatStep);
    bool checked = false;
    for (;;)
    {
        WCHAR* buffer = GetBuffer(size);
        va_list copy;
        // Each formatting call uses up its argument list, so every try works on a fresh copy.
        va_copy(copy, args);
        const int written = _vsnwprintf(buffer, size - 1, format, copy);
        va_end(copy);
        if (written >= 0)
        {
            // A text that fills the limit exactly may come back without a terminator; index size -
            // 1 is still inside the buffer.
            buffer[written] = 0;
            ReleaseBuffer(-1);
            return static_cast<size_t>(written);
        }
        // Asked once, after the first failure, to tell a text that is too long from one that
        // cannot be formatted. The length itself is not used for sizing.
        if (!checked)
        {
            va_copy(copy, args);
            const int needed = _vscwprintf(format, copy);
            va_end(copy);
            checked = true;
            if (needed < 0)
            {
                // Leaves a valid empty string behind before throwing.
                buffer[0] = 0;
                ReleaseBuffer(-1);
                throw OmegaFormatError();
            }
        }
        size += static_cast<size_t>(m_formatStep);
    }
}

using MfcOmegaStringBase = OmegaString<PlatformWString>;

class MfcOmegaString : public OmegaString<PlatformWString>
{
public:
    using OmegaString<PlatformWString>::OmegaString;
    using OmegaString<PlatformWString>::operator=;
    MfcOmegaString(const MfcOmegaString&) = default;
    // Goes through assign, so it shares the other string's block where it can and does nothing on
    // self-assignment.
    MfcOmegaString& operator=(const MfcOmegaString& other)
    {
        assign(other);
        return *this;
    }
    ~MfcOmegaString() override;
};

// A two-character heap buffer holding ch and a NUL; throws std::bad_alloc when it cannot be made.
WCHAR* OmegaMakeCharBuffer(WCHAR ch);

}  // namespace TavoToolbox
