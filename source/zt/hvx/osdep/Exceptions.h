#pragma once
// The exception family of the OS layer. Each member carries a message, a 32-bit code and the
// source location of its throw; catch sites decide by class and GetErrorCode.
#include <cstdint>
#include <exception>

#include "DLLString.h"

namespace zt::hvx::exception
{

class Exception : public std::exception
{
public:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override = default;

    const char* what() const noexcept override { return "unspecified exception"; }
    virtual int32_t GetErrorCode() const { return -1; }

    int32_t Line() const { return m_line; }
    const char* File() const { return m_file; }
    void SetLocation(const char* file, int32_t line)
    {
        m_file = file;
        m_line = line;
    }

private:
    int32_t m_line = 0;
    const char* m_file = nullptr;  // static text, never copied or freed
};

// A member with a fixed text and code.
#define ZT_HVX_FIXED_EXCEPTION(Name, Base, Text, Code) \
    class Name : public Base                           \
    {                                                  \
    public:                                            \
        const char* what() const noexcept override     \
        {                                              \
            return Text;                               \
        }                                              \
        int32_t GetErrorCode() const override          \
        {                                              \
            return static_cast<int32_t>(Code);         \
        }                                              \
    }

ZT_HVX_FIXED_EXCEPTION(NotImplemented, Exception, "Not implemented", 0x80004001u);
ZT_HVX_FIXED_EXCEPTION(InvalidArgument, Exception, "Invalid argument(s)", 0x8ABC700Fu);
ZT_HVX_FIXED_EXCEPTION(NonexistentException, Exception, "The object does not exist", 0x8ABC700Au);
ZT_HVX_FIXED_EXCEPTION(OutOfRange, Exception, "Out of range", 0x8ABC7007u);
ZT_HVX_FIXED_EXCEPTION(ObjectAlreadyExists, Exception, "Object already exists", 0x8ABC7009u);
ZT_HVX_FIXED_EXCEPTION(NotFound, Exception, "Not found", 0x8ABC700Au);
ZT_HVX_FIXED_EXCEPTION(UnableToConvert, Exception, "Unable to convert.", 0x8ABC7034u);
ZT_HVX_FIXED_EXCEPTION(InvalidOperation, Exception, "Invalid operation", 0x8ABC700Eu);
ZT_HVX_FIXED_EXCEPTION(InvalidLocale, Exception, "Invalid locale", 0x8ABC7024u);
#undef ZT_HVX_FIXED_EXCEPTION

// "Access denied: " and the path in the ANSI code page.
class AccessDenied : public Exception
{
public:
    AccessDenied() : m_message("Access denied: ") {}
    explicit AccessDenied(const DLLWString& path);
    const char* what() const noexcept override { return m_message.c_str(); }
    int32_t GetErrorCode() const override { return static_cast<int32_t>(0x8ABC7019u); }

private:
    DLLString m_message;
};

// "Not found: " and the subject.
class NotFound2 : public NotFound
{
public:
    NotFound2() : m_message("Not found: ") {}
    explicit NotFound2(const DLLString& subject) : m_message(DLLString("Not found: ") + subject) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    DLLString m_message;
};

// Throws a copy of the exception carrying the throw site.
template <class E>
[[noreturn]] void ThrowAt(E exception, const char* file, int line)
{
    exception.SetLocation(file, line);
    throw exception;
}

}  // namespace zt::hvx::exception

#define ZT_HVX_THROW(thrown) ::zt::hvx::exception::ThrowAt((thrown), __FILE__, __LINE__)

namespace zt::hvx::osdep
{

class OSException : public zt::hvx::exception::Exception
{
public:
    OSException() : m_message("Unknown error") {}
    OSException(const DLLString& message, int32_t number) : m_message(message), m_number(number) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    int32_t GetErrorCode() const override { return 42; }
    virtual int32_t GetOSErrorCode() const { return m_number; }

protected:
    DLLString m_message;
    int32_t m_number = 0;
};

// A Windows error number with the system's text for it.
class WinError : public OSException
{
public:
    // The calling thread's last error: construct before any other system call.
    WinError();
    explicit WinError(uint32_t number);
    WinError(const DLLString& message, int32_t number) : OSException(message, number) {}
    int32_t GetErrorCode() const override;
};

// An errno value with the run time's text for it.
class PosixError : public OSException
{
public:
    PosixError();
    explicit PosixError(int number);
    int32_t GetErrorCode() const override;
};

}  // namespace zt::hvx::osdep
