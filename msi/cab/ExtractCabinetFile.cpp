/*
 * Runs create, extract all and destroy on a decompressor without a compressor, so files go to
 * disk, and turns any exception into false.
 */
#include "msi/cab/ExtractCabinetFile.h"

#include "msi/cab/MsiDecompressor.h"

bool ExtractCabinetFile(const WCHAR* cabinetPath, const WCHAR* targetFolder)
{
    try
    {
        CMsiDecompressor decompressor(nullptr);
        if (!decompressor.Create())
        {
            return false;
        }
        const bool extracted = decompressor.ExtractAll(cabinetPath, targetFolder);
        decompressor.Destroy();
        return extracted;
    }
    catch (...)
    {
        return false;
    }
}
