#pragma once
// Strings whose buffers come from the COM task allocator, so that a string built in one module
// may be freed in another. Three pointers: begin, end (a terminator always stored there) and
// limit (begin + capacity; the buffer holds capacity + 1 characters).
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace zt::hvx
{

template <class C>
class BasicDLLString;
// Conversions through the system ANSI code page (CodePages.cpp).
BasicDLLString<char> NarrowFromWide(const BasicDLLString<char16_t>& wide);
BasicDLLString<char16_t> WideFromNarrow(const char* narrow);

template <class C>
class BasicDLLString
{
public:
    using value_type = C;
    static constexpr size_t npos = static_cast<size_t>(-1);

    BasicDLLString();
    BasicDLLString(const C* text);  // null counts as empty
    BasicDLLString(const C* text, size_t count);
    BasicDLLString(const C* first, const C* last);
    BasicDLLString(size_t count, C c);
    BasicDLLString(const BasicDLLString& other);
    BasicDLLString(BasicDLLString&& other) noexcept;
    BasicDLLString& operator=(const BasicDLLString& other);
    BasicDLLString& operator=(BasicDLLString&& other) noexcept;
    ~BasicDLLString();

    // Narrow from wide and wide from narrow, through the system ANSI code page.
    explicit BasicDLLString(const BasicDLLString<char16_t>& wide)
        requires std::same_as<C, char>
        : BasicDLLString(NarrowFromWide(wide))
    {
    }
    BasicDLLString(const char* narrow)
        requires std::same_as<C, char16_t>
        : BasicDLLString(WideFromNarrow(narrow))
    {
    }

    // Keeps the buffer unless it is too small or more than twice the count.
    BasicDLLString& Assign(const C* text, size_t count);
    BasicDLLString& Append(const C* text);
    BasicDLLString& Append(const C* text, size_t count);
    BasicDLLString& Append(const BasicDLLString& source, size_t position, size_t count);  // npos: the rest
    BasicDLLString& Append(size_t count, C c);
    BasicDLLString& operator+=(const BasicDLLString& other) { return Append(other.m_begin, other.length()); }
    BasicDLLString& operator+=(const C* text) { return Append(text); }

    const C* c_str() const { return m_begin; }
    const C* begin() const { return m_begin; }
    const C* end() const { return m_end; }
    C& operator[](size_t index) { return m_begin[index]; }
    const C& operator[](size_t index) const { return m_begin[index]; }
    size_t length() const { return static_cast<size_t>(m_end - m_begin); }
    size_t size() const { return length(); }
    size_t capacity() const { return static_cast<size_t>(m_limit - m_begin); }
    bool empty() const { return m_end == m_begin; }

    // npos (-1) when from >= length or not found.
    size_t find(C c, size_t from = 0) const;
    // The last occurrence starting at or before from (npos: the end).
    size_t rfind(const BasicDLLString& text, size_t from = npos) const;
    // count npos, or past the end, takes the rest; position must not exceed the length.
    BasicDLLString substr(size_t position, size_t count = npos) const;
    void swap(BasicDLLString& other) noexcept;

    bool operator==(const BasicDLLString& other) const;

private:
    void Allocate(size_t capacity);
    void Grow(size_t required);

    C* m_begin = nullptr;
    C* m_end = nullptr;
    C* m_limit = nullptr;
};

template <class C>
BasicDLLString<C> operator+(const BasicDLLString<C>& a, const BasicDLLString<C>& b);
template <class C>
BasicDLLString<C> operator+(const BasicDLLString<C>& a, const C* b);

using DLLString = BasicDLLString<char>;
using DLLWString = BasicDLLString<char16_t>;

extern template class BasicDLLString<char>;
extern template class BasicDLLString<char16_t>;

}  // namespace zt::hvx
