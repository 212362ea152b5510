#pragma once
// The error trail: a function opens an entry as its first statement; when the function is left by
// an exception the entry adds its line to the error report (innermost function first), and when the
// function returns normally the entry vanishes without a trace. Text arguments are kept as the
// pointers the caller passed, so an entry must not outlive the texts it names.
#include <exception>
#include <new>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

void AddErrorMessageToDebugLog(const WCHAR* format, ...);
void AddErrorMessageToUserLog(UINT id, ...);

template <typename T, void (*F)(T, ...)>
class CallWithNoOptionalArgs
{
public:
    explicit CallWithNoOptionalArgs(T first) : m_first(first) {}
    virtual ~CallWithNoOptionalArgs() = default;
    virtual void Invoke() { F(m_first); }

protected:
    T m_first;
};

template <typename T, void (*F)(T, ...), typename A1>
class CallWith1OptionalArg : public CallWithNoOptionalArgs<T, F>
{
public:
    CallWith1OptionalArg(T first, A1 a1) : CallWithNoOptionalArgs<T, F>(first), m_a1(a1) {}
    void Invoke() override { F(this->m_first, m_a1); }

protected:
    A1 m_a1;
};

template <typename T, void (*F)(T, ...), typename A1, typename A2>
class CallWith2OptionalArgs : public CallWith1OptionalArg<T, F, A1>
{
public:
    CallWith2OptionalArgs(T first, A1 a1, A2 a2) : CallWith1OptionalArg<T, F, A1>(first, a1), m_a2(a2) {}
    void Invoke() override { F(this->m_first, this->m_a1, m_a2); }

protected:
    A2 m_a2;
};

template <typename T, void (*F)(T, ...), typename A1, typename A2, typename A3>
class CallWith3OptionalArgs : public CallWith2OptionalArgs<T, F, A1, A2>
{
public:
    CallWith3OptionalArgs(T first, A1 a1, A2 a2, A3 a3)
        : CallWith2OptionalArgs<T, F, A1, A2>(first, a1, a2), m_a3(a3)
    {
    }
    void Invoke() override { F(this->m_first, this->m_a1, this->m_a2, m_a3); }

protected:
    A3 m_a3;
};

class ErrorTrailEntry
{
public:
    // A debug-log detail: a printf-style format and up to three values.
    template <typename... A>
    explicit ErrorTrailEntry(const WCHAR* format, A... values)
    {
        m_call = Make<const WCHAR*, &AddErrorMessageToDebugLog>(format, values...);
    }
    // A user-log detail: a toolbox string id and up to three texts for its inserts.
    template <typename... A>
    explicit ErrorTrailEntry(UINT id, A... values)
    {
        m_call = Make<UINT, &AddErrorMessageToUserLog>(id, values...);
    }
    ~ErrorTrailEntry()
    {
        if (m_call == nullptr)
        {
            return;
        }
        // Only an exception thrown after the entry was made counts: an entry in a function that a
        // destructor calls during unwinding stays silent when that function returns normally.
        if (std::uncaught_exceptions() > m_exceptionsAtStart)
        {
            try
            {
                m_call->Invoke();
            }
            catch (...)
            {
            }
        }
        delete m_call;
        m_call = nullptr;
    }
    ErrorTrailEntry(const ErrorTrailEntry&) = delete;
    ErrorTrailEntry& operator=(const ErrorTrailEntry&) = delete;

private:
    // All members of the family share the base with no optional arguments; the entry holds one
    // through a base whose type does not depend on the report function.
    struct AnyCall
    {
        virtual ~AnyCall() = default;
        virtual void Invoke() = 0;
    };
    template <typename Call>
    struct Holder final : AnyCall
    {
        template <typename... V>
        explicit Holder(V... values) : call(values...)
        {
        }
        void Invoke() override { call.Invoke(); }
        Call call;
    };

    template <typename T, void (*F)(T, ...), typename... A>
    static AnyCall* Make(T first, A... values)
    {
        static_assert(sizeof...(A) <= 3, "a trail entry holds at most three values");
        if constexpr (sizeof...(A) == 0)
        {
            return new (std::nothrow) Holder<CallWithNoOptionalArgs<T, F>>(first);
        }
        else if constexpr (sizeof...(A) == 1)
        {
            return new (std::nothrow) Holder<CallWith1OptionalArg<T, F, A...>>(first, values...);
        }
        else if constexpr (sizeof...(A) == 2)
        {
            return new (std::nothrow) Holder<CallWith2OptionalArgs<T, F, A...>>(first, values...);
        }
        else
        {
            return new (std::nothrow) Holder<CallWith3OptionalArgs<T, F, A...>>(first, values...);
        }
    }

    AnyCall* m_call = nullptr;
    int m_exceptionsAtStart = std::uncaught_exceptions();
};

}  // namespace TavoToolbox
