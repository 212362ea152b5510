#pragma once
// Small helpers of the feature model's queries: values go in as parameters of one-field records,
// texts come out as wide strings.
#include <string>

#include "msi/MsiRecord.h"
#include "msi/OmegaText.h"

namespace featurequery
{

inline std::u16string Text(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    return record->GetString(text, field).c_str();
}

inline MsiSmartPtr<MsiRecord> Parameters(const std::u16string& first)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    record->SetString(1, first.c_str());
    return record;
}

inline MsiSmartPtr<MsiRecord> Parameters(const std::u16string& first, int second)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(2);
    record->SetString(1, first.c_str());
    record->SetInteger(2, second);
    return record;
}

}  // namespace featurequery
