#pragma once
// The edit control of a folder path: it shows the path set last and checks what the user typed as
// a target folder of a directory property.
#include <afxwin.h>

#include <string>

class CPathEdit : public CEdit
{
public:
    void SetPath(const std::u16string& path);
    const std::u16string& GetPath() const { return m_path; }
    // The typed folder is a well-formed target (one that does not exist yet included) that the
    // distribution accepts for the property. When it is not and a reset is offered, the user is
    // asked (under `caption`) whether the previous value comes back; No selects the text for
    // correction.
    bool Validate(const WCHAR* property, const std::u16string& previous, const std::u16string& caption,
                  bool offerReset, bool apply);

private:
    std::u16string m_path;
};
