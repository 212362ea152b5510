#pragma once
// Lengths of network names.
#define CNLEN 15
#define UNLEN 256
#define DNLEN CNLEN
#define PWLEN 256
#define GNLEN UNLEN
