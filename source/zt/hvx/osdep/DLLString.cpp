/*
 * Implements the string class over task-allocator buffers for narrow and wide characters.
 * Constructors allocate exactly what they need, while appending goes through Grow, which asks for
 * twice the required size to make repeated appends cheap. Sizes are computed with SafeInteger, so
 * an overflow raises instead of giving a small buffer. Assign and Append accept text from the
 * string's own buffer and copy it aside when reallocation could invalidate it.
 */
#include "DLLString.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "DLLAlloc.h"
#include "SafeInteger.h"

namespace zt::hvx
{

namespace
{

// Null has length 0, which lets the pointer constructor and Append accept it.
template <class C>
size_t TextLength(const C* text)
{
    size_t length = 0;
    while (text && text[length])
    {
        ++length;
    }
    return length;
}

// Ten wide characters need (10 + 1) * 2 = 22 bytes.
template <class C>
size_t BytesFor(size_t characters)
{
    // Characters + 1 for the terminator, then times the character size; checked in 32 bits.
    SafeInteger total = SafeInteger(characters) + 1;
    if constexpr (sizeof(C) == 2)
    {
        total = total.Doubled();
    }
    return total.Value();
}

}  // namespace

// Does not release an earlier buffer, so it is for constructors only. A capacity of 0 still
// allocates room for the terminator.
template <class C>
void BasicDLLString<C>::Allocate(size_t capacity)
{
    m_begin = static_cast<C*>(DLLAllocate(BytesFor<C>(capacity)));
    m_end = m_begin;
    m_limit = m_begin + capacity;
    *m_end = 0;
}

template <class C>
BasicDLLString<C>::BasicDLLString()
{
    Allocate(0);
}

template <class C>
BasicDLLString<C>::BasicDLLString(const C* text) : BasicDLLString(text, TextLength(text))
{
}

template <class C>
BasicDLLString<C>::BasicDLLString(const C* text, size_t count)
{
    Allocate(count);
    if (count)
    {
        std::memcpy(m_begin, text, count * sizeof(C));
    }
    m_end = m_begin + count;
    *m_end = 0;
}

template <class C>
BasicDLLString<C>::BasicDLLString(const C* first, const C* last)
    : BasicDLLString(first, static_cast<size_t>(last - first))
{
}

template <class C>
BasicDLLString<C>::BasicDLLString(size_t count, C c)
{
    Allocate(count);
    std::fill(m_begin, m_begin + count, c);
    m_end = m_begin + count;
    *m_end = 0;
}

template <class C>
BasicDLLString<C>::BasicDLLString(const BasicDLLString& other) : BasicDLLString(other.m_begin, other.length())
{
}

// The source is left with three null pointers: its length is 0, but its c_str() is null and not an
// empty text.
template <class C>
BasicDLLString<C>::BasicDLLString(BasicDLLString&& other) noexcept
    : m_begin(std::exchange(other.m_begin, nullptr)),
      m_end(std::exchange(other.m_end, nullptr)),
      m_limit(std::exchange(other.m_limit, nullptr))
{
}

// The copy is made before anything changes, so a failed allocation leaves this string as it was.
// The old buffer goes with the temporary.
template <class C>
BasicDLLString<C>& BasicDLLString<C>::operator=(const BasicDLLString& other)
{
    if (this != &other)
    {
        BasicDLLString copy(other);
        swap(copy);
    }
    return *this;
}

// The other string receives the old buffer and frees it later; moving a string to itself changes
// nothing.
template <class C>
BasicDLLString<C>& BasicDLLString<C>::operator=(BasicDLLString&& other) noexcept
{
    swap(other);
    return *this;
}

template <class C>
BasicDLLString<C>::~BasicDLLString()
{
    DLLFree(m_begin);
    m_begin = nullptr;
}

template <class C>
BasicDLLString<C>& BasicDLLString<C>::Assign(const C* text, size_t count)
{
    // Assigning a string's whole own text needs no work. It also covers null with count 0 on a
    // moved-from string.
    if (text == m_begin && count == length())
    {
        return *this;
    }
    if (!text)
    {
        count = 0;
    }
    // A source inside this string's own buffer is copied first: the buffer may move or be
    // overwritten below.
    std::basic_string<C> own;
    if (text && text >= m_begin && text <= m_limit)
    {
        own.assign(text, count);
        text = own.data();
    }
    const size_t capacity = this->capacity();
    // With capacity 10, a count of 5 keeps the buffer and a count of 4 shrinks it to exactly 4.
    // The pointers change only after the reallocation succeeds, so a failure leaves the old text
    // intact.
    if (capacity < count || capacity > 2 * count)
    {
        m_begin = static_cast<C*>(DLLReallocate(m_begin, BytesFor<C>(count)));
        m_limit = m_begin + count;
    }
    if (count)
    {
        std::memcpy(m_begin, text, count * sizeof(C));
    }
    m_end = m_begin + count;
    *m_end = 0;
    return *this;
}

// Makes room for at least the required characters and keeps the text. A length of 6 plus 4 more
// requires 10 and gets a capacity of 20.
template <class C>
void BasicDLLString<C>::Grow(size_t required)
{
    // Saved first, because m_end points into a block that reallocation may move.
    const size_t length = this->length();
    size_t newCapacity = 0;
    void* moved = nullptr;
    try
    {
        newCapacity = SafeInteger(required).Doubled().Value();
        moved = DLLTryReallocate(m_begin, BytesFor<C>(newCapacity));
    }
    catch (const exception::OutOfRange&)
    {
        // A doubled size that overflows is treated like one that cannot be allocated: the exact
        // size is tried next. A failed attempt leaves the old block valid.
        moved = nullptr;
    }
    if (!moved)
    {
        newCapacity = required;
        moved = DLLReallocate(m_begin, BytesFor<C>(required));
    }
    m_begin = static_cast<C*>(moved);
    m_end = m_begin + length;
    m_limit = m_begin + newCapacity;
}

template <class C>
BasicDLLString<C>& BasicDLLString<C>::Append(const C* text, size_t count)
{
    if (!text || count == 0)
    {
        return *this;
    }
    std::basic_string<C> own;
    if (static_cast<size_t>(m_limit - m_end) < count)
    {
        // Only growth endangers a source inside this buffer, because the old block may be freed,
        // so the copy is made only here.
        if (text >= m_begin && text <= m_limit)
        {
            own.assign(text, count);
            text = own.data();
        }
        Grow((SafeInteger(length()) + count).Value());
    }
    // memmove, because a source in this same buffer may reach up to the place being written.
    std::memmove(m_end, text, count * sizeof(C));
    m_end += count;
    *m_end = 0;
    return *this;
}

template <class C>
BasicDLLString<C>& BasicDLLString<C>::Append(const C* text)
{
    return Append(text, TextLength(text));
}

template <class C>
BasicDLLString<C>& BasicDLLString<C>::Append(const BasicDLLString& source, size_t position, size_t count)
{
    // A position equal to the length is allowed and appends nothing. The check also keeps the
    // subtraction below from wrapping.
    if (position > source.length())
    {
        ZT_HVX_THROW(exception::OutOfRange());
    }
    count = std::min(count, source.length() - position);
    return Append(source.m_begin + position, count);
}

template <class C>
BasicDLLString<C>& BasicDLLString<C>::Append(size_t count, C c)
{
    if (count == 0)
    {
        return *this;
    }
    if (static_cast<size_t>(m_limit - m_end) < count)
    {
        Grow((SafeInteger(length()) + count).Value());
    }
    std::fill(m_end, m_end + count, c);
    m_end += count;
    *m_end = 0;
    return *this;
}

template <class C>
size_t BasicDLLString<C>::find(C c, size_t from) const
{
    for (size_t i = from; i < length(); ++i)
    {
        if (m_begin[i] == c)
        {
            return i;
        }
    }
    return npos;
}

template <class C>
size_t BasicDLLString<C>::rfind(const BasicDLLString& text, size_t from) const
{
    const size_t n = text.length();
    if (n > length())
    {
        return npos;
    }
    // Starts one past the last candidate and decrements after the test, so the unsigned index
    // reaches 0 without wrapping. For "ab" in "abcab" the start is 3 + 1, and the first place
    // tried is 3, a match. An empty text matches at once.
    for (size_t i = std::min(from, length() - n) + 1; i-- > 0;)
    {
        if (std::equal(text.m_begin, text.m_end, m_begin + i))
        {
            return i;
        }
    }
    return npos;
}

template <class C>
BasicDLLString<C> BasicDLLString<C>::substr(size_t position, size_t count) const
{
    if (position > length())
    {
        ZT_HVX_THROW(exception::OutOfRange());
    }
    count = std::min(count, length() - position);
    return BasicDLLString(m_begin + position, count);
}

template <class C>
void BasicDLLString<C>::swap(BasicDLLString& other) noexcept
{
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
    std::swap(m_limit, other.m_limit);
}

// Compares lengths as well as characters, so embedded terminators count like other characters.
template <class C>
bool BasicDLLString<C>::operator==(const BasicDLLString& other) const
{
    return std::equal(m_begin, m_end, other.m_begin, other.m_end);
}

// Builds a string of the final length, terminator included, and then overwrites the filler with
// both parts, so there is a single allocation.
template <class C>
BasicDLLString<C> operator+(const BasicDLLString<C>& a, const BasicDLLString<C>& b)
{
    BasicDLLString<C> result(static_cast<size_t>((SafeInteger(a.length()) + b.length()).Value()), C{});
    std::memcpy(&result[0], a.c_str(), a.length() * sizeof(C));
    std::memcpy(&result[0] + a.length(), b.c_str(), b.length() * sizeof(C));
    return result;
}

// The copy has no spare room, so a non-empty right side makes it grow once; null adds nothing.
template <class C>
BasicDLLString<C> operator+(const BasicDLLString<C>& a, const C* b)
{
    BasicDLLString<C> result(a);
    result.Append(b);
    return result;
}

// The member bodies exist only here, so these two character types are the ones other files can
// link against. The free operators are not part of the class and need their own lines.
template class BasicDLLString<char>;
template class BasicDLLString<char16_t>;
template BasicDLLString<char> operator+(const BasicDLLString<char>&, const BasicDLLString<char>&);
template BasicDLLString<char16_t> operator+(const BasicDLLString<char16_t>&, const BasicDLLString<char16_t>&);
template BasicDLLString<char> operator+(const BasicDLLString<char>&, const char*);
template BasicDLLString<char16_t> operator+(const BasicDLLString<char16_t>&, const char16_t*);

}  // namespace zt::hvx
