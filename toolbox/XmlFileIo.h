#pragma once
// The XML library reads and writes files through the platform's own file functions, so Windows
// paths, sharing and read-only files behave as they do for every other file of the program.
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/sax/InputSource.hpp>

namespace TavoToolbox
{

// A file named by a Windows path. A file that does not open gives no stream, which the parser
// reports as a fatal error of its own.
class WindowsFileInputSource : public xercesc::InputSource
{
public:
    // The path reads the file; systemId (the path when null) names it in the parser's messages.
    explicit WindowsFileInputSource(const WCHAR* path, const WCHAR* systemId = nullptr);
    xercesc::BinInputStream* makeStream() const override;

private:
    std::u16string m_path;
};

// Writes a new file beside the target and puts it in the target's place only when everything was
// written; the old file is left alone otherwise. Failures raise -20.
class ReplacingFileFormatTarget : public xercesc::XMLFormatTarget
{
public:
    explicit ReplacingFileFormatTarget(const WCHAR* path);
    ~ReplacingFileFormatTarget() override;
    ReplacingFileFormatTarget(const ReplacingFileFormatTarget&) = delete;
    ReplacingFileFormatTarget& operator=(const ReplacingFileFormatTarget&) = delete;

    void writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                    xercesc::XMLFormatter* const) override;
    void flush() override;
    // Flushes, closes and replaces the target; with written false (the writer failed) only
    // removes the new file and raises.
    void Commit(bool written);

private:
    void Fail(const WCHAR* function, DWORD error);
    void Discard();

    std::u16string m_path;
    std::u16string m_newPath;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::vector<XMLByte> m_buffer;
    const WCHAR* m_failedFunction = nullptr;
    DWORD m_error = 0;
};

}  // namespace TavoToolbox
