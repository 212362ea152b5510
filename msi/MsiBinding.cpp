/*
 * Gives the wrappers one forwarding function per msi.dll export they use. A call goes through
 * Bound, which reads that function's own static slot; an empty slot leads to Resolve and on to
 * Module, which loads msi.dll, and the address found is stored for later calls. A failed load or
 * look-up ends in RaiseBindingFailure, which does not return, so nothing is stored and the next
 * call tries again. The slots and the module handle are atomics because threads may make their
 * first calls at the same time.
 */
#include "msi/MsiBinding.h"

#include <eh.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "toolbox/ErrorReport.h"

namespace msidll
{
namespace
{

// These are the codes the Visual C++ delay-load helper raises. The low word is a Win32 error: 0x7E
// is 126, module not found, and 0x7F below is 127, procedure not found.
constexpr DWORD kModuleNotFound = 0xC06D007Eu;
constexpr DWORD kProcedureNotFound = 0xC06D007Fu;

// Hands a failed look-up to the thread's translator (else the toolbox's) as the delay-load
// exception it stands for.
[[noreturn]] void RaiseBindingFailure(DWORD code, HMODULE module, unsigned ordinal, DWORD lastError)
{
    // Lives in this frame and travels by address, so a translator must copy what it wants to keep
    // before the stack unwinds.
    TavoToolbox::DelayLoadFailureInfo info{};
    info.cb = sizeof info;
    info.szDll = "msi.dll";
    info.dlp.fImportByName = FALSE;
    info.dlp.dwOrdinal = ordinal;
    info.hmodCur = module;
    info.dwLastError = lastError;
    // The thread's own translator when it has one (setup sets its own on every thread).
    const _se_translator_function current = _set_se_translator(nullptr);
    // Setting a translator is what returns the previous one, so null is swapped in for a moment
    // and the old one is put back here. The setting is per thread, so other threads do not notice.
    _set_se_translator(current);
    if (current != nullptr)
    {
        const ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(&info);
        // Flags of 0 leave the exception continuable: if a handler resumes execution, control
        // falls through to the toolbox translator below instead of returning to the caller.
        RaiseException(code, 0, 1, &argument);
    }
    // Without a thread translator no structured exception is raised; the same code and argument go
    // into a hand-made record, which the toolbox gets directly.
    TavoToolbox::StructuredExceptionRecord record{};
    record.ExceptionCode = code;
    record.NumberParameters = 1;
    record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(&info);
    TavoToolbox::StructuredExceptionPointers pointers{&record, nullptr};
    TavoToolbox::TranslateStructuredException(code, &pointers);
    // The translator raises; should a pending error on this thread make it return, still fail.
    throw std::runtime_error("msi.dll function unavailable");
}

HMODULE Module()
{
    static std::atomic<HMODULE> s_module{nullptr};
    static std::mutex s_lock;
    HMODULE module = s_module.load(std::memory_order_acquire);
    if (module != nullptr)
    {
        return module;
    }
    const std::lock_guard<std::mutex> guard(s_lock);
    // Another thread may have loaded the module while this one waited for the lock. Relaxed is
    // enough for this second look because the mutex already orders the accesses.
    module = s_module.load(std::memory_order_relaxed);
    if (module == nullptr)
    {
        module = LoadLibraryW(u"msi.dll");
        if (module == nullptr)
        {
            RaiseBindingFailure(kModuleNotFound, nullptr, 0, GetLastError());
        }
        // Pairs with the acquire load above. The handle is not released afterwards, since the
        // cached function addresses are valid only while the module stays loaded.
        s_module.store(module, std::memory_order_release);
    }
    return module;
}

// One slot per imported function, filled at its first call.
template <typename Fn>
Fn Bound(std::atomic<Fn>& slot, unsigned ordinal, const char* name)
{
    // Needs no lock: two threads that both find the slot empty resolve the same ordinal and store
    // the same address.
    Fn function = slot.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        // void(*)() is the generic function type a look-up result passes through unchanged.
        function = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(Resolve(ordinal, name)));
        slot.store(function, std::memory_order_release);
    }
    return function;
}

}  // namespace

FARPROC Resolve(unsigned ordinal, const char* name)
{
    (void)name;
    const HMODULE module = Module();
    // MAKEINTRESOURCEA makes a pointer whose value is just the ordinal, which is how
    // GetProcAddress tells it from a name; ordinals must therefore fit in 16 bits.
    const FARPROC function = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    if (function == nullptr)
    {
        RaiseBindingFailure(kProcedureNotFound, module, ordinal, GetLastError());
    }
    return function;
}

// clang-format off
#define ZT_MSI_IMPORT(ordinal, Ret, Name, Params, Args) \
    Ret Name Params \
    { \
        using Fn = Ret(WINAPI*) Params; \
        static std::atomic<Fn> s_slot{nullptr}; \
        return Bound(s_slot, ordinal, #Name) Args; \
    }

// Row layout: ordinal, return type, name, parameters, arguments. The inner parentheses keep a
// comma list together as one macro argument. Row 20 becomes UINT MsiDatabaseCommit(MSIHANDLE a),
// which returns Bound(s_slot, 20, "MsiDatabaseCommit")(a). The compiler cannot check an ordinal
// against its signature, so a wrong number would call a different export with these arguments.
#define ZT_MSI_FUNCTIONS(X) \
    X(8, UINT, MsiCloseHandle, (MSIHANDLE a), (a)) \
    X(16, UINT, MsiConfigureProductW, (LPCWSTR a, int b, INSTALLSTATE c), (a, b, c)) \
    X(17, MSIHANDLE, MsiCreateRecord, (UINT a), (a)) \
    X(19, UINT, MsiDatabaseApplyTransformW, (MSIHANDLE a, LPCWSTR b, int c), (a, b, c)) \
    X(20, UINT, MsiDatabaseCommit, (MSIHANDLE a), (a)) \
    X(22, UINT, MsiDatabaseExportW, (MSIHANDLE a, LPCWSTR b, LPCWSTR c, LPCWSTR d), (a, b, c, d)) \
    X(24, UINT, MsiDatabaseGenerateTransformW, (MSIHANDLE a, MSIHANDLE b, LPCWSTR c, int d, int e), \
      (a, b, c, d, e)) \
    X(26, UINT, MsiDatabaseGetPrimaryKeysW, (MSIHANDLE a, LPCWSTR b, MSIHANDLE * c), (a, b, c)) \
    X(28, UINT, MsiDatabaseImportW, (MSIHANDLE a, LPCWSTR b, LPCWSTR c), (a, b, c)) \
    X(30, UINT, MsiDatabaseMergeW, (MSIHANDLE a, MSIHANDLE b, LPCWSTR c), (a, b, c)) \
    X(32, UINT, MsiDatabaseOpenViewW, (MSIHANDLE a, LPCWSTR b, MSIHANDLE * c), (a, b, c)) \
    X(34, UINT, MsiDoActionW, (MSIHANDLE a, LPCWSTR b), (a, b)) \
    X(47, MSICONDITION, MsiEvaluateConditionW, (MSIHANDLE a, LPCWSTR b), (a, b)) \
    X(48, MSIHANDLE, MsiGetLastErrorRecord, (), ()) \
    X(49, MSIHANDLE, MsiGetActiveDatabase, (MSIHANDLE a), (a)) \
    X(51, UINT, MsiGetComponentStateW, (MSIHANDLE a, LPCWSTR b, INSTALLSTATE * c, INSTALLSTATE * d), \
      (a, b, c, d)) \
    X(58, UINT, MsiGetFeatureStateW, (MSIHANDLE a, LPCWSTR b, INSTALLSTATE * c, INSTALLSTATE * d), \
      (a, b, c, d)) \
    X(62, UINT, MsiGetFeatureValidStatesW, (MSIHANDLE a, LPCWSTR b, DWORD * c), (a, b, c)) \
    X(70, UINT, MsiGetProductInfoW, (LPCWSTR a, LPCWSTR b, LPWSTR c, LPDWORD d), (a, b, c, d)) \
    X(74, UINT, MsiGetPropertyW, (MSIHANDLE a, LPCWSTR b, LPWSTR c, LPDWORD d), (a, b, c, d)) \
    X(78, UINT, MsiGetSummaryInformationW, (MSIHANDLE a, LPCWSTR b, UINT c, MSIHANDLE * d), (a, b, c, d)) \
    X(80, UINT, MsiGetTargetPathW, (MSIHANDLE a, LPCWSTR b, LPWSTR c, LPDWORD d), (a, b, c, d)) \
    X(92, UINT, MsiOpenDatabaseW, (LPCWSTR a, LPCWSTR b, MSIHANDLE * c), (a, b, c)) \
    X(94, UINT, MsiOpenPackageW, (LPCWSTR a, MSIHANDLE * b), (a, b)) \
    X(96, UINT, MsiOpenProductW, (LPCWSTR a, MSIHANDLE * b), (a, b)) \
    X(103, int, MsiProcessMessage, (MSIHANDLE a, INSTALLMESSAGE b, MSIHANDLE c), (a, b, c)) \
    X(111, INSTALLSTATE, MsiQueryFeatureStateW, (LPCWSTR a, LPCWSTR b), (a, b)) \
    X(113, INSTALLSTATE, MsiQueryProductStateW, (LPCWSTR a), (a)) \
    X(115, UINT, MsiRecordGetFieldCount, (MSIHANDLE a), (a)) \
    X(116, int, MsiRecordGetInteger, (MSIHANDLE a, UINT b), (a, b)) \
    X(118, UINT, MsiRecordGetStringW, (MSIHANDLE a, UINT b, LPWSTR c, LPDWORD d), (a, b, c, d)) \
    X(120, UINT, MsiRecordReadStream, (MSIHANDLE a, UINT b, char* c, LPDWORD d), (a, b, c, d)) \
    X(121, UINT, MsiRecordSetInteger, (MSIHANDLE a, UINT b, int c), (a, b, c)) \
    X(123, UINT, MsiRecordSetStreamW, (MSIHANDLE a, UINT b, LPCWSTR c), (a, b, c)) \
    X(125, UINT, MsiRecordSetStringW, (MSIHANDLE a, UINT b, LPCWSTR c), (a, b, c)) \
    X(133, UINT, MsiSequenceW, (MSIHANDLE a, LPCWSTR b, int c), (a, b, c)) \
    X(135, UINT, MsiSetComponentStateW, (MSIHANDLE a, LPCWSTR b, INSTALLSTATE c), (a, b, c)) \
    X(139, UINT, MsiSetFeatureStateW, (MSIHANDLE a, LPCWSTR b, INSTALLSTATE c), (a, b, c)) \
    X(140, UINT, MsiSetInstallLevel, (MSIHANDLE a, int b), (a, b)) \
    X(145, UINT, MsiSetPropertyW, (MSIHANDLE a, LPCWSTR b, LPCWSTR c), (a, b, c)) \
    X(147, UINT, MsiSetTargetPathW, (MSIHANDLE a, LPCWSTR b, LPCWSTR c), (a, b, c)) \
    X(150, UINT, MsiSummaryInfoGetPropertyW, \
      (MSIHANDLE a, UINT b, UINT * c, INT * d, FILETIME * e, LPWSTR f, LPDWORD g), (a, b, c, d, e, f, g)) \
    X(151, UINT, MsiSummaryInfoPersist, (MSIHANDLE a), (a)) \
    X(153, UINT, MsiSummaryInfoSetPropertyW, (MSIHANDLE a, UINT b, UINT c, INT d, FILETIME * e, LPCWSTR f), \
      (a, b, c, d, e, f)) \
    X(158, UINT, MsiViewClose, (MSIHANDLE a), (a)) \
    X(159, UINT, MsiViewExecute, (MSIHANDLE a, MSIHANDLE b), (a, b)) \
    X(160, UINT, MsiViewFetch, (MSIHANDLE a, MSIHANDLE * b), (a, b)) \
    X(163, UINT, MsiViewModify, (MSIHANDLE a, MSIMODIFY b, MSIHANDLE c), (a, b, c)) \
    X(166, UINT, MsiViewGetColumnInfo, (MSIHANDLE a, MSICOLINFO b, MSIHANDLE * c), (a, b, c)) \
    X(171, UINT, MsiFormatRecordW, (MSIHANDLE a, MSIHANDLE b, LPWSTR c, LPDWORD d), (a, b, c, d)) \
    X(181, UINT, MsiEnumPatchesW, (LPCWSTR a, DWORD b, LPWSTR c, LPWSTR d, LPDWORD e), (a, b, c, d, e)) \
    X(186, UINT, MsiCreateTransformSummaryInfoW, (MSIHANDLE a, MSIHANDLE b, LPCWSTR c, int d, int e), \
      (a, b, c, d, e)) \
    X(190, UINT, MsiConfigureProductExW, (LPCWSTR a, int b, INSTALLSTATE c, LPCWSTR d), (a, b, c, d)) \
    X(205, UINT, MsiEnumRelatedProductsW, (LPCWSTR a, DWORD b, DWORD c, LPWSTR d), (a, b, c, d))

// Defines the functions. Parameter types must match the header's declarations: a row that differs
// would define an overload and leave the declared function without a body at link time.
ZT_MSI_FUNCTIONS(ZT_MSI_IMPORT)
// clang-format on

#define ZT_MSI_TABLE_ROW(ordinal, Ret, Name, Params, Args) {ordinal, #Name},
const ImportedFunction kImportedFunctions[] = {ZT_MSI_FUNCTIONS(ZT_MSI_TABLE_ROW)};
const size_t kImportedFunctionCount = sizeof kImportedFunctions / sizeof kImportedFunctions[0];

}  // namespace msidll
