#pragma once
// zt-msicheck --serve: the helper as a service that lives as long as its caller, so a file's check
// costs a fork of a process that has libmsi loaded already instead of starting a program. Each
// file is still read in a process of its own, a fresh copy of the service (which never reads a
// file itself), so damage one file leaves in libmsi's heap cannot decide another file's verdict.
namespace winplatform::msi
{

// A request is one of these bytes, the file's host path, then a NUL byte.
inline constexpr char kAskPackage = 'm';
inline constexpr char kAskPatch = 'p';
// The answer is one byte.
inline constexpr char kAnswerSafe = 'S';     // read through
inline constexpr char kAnswerDamaged = 'D';  // the reader crashed, or libmsi could not open the file
inline constexpr char kAnswerUnknown = '?';  // ran over the time bound or was killed: ask again later

// A file that keeps libmsi busy this long is no package we can use.
inline constexpr int kCheckSeconds = 60;

// Answers the requests read from `socket` until the caller closes it. Returns the exit code.
int ServeChecks(int socket);

// One file's answer, read in a child of this process within `seconds`.
char CheckInChild(const char* hostPath, bool patch, int seconds);

}  // namespace winplatform::msi
