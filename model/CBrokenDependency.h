#pragma once
// That installing a part breaks installed products depending on what it replaces: one row per
// dependent product, with the distribution's parts that would upgrade that product too. A record is
// resolved when every row has a replacing part selected for install.
#include <cstddef>
#include <vector>

class PartHost;
class CPart;
class ZTPartInfo;

class CBrokenDependency
{
public:
    explicit CBrokenDependency(CPart* breakingPart) : m_part(breakingPart) {}
    CBrokenDependency(const CBrokenDependency&) = default;
    CBrokenDependency& operator=(const CBrokenDependency&) = default;
    virtual ~CBrokenDependency() = default;

    CPart* GetPart() const { return m_part; }
    // A row for the dependent with the parts listed under its upgrade code that replace it; the
    // number of rows.
    size_t AddDependency(ZTPartInfo* dependent, PartHost& distribution);
    size_t GetRowCount() const { return m_rows.size(); }
    ZTPartInfo* GetRowDependency(size_t row) const { return m_rows[row].dependent; }
    size_t GetPartCount(size_t row) const { return m_rows[row].parts.size(); }
    CPart* GetPart(size_t row, size_t index) const { return m_rows[row].parts[index]; }
    bool AllRowsHaveParts() const;
    bool IsRowResolved(size_t row) const;
    bool IsResolved() const;

private:
    struct Row
    {
        ZTPartInfo* dependent = nullptr;
        std::vector<CPart*> parts;
    };

    CPart* m_part;
    std::vector<Row> m_rows;
};
