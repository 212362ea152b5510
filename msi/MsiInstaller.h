#pragma once
// Windows Installer's product-level functions: the state of installed products, their information,
// related products, applied patches and reconfiguration. One instance serves the process.
#include "msi/MsiObject.h"

class MsiInstaller : public IMsiObject
{
public:
    // The process-wide instance, made at the first call.
    static SmartPtr<MsiInstaller> GetInstance();

    MSIHANDLE GetHandle() const override { return 0; }
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    // Every state Windows Installer reports but INSTALLSTATE_INVALIDARG, which raises 87.
    INSTALLSTATE QueryProductState(const WCHAR* productCode);
    // The installer's result (0, 1602, 1603, 3010, ...); only a negative result raises.
    UINT ConfigureProduct(const WCHAR* productCode, int installLevel, INSTALLSTATE state,
                          const WCHAR* commandLine);
    // Raises for every failure, 1605 (unknown product) and 1608 (unknown property) included.
    IOmegaStringW& GetProductInfo(IOmegaStringW& out, const WCHAR* productCode, const WCHAR* property);
    // False past the last related product.
    bool EnumRelatedProducts(const WCHAR* upgradeCode, DWORD index, IOmegaStringW& productCode);
    // False past the last patch and for a product Windows Installer does not know.
    bool EnumPatches(const WCHAR* productCode, DWORD index, IOmegaStringW& patchCode);

private:
    MsiInstaller() = default;
};

// A new GUID in braced upper-case form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
IOmegaStringW& NewGuidString(IOmegaStringW& out);
// Drops the first and last character and turns every '-' into '_'.
IOmegaStringW& GuidToIdentifier(IOmegaStringW& text);
// A new GUID as an identifier: 36 characters of hexadecimal digits and '_'.
IOmegaStringW& NewGuidIdentifier(IOmegaStringW& out);
// Replaces a file name by its short (8.3) form, found through a file made in a fresh temporary
// folder; leaves it unchanged when anything fails.
IOmegaStringW& ShortFileName(IOmegaStringW& name);
