#pragma once
// The streams libmsi trusts the lengths of, read and checked by the check itself before libmsi
// reads the file: the summary information and the string pool.
namespace winplatform::msi
{

// True when the compound file at hostPath has a sound summary stream (or none) and a sound string
// pool (or none: libmsi refuses a file without one); false for a file that is not a compound file
// at all (libmsi refuses it anyway) or one of whose streams cannot be read.
bool PackageStreamsAreSound(const char* hostPath);

}  // namespace winplatform::msi
