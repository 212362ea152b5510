#pragma once
// The reference-counted base of the Windows Installer wrappers and the two holders through which
// every wrapper object is held. A wrapper is created with count 0, handed out at once in an
// MsiSmartPtr (count 1), and destroyed when the last holder lets go. The counts are atomic: objects
// pass between the load, install and UI threads.
#include <atomic>
#include <cstddef>

#include "toolbox/OmegaString.h"

#include <msi.h>

// The string interface every Describe writes into, and the string kind of the wrappers.
using IOmegaStringW = TavoToolbox::IOmegaString<WCHAR, TavoToolbox::omega_char_traits>;
using MsiOmegaString = TavoToolbox::OmegaString<WCHAR*>;

template <class T>
class SmartPtr;

class RefCount
{
public:
    RefCount() = default;
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;
    virtual ~RefCount() = default;

    LONG GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    template <class T>
    friend class SmartPtr;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the object when the count falls from 1 to 0.
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
        }
    }

    std::atomic<LONG> m_refCount{0};
};

class IMsiObject : public RefCount
{
public:
    ~IMsiObject() override = default;
    // The object's Windows Installer handle; 0 when it has none.
    virtual MSIHANDLE GetHandle() const = 0;
    // Appends a one-line description for logs and error reports; returns `out`.
    virtual IOmegaStringW& Describe(IOmegaStringW& out) const = 0;
};

template <class T>
class SmartPtr
{
public:
    SmartPtr() = default;
    SmartPtr(std::nullptr_t) {}
    SmartPtr(T* object) : m_object(object) { Acquire(); }
    SmartPtr(const SmartPtr& other) : m_object(other.m_object) { Acquire(); }
    virtual ~SmartPtr() { Drop(); }

    SmartPtr& operator=(const SmartPtr& other)
    {
        Reset(other.m_object);
        return *this;
    }
    SmartPtr& operator=(T* object)
    {
        Reset(object);
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator!() const { return m_object == nullptr; }
    friend bool operator==(const SmartPtr& a, const SmartPtr& b) { return a.m_object == b.m_object; }

private:
    void Acquire()
    {
        if (m_object != nullptr)
        {
            static_cast<RefCount*>(m_object)->AddRef();
        }
    }
    void Drop()
    {
        if (m_object != nullptr)
        {
            static_cast<RefCount*>(m_object)->Release();
        }
    }
    // The new object gains its reference before the old one loses its own, so assigning the pointer
    // already held keeps the object alive.
    void Reset(T* object)
    {
        T* old = m_object;
        m_object = object;
        Acquire();
        if (old != nullptr)
        {
            static_cast<RefCount*>(old)->Release();
        }
    }

    T* m_object = nullptr;
};

// The holder in which factories and operations hand out the objects they create.
template <class T>
class MsiSmartPtr : public SmartPtr<T>
{
public:
    using SmartPtr<T>::SmartPtr;
    MsiSmartPtr() = default;
    MsiSmartPtr(const MsiSmartPtr& other) : SmartPtr<T>(other) {}
    MsiSmartPtr(const SmartPtr<T>& other) : SmartPtr<T>(other) {}
    ~MsiSmartPtr() override = default;
    MsiSmartPtr& operator=(const MsiSmartPtr& other)
    {
        SmartPtr<T>::operator=(other);
        return *this;
    }
    MsiSmartPtr& operator=(const SmartPtr<T>& other)
    {
        SmartPtr<T>::operator=(other);
        return *this;
    }
};
