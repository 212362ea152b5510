/*
 * Carries the settings of one configured patch from its ini section to the code that asks for
 * them. The object is made with its owner and section name, Read is the step that takes the ini
 * file's values, and the getters come after it. Before Read, the patch counts as not required, its
 * volume is 1 and its texts and lists are empty.
 */
#pragma once
// A configured patch: its package, product, targets and language paths.
#include <string>
#include <vector>

#include "config/InfoBase.h"

class CConfigInfo::PatchInfo : public CConfigInfo::InfoBase
{
public:
    // The name is copied into a string, so sectionName must not be null but need not outlive the
    // call.
    PatchInfo(CConfigInfo* owner, const WCHAR* sectionName) : InfoBase(owner), m_sectionName(sectionName) {}
    void Read(IniFileErrors::ErrorList& errors) override;

    const std::u16string& GetSectionName() const { return m_sectionName; }
    const std::vector<std::u16string>& GetPatchTargets() const { return m_patchTargets; }
    const std::u16string& GetType() const { return m_type; }
    bool IsRequired() const { return m_required; }
    const std::u16string& GetPath() const { return m_path; }
    const std::u16string& GetProductId() const { return m_productId; }
    const std::u16string& GetProductCode() const { return m_productCode; }
    const std::u16string& GetPatchCode() const { return m_patchCode; }
    int GetVolume() const { return m_volume; }
    std::u16string GetFullPath() const;
    bool GetLanguagePath(LANGID language, std::u16string& path) const;
    bool VerifyOnDisk(std::u16string& missing) const;

private:
    void ReadPatchTargets(const std::u16string& section, IniFileErrors::ErrorList& errors);

    std::vector<std::u16string> m_patchTargets;
    std::u16string m_type;
    bool m_required = false;
    std::u16string m_path;
    std::u16string m_sectionName;
    std::u16string m_productId;
    std::u16string m_productCode;
    std::u16string m_patchCode;
    int m_volume = 1;
    LanguageMap<std::u16string> m_languagePaths;
};
