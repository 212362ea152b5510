#pragma once
// The column layout of one table of an open database, read once at construction, and fresh key
// values the table does not hold yet. Owned directly (an automatic object, or new and delete).
#include <map>
#include <string>

#include "msi/MsiDatabase.h"
#include "msi/MsiObject.h"

class MsiTableInformation : public IMsiObject
{
public:
    // Raises MsiInstallerError 1628 when the database has no such table.
    MsiTableInformation(MsiSmartPtr<MsiDatabase> database, const WCHAR* table);
    ~MsiTableInformation() override;

    MSIHANDLE GetHandle() const override { return 0; }
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    UINT GetColumnCount() const { return m_columnCount; }
    // 1-based; names match case-sensitively. A name that is no column raises MsiInstallerError 87.
    int GetColumnNumber(const WCHAR* column) const;
    bool HasColumn(const WCHAR* column) const;
    // A number that is no column raises MsiInstallerError 87.
    const WCHAR* GetColumnName(UINT column) const;
    // The type as Windows Installer's column information writes it ("s72", "I2", "v0", ...).
    const WCHAR* GetColumnType(UINT column) const;

    // `base`, or `base` followed by a number, that no row of the column holds yet; an empty base
    // gives a new GUID identifier. The numbering goes on across calls on this object. The text
    // lives until the next call on this object.
    const WCHAR* GetUniqueKey(MsiSmartPtr<MsiDatabase> database, const WCHAR* column, const WCHAR* base);
    // A unique key made of the upper-cased prefix, a full stop and the package's product code in
    // identifier form. The text lives until the next call of this operation on any object.
    const WCHAR* GetProductUniqueKey(MsiSmartPtr<MsiDatabase> database, const WCHAR* column,
                                     const WCHAR* prefix);

    // Turns any text into a Windows Installer identifier: a leading '_' unless it starts with a
    // letter or '_', and '_' for every later character that is not a letter, digit, '_' or '.'.
    static IOmegaStringW& MakeValidIdentifier(IOmegaStringW& text);

private:
    UINT m_columnCount = 0;
    MsiOmegaString m_table;
    MsiOmegaString m_lastKey;
    std::map<std::u16string, int> m_numbers;
    std::map<int, std::u16string> m_names;
    std::map<int, std::u16string> m_types;
    int m_keyCounter = 0;
};
