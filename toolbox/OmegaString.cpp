/*
 * Implements the storage blocks behind the strings and the handle that shares them. A block starts
 * with a count of 0, a handle adds its reference, and the last Release deletes the block. Writers
 * go through OmegaCOWPtr::GetUnique, which clones a shared block before its buffer is handed out.
 * Kind ids let Assign refuse to share between block classes. The counts and the id counter are
 * plain integers without any locking.
 */
#include "toolbox/OmegaString.h"

#include <malloc.h>

#include <new>

namespace TavoToolbox
{
namespace
{

// Kind ids are handed out on demand: the first kind ever compared gets 1, the next 2.
int g_kindCounter = 0;

int KindIdOf(IOmegaStringCOW<WCHAR>* block)
{
    const int id = block->GetKindId();
    if (id != 0)
    {
        return id;
    }
    // The id is stored per block class, not per block, so one call settles it for all blocks of
    // that class; 0 means not numbered yet.
    block->SetKindId(++g_kindCounter);
    return g_kindCounter;
}

[[noreturn]] void ThrowAllocFailed()
{
    // std::bad_alloc carries no text of its own; this one says which allocation failed.
    struct StringAllocFailed : std::bad_alloc
    {
        const char* what() const noexcept override { return "String Memory Alloc Failed"; }
    };
    throw StringAllocFailed();
}

}  // namespace

// ---- PlatformWString ----

PlatformWString::PlatformWString() : m_data(std::make_shared<Data>()) {}

WCHAR* PlatformWString::GetBuffer(size_t n)
{
    // Copies sharing this data keep the old characters; the caller gets its own set before it
    // writes.
    if (m_data.use_count() > 1)
    {
        m_data = std::make_shared<Data>(*m_data);
    }
    // The buffer only grows, and the recorded length stays as it was until ReleaseBuffer.
    if (m_data->chars.size() < n + 1)
    {
        m_data->chars.resize(n + 1, u'\0');
    }
    return m_data->chars.data();
}

void PlatformWString::ReleaseBuffer(ptrdiff_t n)
{
    const size_t allocated = m_data->chars.size() - 1;
    if (n == -1)
    {
        size_t length = 0;
        // The scan is bounded by the allocation, so it ends even if the writer left no NUL.
        while (length < allocated && m_data->chars[length] != 0)
        {
            ++length;
        }
        n = static_cast<ptrdiff_t>(length);
    }
    if (n < 0 || static_cast<size_t>(n) > allocated)
    {
        throw std::invalid_argument("Invalid argument passed to ReleaseBuffer.");
    }
    m_data->length = static_cast<size_t>(n);
    m_data->chars[static_cast<size_t>(n)] = 0;
}

// ---- MfcOmegaStringCOW ----

int MfcOmegaStringCOW::s_kindId = 0;

MfcOmegaStringCOW::MfcOmegaStringCOW() : m_storage(new PlatformWString) {}

MfcOmegaStringCOW::~MfcOmegaStringCOW()
{
    if (m_ownsStorage)
    {
        delete m_storage;
    }
}

IOmegaStringCOW<WCHAR>* MfcOmegaStringCOW::Clone()
{
    // The clone shares the characters for now, as PlatformWString copies them at the next
    // GetBuffer. Its count is 0 until a handle takes it.
    auto* clone = new MfcOmegaStringCOW;
    *clone->m_storage = *m_storage;
    return clone;
}

size_t MfcOmegaStringCOW::Reserve(size_t n)
{
    const size_t length = m_storage->GetLength();
    m_storage->GetBuffer(n);
    // Puts the old length back, since only the room was to change.
    m_storage->ReleaseBuffer(static_cast<ptrdiff_t>(length));
    return n;
}

long MfcOmegaStringCOW::Release()
{
    const long count = --m_refCount;
    if (count < 1)
    {
        delete this;
    }
    // The block may be gone by now, so the local copy of the count is returned.
    return count;
}

WCHAR* MfcOmegaStringCOW::GetBuffer(size_t n)
{
    return m_storage->GetBuffer(n);
}

// ---- BasicCharPtrOmegaStringCOW ----

template <typename C>
BasicCharPtrOmegaStringCOW<C>::~BasicCharPtrOmegaStringCOW()
{
    if (m_buffer != nullptr && m_ownsBuffer)
    {
        std::free(m_buffer);
    }
}

template <typename C>
size_t BasicCharPtrOmegaStringCOW<C>::AllocationSize() const
{
    return m_buffer == nullptr ? 0 : malloc_usable_size(m_buffer);
}

template <typename C>
IOmegaStringCOW<C>* BasicCharPtrOmegaStringCOW<C>::Clone()
{
    auto* clone = new BasicCharPtrOmegaStringCOW;
    if (m_buffer != nullptr)
    {
        const size_t bytes = AllocationSize();
        clone->m_buffer = static_cast<C*>(std::malloc(bytes));
        if (clone->m_buffer == nullptr)
        {
            // The clone has no owner yet and must be deleted before the throw.
            delete clone;
            ThrowAllocFailed();
        }
        std::memcpy(clone->m_buffer, m_buffer, bytes);
    }
    return clone;
}

template <typename C>
size_t BasicCharPtrOmegaStringCOW<C>::Reserve(size_t n)
{
    const size_t bytes = AllocationSize();
    // One character is set aside for the terminator: 24 usable bytes hold 24 / 2 - 1 = 11
    // characters.
    const size_t capacity = bytes == 0 ? 0 : bytes / sizeof(C) - 1;
    if (n <= capacity)
    {
        return capacity;
    }
    // The result goes to a separate pointer, because a failed realloc leaves the old buffer valid
    // and still owned here.
    auto* grown = static_cast<C*>(std::realloc(m_buffer, 2 * n + 2));
    if (grown == nullptr)
    {
        ThrowAllocFailed();
    }
    if (m_buffer == nullptr)
    {
        grown[0] = 0;
    }
    m_buffer = grown;
    return n;
}

template <typename C>
const void* BasicCharPtrOmegaStringCOW<C>::GetStorage() const
{
    // Without a buffer, callers still get the address of a pointer, one that is null.
    static C* const kNoBuffer = nullptr;
    return m_buffer == nullptr ? static_cast<const void*>(&kNoBuffer) : static_cast<const void*>(&m_buffer);
}

template <typename C>
long BasicCharPtrOmegaStringCOW<C>::Release()
{
    const long count = --m_refCount;
    if (count < 1)
    {
        delete this;
    }
    return count;
}

template <typename C>
C* BasicCharPtrOmegaStringCOW<C>::GetBuffer(size_t n)
{
    const bool fresh = m_buffer == nullptr;
    // Resizes to exactly n + 1 characters, so it can cut the text as well as grow it, and earlier
    // pointers into the buffer become invalid.
    auto* sized = static_cast<C*>(std::realloc(m_buffer, sizeof(C) * n + sizeof(C)));
    if (sized == nullptr)
    {
        ThrowAllocFailed();
    }
    m_buffer = sized;
    if (fresh)
    {
        m_buffer[0] = 0;
    }
    // A buffer that shrank keeps a terminator inside it.
    m_buffer[n] = 0;
    return m_buffer;
}

template <typename C>
const C* BasicCharPtrOmegaStringCOW<C>::GetString() const
{
    static const C kEmpty[1] = {0};
    return m_buffer == nullptr ? kEmpty : m_buffer;
}

template <typename C>
void BasicCharPtrOmegaStringCOW<C>::ReleaseBuffer(ptrdiff_t n)
{
    if (n < 0 || m_buffer == nullptr)
    {
        return;
    }
    const size_t bytes = AllocationSize();
    // Shrinks only when the text needs less than half the block: with 136 usable bytes, 10
    // characters (20 < 68) shrink it to 22 bytes, while 40 characters (80) leave it alone. Without
    // a shrink no terminator is written; the caller has done that.
    if (2 * static_cast<size_t>(n) < bytes / 2)
    {
        auto* shrunk = static_cast<C*>(std::realloc(m_buffer, 2 * static_cast<size_t>(n) + 2));
        if (shrunk == nullptr)
        {
            ThrowAllocFailed();
        }
        m_buffer = shrunk;
        m_buffer[n] = 0;
    }
}

// The member definitions are in this source file, so each character type in use needs its
// instantiation here.
template class BasicCharPtrOmegaStringCOW<WCHAR>;

// ---- OmegaCOWPtr ----

OmegaCOWPtr::~OmegaCOWPtr()
{
    if (m_block != nullptr)
    {
        m_block->Release();
    }
}

void OmegaCOWPtr::Set(IOmegaStringCOW<WCHAR>* block)
{
    m_block = block;
    if (m_block != nullptr)
    {
        m_block->AddRef();
    }
}

IOmegaStringCOW<WCHAR>* OmegaCOWPtr::GetUnique()
{
    if (m_block != nullptr && m_block->GetRefCount() > 1)
    {
        // Cloning comes first: if it throws, the handle still holds its old block. The Release
        // after it cannot delete that block, as the count was above 1.
        IOmegaStringCOW<WCHAR>* clone = m_block->Clone();
        if (clone == nullptr)
        {
            throw std::bad_alloc();
        }
        m_block->Release();
        clone->AddRef();
        m_block = clone;
    }
    return m_block;
}

void OmegaCOWPtr::Assign(const OmegaCOWPtr& other)
{
    // Checked before any count changes, so a throw leaves both handles as they were.
    if (m_block != nullptr && other.m_block != nullptr && KindIdOf(m_block) != KindIdOf(other.m_block))
    {
        throw OmegaMismatchedCOWs();
    }
    if (other.m_block != nullptr)
    {
        // Adding before releasing keeps the block alive when both handles already hold the same
        // one.
        other.m_block->AddRef();
    }
    if (m_block != nullptr)
    {
        m_block->Release();
    }
    m_block = other.m_block;
}

MfcOmegaString::~MfcOmegaString() = default;

// The caller owns the buffer and frees it with delete[].
WCHAR* OmegaMakeCharBuffer(WCHAR ch)
{
    auto* buffer = new WCHAR[2];
    buffer[0] = ch;
    buffer[1] = 0;
    return buffer;
}

}  // namespace TavoToolbox
