#pragma once
// The process's multibyte code page switched for the length of a scope (a folder check or a browse
// in the user's language), put back however the scope ends.
#include <mbctype.h>

class MultibyteCodePage
{
public:
    explicit MultibyteCodePage(int codePage) : m_previous(_getmbcp()) { _setmbcp(codePage); }
    ~MultibyteCodePage() { _setmbcp(m_previous); }
    MultibyteCodePage(const MultibyteCodePage&) = delete;
    MultibyteCodePage& operator=(const MultibyteCodePage&) = delete;

private:
    int m_previous;
};
