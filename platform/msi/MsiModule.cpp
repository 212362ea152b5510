// msi.dll as a built-in module: programs bound at run time find its functions by name and by the
// ordinals Windows gives them.
#include "modules/BuiltinModules.h"
#include "msiquery.h"

namespace
{

using winplatform::Export;

const bool g_registered = winplatform::RegisterBuiltinModule(
    u"msi.dll", {
                    Export("MsiCloseHandle", &MsiCloseHandle, 8),
                    Export("MsiCreateRecord", &MsiCreateRecord, 17),
                    Export("MsiDatabaseApplyTransformW", &MsiDatabaseApplyTransformW, 19),
                    Export("MsiDatabaseCommit", &MsiDatabaseCommit, 20),
                    Export("MsiDatabaseExportW", &MsiDatabaseExportW, 22),
                    Export("MsiDatabaseGenerateTransformW", &MsiDatabaseGenerateTransformW, 24),
                    Export("MsiDatabaseGetPrimaryKeysW", &MsiDatabaseGetPrimaryKeysW, 26),
                    Export("MsiDatabaseImportW", &MsiDatabaseImportW, 28),
                    Export("MsiDatabaseMergeW", &MsiDatabaseMergeW, 30),
                    Export("MsiDatabaseOpenViewW", &MsiDatabaseOpenViewW, 32),
                    Export("MsiEnumClientsW", &MsiEnumClientsW, 37),
                    Export("MsiEnumFeaturesW", &MsiEnumFeaturesW, 43),
                    Export("MsiGetLastErrorRecord", &MsiGetLastErrorRecord, 48),
                    Export("MsiGetProductInfoW", &MsiGetProductInfoW, 70),
                    Export("MsiGetSummaryInformationW", &MsiGetSummaryInformationW, 78),
                    Export("MsiOpenDatabaseW", &MsiOpenDatabaseW, 92),
                    Export("MsiQueryFeatureStateW", &MsiQueryFeatureStateW, 111),
                    Export("MsiQueryProductStateW", &MsiQueryProductStateW, 113),
                    Export("MsiRecordGetFieldCount", &MsiRecordGetFieldCount, 115),
                    Export("MsiRecordGetInteger", &MsiRecordGetInteger, 116),
                    Export("MsiRecordGetStringW", &MsiRecordGetStringW, 118),
                    Export("MsiRecordReadStream", &MsiRecordReadStream, 120),
                    Export("MsiRecordSetInteger", &MsiRecordSetInteger, 121),
                    Export("MsiRecordSetStreamW", &MsiRecordSetStreamW, 123),
                    Export("MsiRecordSetStringW", &MsiRecordSetStringW, 125),
                    Export("MsiSummaryInfoGetPropertyW", &MsiSummaryInfoGetPropertyW, 150),
                    Export("MsiSummaryInfoPersist", &MsiSummaryInfoPersist, 151),
                    Export("MsiSummaryInfoSetPropertyW", &MsiSummaryInfoSetPropertyW, 153),
                    Export("MsiViewClose", &MsiViewClose, 158),
                    Export("MsiViewExecute", &MsiViewExecute, 159),
                    Export("MsiViewFetch", &MsiViewFetch, 160),
                    Export("MsiViewModify", &MsiViewModify, 163),
                    Export("MsiViewGetColumnInfo", &MsiViewGetColumnInfo, 166),
                    Export("MsiFormatRecordW", &MsiFormatRecordW, 171),
                    Export("MsiGetComponentPathW", &MsiGetComponentPathW, 173),
                    Export("MsiGetPatchInfoW", &MsiGetPatchInfoW, 179),
                    Export("MsiEnumPatchesW", &MsiEnumPatchesW, 181),
                    Export("MsiCreateTransformSummaryInfoW", &MsiCreateTransformSummaryInfoW, 186),
                    Export("MsiEnumRelatedProductsW", &MsiEnumRelatedProductsW, 205),
                    // Functions the system calls directly, by name.
                    Export("MsiCloseAllHandles", &MsiCloseAllHandles),
                    Export("MsiGetDatabaseState", &MsiGetDatabaseState),
                    Export("MsiRecordIsNull", &MsiRecordIsNull),
                    Export("MsiRecordDataSize", &MsiRecordDataSize),
                    Export("MsiRecordClearData", &MsiRecordClearData),
                    Export("MsiViewGetErrorW", &MsiViewGetErrorW),
                    Export("MsiSummaryInfoGetPropertyCount", &MsiSummaryInfoGetPropertyCount),
                    Export("MsiEnumProductsW", &MsiEnumProductsW),
                    Export("MsiGetProductInfoExW", &MsiGetProductInfoExW),
                });

}  // namespace
