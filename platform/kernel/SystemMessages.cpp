// Windows' English texts of the system error codes callers show to users.
#include <algorithm>
#include <iterator>

#include "kernel/ModuleMessages.h"
#include "windows.h"

namespace winplatform
{
namespace
{

// One row of a message table, shared by both tables below. The rows are compile-time constants
// pointing at string literals, so a text handed out from them stays valid for the life of the
// program and must not be freed or modified.
struct SystemMessage
{
    // The key as the lookup compares it: a plain Win32 code in the first table, a complete 32-bit
    // HRESULT in the second. It is unsigned, so values such as 0x80004005 order after the small
    // codes instead of becoming negative.
    DWORD id;
    // NUL-terminated UTF-16 that ends in a carriage return and line feed, which a caller wanting a
    // bare sentence has to strip. Inserts such as %1 in the texts for 193 and 317 are left in
    // place; nothing in this lookup fills them in.
    const char16_t* text;
};

// Sorted by id.
constexpr SystemMessage kMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {15, u"The system cannot find the drive specified.\r\n"},
    {18, u"There are no more files.\r\n"},
    {19, u"The media is write protected.\r\n"},
    {21, u"The device is not ready.\r\n"},
    {29, u"The system cannot write to the specified device.\r\n"},
    {30, u"The system cannot read from the specified device.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {33, u"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {38, u"Reached the end of the file.\r\n"},
    {39, u"The disk is full.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {53, u"The network path was not found.\r\n"},
    {64, u"The specified network name is no longer available.\r\n"},
    {65, u"Network access is denied.\r\n"},
    {67, u"The network name cannot be found.\r\n"},
    {80, u"The file exists.\r\n"},
    {82, u"The directory or file cannot be created.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {109, u"The pipe has been ended.\r\n"},
    {110, u"The system cannot open the device or file specified.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {120, u"This function is not supported on this system.\r\n"},
    {121, u"The semaphore timeout period has expired.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {161, u"The specified path is invalid.\r\n"},
    {170, u"The requested resource is in use.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {193, u"%1 is not a valid Win32 application.\r\n"},
    {203, u"The system could not find the environment option that was entered.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {231, u"All pipe instances are busy.\r\n"},
    {232, u"The pipe is being closed.\r\n"},
    {234, u"More data is available.\r\n"},
    {259, u"No more data is available.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {995,
     u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {997, u"Overlapped I/O operation is in progress.\r\n"},
    {998, u"Invalid access to memory location.\r\n"},
    {1004, u"Invalid flags.\r\n"},
    {1008, u"An attempt was made to reference a token that does not exist.\r\n"},
    {1009, u"The configuration registry database is corrupt.\r\n"},
    {1010, u"The configuration registry key is invalid.\r\n"},
    {1011, u"The configuration registry key could not be opened.\r\n"},
    {1012, u"The configuration registry key could not be read.\r\n"},
    {1013, u"The configuration registry key could not be written.\r\n"},
    {1015,
     u"The registry is corrupted. The structure of one of the files containing registry data is corrupted, "
     u"or the system's memory image of the file is corrupted, or the file could not be recovered because the "
     u"alternate copy or log was absent or corrupted.\r\n"},
    {1016,
     u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
     u"write out, or flush, one of the files that contain the system's image of the registry.\r\n"},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1053, u"The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1056, u"An instance of the service is already running.\r\n"},
    {1058,
     u"The service cannot be started, either because it is disabled or because it has no enabled devices "
     u"associated with it.\r\n"},
    {1060, u"The specified service does not exist as an installed service.\r\n"},
    {1062, u"The service has not been started.\r\n"},
    {1067, u"The process terminated unexpectedly.\r\n"},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1115, u"A system shutdown is in progress.\r\n"},
    {1167, u"The device is not connected.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1222, u"The network is not present or not started.\r\n"},
    {1223, u"The operation was canceled by the user.\r\n"},
    {1235, u"The request was aborted.\r\n"},
    {1300, u"Not all privileges or groups referenced are assigned to the caller.\r\n"},
    {1314, u"A required privilege is not held by the client.\r\n"},
    {1332, u"No mapping between account names and security IDs was done.\r\n"},
    {1400, u"Invalid window handle.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n"},
    {1601,
     u"The Windows Installer Service could not be accessed. This can occur if the Windows Installer is not "
     u"correctly installed. Contact your support personnel for assistance.\r\n"},
    {1602, u"User cancelled installation.\r\n"},
    {1603, u"Fatal error during installation.\r\n"},
    {1604, u"Installation suspended, incomplete.\r\n"},
    {1605, u"This action is only valid for products that are currently installed.\r\n"},
    {1606, u"Feature ID not registered.\r\n"},
    {1607, u"Component ID not registered.\r\n"},
    {1608, u"Unknown property.\r\n"},
    {1612,
     u"The installation source for this product is not available. Verify that the source exists and that "
     u"you can access it.\r\n"},
    {1618,
     u"Another installation is already in progress. Complete that installation before proceeding with this "
     u"install.\r\n"},
    {1619,
     u"This installation package could not be opened. Verify that the package exists and that you can "
     u"access it, or contact the application vendor to verify that this is a valid Windows Installer "
     u"package.\r\n"},
    {1620,
     u"This installation package could not be opened. Contact the application vendor to verify that this "
     u"is a valid Windows Installer package.\r\n"},
    {1626, u"Function could not be executed.\r\n"},
    {1627, u"Function failed during execution.\r\n"},
    {1633,
     u"This installation package is not supported by this processor type. Contact your product vendor.\r\n"},
    {1638,
     u"Another version of this product is already installed. Installation of this version cannot continue. "
     u"To configure or remove the existing version of this product, use Add/Remove Programs on the Control "
     u"Panel.\r\n"},
    {1639,
     u"Invalid command line argument. Consult the Windows Installer SDK for detailed command line help.\r\n"},
    {1641,
     u"The requested operation completed successfully. The system will be restarted so the changes can take "
     u"effect.\r\n"},
    {1813, u"The specified resource type cannot be found in the image file.\r\n"},
    {1814, u"The specified resource name cannot be found in the image file.\r\n"},
    {1815, u"The specified resource language ID cannot be found in the image file.\r\n"},
    {2250, u"This network connection does not exist.\r\n"},
    {3010,
     u"The requested operation is successful. Changes will not be effective until the system is rebooted."
     u"\r\n"},
};

// Texts of COM's own codes (facility 0 and ITF); Win32 codes wrapped in an HRESULT use the table above.
constexpr SystemMessage kComMessages[] = {
    {0x80004001, u"Not implemented\r\n"},      {0x80004002, u"No such interface supported\r\n"},
    {0x80004003, u"Invalid pointer\r\n"},      {0x80004004, u"Operation aborted\r\n"},
    {0x80004005, u"Unspecified error\r\n"},    {0x8000FFFF, u"Catastrophic failure\r\n"},
    {0x80040154, u"Class not registered\r\n"}, {0x800401F0, u"CoInitialize has not been called.\r\n"},
};

}  // namespace

// Finds the text for a Win32 code or an HRESULT, or returns null when neither table has it. The
// code is first reduced to its Win32 form if it wraps one, then searched in the large sorted
// table, and only after a miss there in the short COM table. It changes no state and allocates
// nothing, so concurrent calls do not affect each other.
const char16_t* SystemMessageText(DWORD id)
{
    // A top half of 0x8007 marks a failure HRESULT of the Win32 facility, whose low 16 bits are
    // the original error code. 0x80070005 becomes 5 and yields "Access is denied."; a plain 5
    // skips this step and reaches the same row. 0x80004005 has 0x8000 on top, so it stays whole
    // for the COM table.
    if ((id & 0xFFFF0000u) == 0x80070000u)
    {
        // Since every such code is reduced here, a row keyed 0x8007xxxx in either table could not
        // be found; its text belongs in the first table under the low 16 bits. 0x80070057, for
        // example, is looked up as 87.
        id &= 0xFFFF;
    }
    // The binary search yields the first row whose id is not less than the one wanted, and it
    // relies on ascending ids. A new row has to go in at its sorted place: one put out of order
    // may be missed, and can hide its neighbours as well.
    const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                                     [](const SystemMessage& m, DWORD value) { return m.id < value; });
    // The result is only a candidate. For 7, which has no row, the search stops at the row for 8,
    // and the equality test rejects it. For an id above the last row, 3010, it returns the end, so
    // that test has to come first, before the iterator is dereferenced.
    if (it != std::end(kMessages) && it->id == id)
    {
        return it->text;
    }
    // A plain scan is enough for these few rows and does not depend on their order. Win32 codes
    // that missed above pass through here too, but cannot match by accident: the smallest key is
    // 0x80004001, while an unwrapped code is at most 0xFFFF.
    for (const SystemMessage& m : kComMessages)
    {
        if (m.id == id)
        {
            return m.text;
        }
    }
    // Null means the code is unknown, which differs from code 0, whose row has a text of its own.
    // Callers have to test for it before using the result as a string.
    return nullptr;
}

}  // namespace winplatform
