#pragma once
// A temporary file that cleans up after itself: empty until first needed, then an empty file with
// a unique name in the system's temporary folder, deleted when the object goes.
#include "toolbox/StrictPath.h"

namespace TavoToolbox
{

class TempFile : public StrictPath
{
public:
    TempFile() = default;
    ~TempFile() override;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The file's path; the file is made on the first call.
    const StrictPath& GetPath();
    // Copies the source file over the temporary file.
    void CopyFrom(const StrictPath& source);
};

}  // namespace TavoToolbox
