/*
 * Builds Windows Installer transforms (.mst) and patches (.msp) from two existing packages, a base
 * and a changed one. Patch calls Transform first, then hands the resulting file, the base's
 * product code and the changed package's new cabinets to WritePatchFile. The helpers between them
 * only read: they open the databases read-only and give an empty result when an open fails,
 * whereas Transform and Patch throw std::runtime_error. Database handles are opened and closed
 * within one function, so none stays open between the steps.
 */
#include "testsupport/packages/PackageBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "msi/PatchWriter.h"
#include "msiquery.h"

namespace testsupport
{

Package PackageBuilder::Transform(const Package& base, const Package& changed, int errorConditions,
                                  int validation)
{
    const std::filesystem::path out = NextName(changed.path.stem().string(), ".mst");
    const std::u16string outPath = ZPath(out);
    // Both handles start at 0 so that the closes below get a defined value even when an open
    // fails.
    MSIHANDLE baseDb = 0;
    MSIHANDLE changedDb = 0;
    // The first error stays in result: each later step runs only while it is still ERROR_SUCCESS,
    // and the throw waits until both handles are closed.
    UINT result = MsiOpenDatabaseW(base.windowsPath.c_str(), MSIDBOPEN_READONLY, &baseDb);
    if (result == ERROR_SUCCESS)
    {
        result = MsiOpenDatabaseW(changed.windowsPath.c_str(), MSIDBOPEN_READONLY, &changedDb);
    }
    if (result == ERROR_SUCCESS)
    {
        // The changed database comes first and the base second, as the reference, so applying the
        // transform to the base yields the changed package. Swapped, it would describe the way
        // back.
        result = MsiDatabaseGenerateTransformW(changedDb, baseDb, outPath.c_str(), 0, 0);
    }
    if (result == ERROR_SUCCESS)
    {
        // This adds the summary information to the file the previous call has just generated, so
        // it must come second and name the databases in the same order.
        result =
            MsiCreateTransformSummaryInfoW(changedDb, baseDb, outPath.c_str(), errorConditions, validation);
    }
    MsiCloseHandle(changedDb);
    MsiCloseHandle(baseDb);
    if (result != ERROR_SUCCESS)
    {
        throw std::runtime_error("cannot make a transform: error " + std::to_string(result));
    }
    return {out, outPath};
}

namespace
{

// A failure at any step, from opening the database to reading the field, gives an empty string
// rather than an exception.
std::u16string ProductCodeOf(const Package& package)
{
    MSIHANDLE db = 0;
    std::u16string code;
    if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS)
    {
        return code;
    }
    MSIHANDLE view = 0;
    MSIHANDLE row = 0;
    if (MsiDatabaseOpenViewW(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'", &view) ==
            ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &row) == ERROR_SUCCESS)
    {
        WCHAR buffer[64];
        // The length goes in as the buffer's capacity and comes back as the character count
        // without the terminating null. A product code is a braced GUID of 38 characters, so it
        // fits.
        DWORD length = 64;
        if (MsiRecordGetStringW(row, 1, buffer, &length) == ERROR_SUCCESS)
        {
            code.assign(buffer, length);
        }
    }
    MsiCloseHandle(row);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
    return code;
}

// The embedded cabinets ("#name" in Media) of `changed` that `base` does not carry: a patch brings
// its new files in cabinets of its own.
std::vector<std::pair<std::u16string, std::vector<uint8_t>>> NewCabinets(const Package& base,
                                                                         const Package& changed)
{
    auto streamsOf = [](MSIHANDLE db)
    {
        std::vector<std::pair<std::u16string, std::vector<uint8_t>>> streams;
        MSIHANDLE view = 0;
        if (MsiDatabaseOpenViewW(db, u"SELECT `Name`, `Data` FROM `_Streams`", &view) != ERROR_SUCCESS ||
            MsiViewExecute(view, 0) != ERROR_SUCCESS)
        {
            MsiCloseHandle(view);
            return streams;
        }
        // The loop's step closes the row, so each handle is released before the next fetch
        // overwrites it.
        for (MSIHANDLE row = 0; MsiViewFetch(view, &row) == ERROR_SUCCESS; MsiCloseHandle(row))
        {
            WCHAR name[128];
            DWORD length = 128;
            MsiRecordGetStringW(row, 1, name, &length);
            std::vector<uint8_t> data(MsiRecordDataSize(row, 2));
            DWORD size = static_cast<DWORD>(data.size());
            MsiRecordReadStream(row, 2, reinterpret_cast<char*>(data.data()), &size);
            streams.emplace_back(std::u16string(name, length), std::move(data));
        }
        MsiCloseHandle(view);
        return streams;
    };
    auto cabinetNames = [](MSIHANDLE db)
    {
        std::vector<std::u16string> names;
        MSIHANDLE view = 0;
        if (MsiDatabaseOpenViewW(db, u"SELECT `Cabinet` FROM `Media`", &view) == ERROR_SUCCESS &&
            MsiViewExecute(view, 0) == ERROR_SUCCESS)
        {
            for (MSIHANDLE row = 0; MsiViewFetch(view, &row) == ERROR_SUCCESS; MsiCloseHandle(row))
            {
                WCHAR name[128];
                DWORD length = 128;
                // A leading '#' marks a cabinet embedded in the package, whose stream is named
                // without it: "#new.cab" has length 8 and yields the 7 characters "new.cab". The
                // length test drops an empty name and a lone "#".
                if (MsiRecordGetStringW(row, 1, name, &length) == ERROR_SUCCESS && length > 1 &&
                    name[0] == u'#')
                {
                    names.emplace_back(name + 1, length - 1);
                }
            }
        }
        MsiCloseHandle(view);
        return names;
    };
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> cabinets;
    MSIHANDLE baseDb = 0;
    MSIHANDLE changedDb = 0;
    if (MsiOpenDatabaseW(base.windowsPath.c_str(), MSIDBOPEN_READONLY, &baseDb) == ERROR_SUCCESS &&
        MsiOpenDatabaseW(changed.windowsPath.c_str(), MSIDBOPEN_READONLY, &changedDb) == ERROR_SUCCESS)
    {
        const auto old = cabinetNames(baseDb);
        const auto wanted = cabinetNames(changedDb);
        for (auto& [name, data] : streamsOf(changedDb))
        {
            // Cabinets are compared by name, not content: with a.cab in base and a.cab and b.cab
            // in changed, only b.cab is taken. The check against wanted leaves out streams that
            // are not cabinets, since _Streams lists those too.
            const bool isNew = std::find(wanted.begin(), wanted.end(), name) != wanted.end() &&
                               std::find(old.begin(), old.end(), name) == old.end();
            const bool seen = std::any_of(cabinets.begin(), cabinets.end(),
                                          [&](const auto& cabinet) { return cabinet.first == name; });
            if (isNew && !seen)
            {
                cabinets.emplace_back(name, std::move(data));
            }
        }
    }
    MsiCloseHandle(changedDb);
    MsiCloseHandle(baseDb);
    return cabinets;
}

}  // namespace

Package PackageBuilder::Patch(const Package& base, const Package& changed, const std::u16string& patchCode)
{
    const Package transform = Transform(base, changed);
    const std::filesystem::path out = NextName(changed.path.stem().string(), ".msp");
    // The product code comes from base because that is the product the patch is applied to.
    if (!winplatform::msi::WritePatchFile(out, patchCode, ProductCodeOf(base), {{u"RTM.1", transform.path}},
                                          NewCabinets(base, changed)))
    {
        throw std::runtime_error("cannot write the patch " + out.string());
    }
    return {out, ZPath(out)};
}

}  // namespace testsupport
