#pragma once
// One Windows Installer record: a parameter record, a fetched row, column information or an error
// record. Fields are numbered from 1; field 0 holds the formatting template.
#include <vector>

#include "msi/MsiObject.h"

class MsiView;
class MsiSession;

class MsiRecord : public IMsiObject
{
public:
    enum Kind
    {
        Plain = 0,
        ViewRow = 1,
        ColumnInfo = 2,
        ErrorRecord = 3,
    };

    // A new record; one that Windows Installer failed to create has handle 0 and its first use raises.
    static MsiSmartPtr<MsiRecord> Create(UINT fieldCount);
    // Windows Installer's last error record of this thread (handle 0 when it holds none).
    static MsiSmartPtr<MsiRecord> GetLastErrorRecord();
    // Takes over a record handle (closed with the object); `view` is the view it came from, if any.
    static MsiSmartPtr<MsiRecord> FromHandle(MSIHANDLE handle, Kind kind, const MsiSmartPtr<MsiView>& view);

    ~MsiRecord() override;
    MSIHANDLE GetHandle() const override { return m_handle; }
    // Fills field 0 with a template of every field first (rows and column information).
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    Kind GetKind() const { return m_kind; }
    UINT GetFieldCount() const;
    IOmegaStringW& GetString(IOmegaStringW& out, UINT field) const;
    // A null text stores the empty string.
    void SetString(UINT field, const WCHAR* text);
    // Raises MsiInstallerError 87 for a null field.
    int GetInteger(UINT field) const;
    int GetInteger(UINT field, int defaultValue) const;
    void SetInteger(UINT field, int value);

    DWORD GetStreamSize(UINT field) const;
    // Reads at most `count` bytes; `count` becomes the number read. True at the end of the stream.
    bool ReadStreamChunk(UINT field, char* buffer, DWORD& count);
    // Writes the stream to a new file; on failure no file is left behind.
    void ReadStreamToFile(UINT field, const WCHAR* path);
    // The whole stream, read in 4096-byte steps.
    std::vector<BYTE> ReadStream(UINT field);
    void SetStream(UINT field, const WCHAR* path);

    // Formats the record with Windows Installer's rules; with a session, properties resolve there.
    IOmegaStringW& FormatRecord(IOmegaStringW& out, const MsiSmartPtr<MsiSession>& session) const;
    IOmegaStringW& FormatRecord(IOmegaStringW& out) const;

private:
    MsiRecord(MSIHANDLE handle, Kind kind, const MsiSmartPtr<MsiView>& view);

    MSIHANDLE m_handle;
    MsiSmartPtr<MsiView> m_view;
    Kind m_kind;
};
