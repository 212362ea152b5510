#pragma once
// A recursive lock with the life of a Windows critical section, and a scope that holds one.
#include <mutex>

namespace TavoToolbox
{

class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Enters the section (when there is one) for the life of the scope.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection* section) : m_section(section)
    {
        if (m_section != nullptr)
        {
            m_section->Enter();
        }
    }
    explicit CriticalSectionLock(CriticalSection& section) : CriticalSectionLock(&section) {}
    ~CriticalSectionLock()
    {
        if (m_section != nullptr)
        {
            m_section->Leave();
        }
    }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection* m_section;
};

}  // namespace TavoToolbox
