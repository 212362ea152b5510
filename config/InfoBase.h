#pragma once
// The base of every section reader: it keeps its owning configuration and reads its section into
// the load step's error list, recording problems instead of throwing them.
#include "config/CConfigInfo.h"

class CConfigInfo::InfoBase
{
public:
    explicit InfoBase(CConfigInfo* owner) : m_owner(owner) {}
    InfoBase(const InfoBase& other) = default;
    virtual ~InfoBase() = default;

    virtual void Read(IniFileErrors::ErrorList& errors) = 0;

    // The distribution's localized (custom) resource module; null before the distribution section
    // was read.
    HMODULE GetResourceModule() const;
    CConfigInfo* GetOwner() const { return m_owner; }

protected:
    CConfigInfo* m_owner;
};
