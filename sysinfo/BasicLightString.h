#pragma once
// An immutable shared text: copies of a handle share one heap copy, which goes with the last handle.
// The count lives in msi/'s RefCount, the one reference-counted base of the installer.
#include <string>

#include "msi/MsiObject.h"

template <class CharT>
class BasicLightStringBase : public RefCount
{
public:
    explicit BasicLightStringBase(const CharT* text) : m_text(text ? text : std::basic_string<CharT>()) {}
    const CharT* GetText() const { return m_text.c_str(); }

private:
    const std::basic_string<CharT> m_text;
};

template <class CharT>
class BasicLightString
{
public:
    explicit BasicLightString(const CharT* text) : m_base(new BasicLightStringBase<CharT>(text)) {}
    BasicLightString(const BasicLightString&) = default;
    BasicLightString& operator=(const BasicLightString&) = default;
    virtual ~BasicLightString() = default;

    const CharT* GetText() const { return m_base->GetText(); }
    LONG GetShareCount() const { return m_base->GetRefCount(); }

private:
    SmartPtr<BasicLightStringBase<CharT>> m_base;
};
