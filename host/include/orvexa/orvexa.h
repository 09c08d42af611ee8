// Orvexa: the host's core utility library.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since 1970-01-01 00:00:00 UTC for a broken-down UTC time. tm_wday and tm_yday are
// ignored and out-of-range fields are normalised as mktime does (month 0, day 45 is February 14);
// the normalised fields are written back. A time outside the signed 32-bit range gives -1 with
// errno set to EOVERFLOW; otherwise errno is left alone, so -1 is also a valid result
// (1969-12-31 23:59:59). Never consults the local time zone.
int32_t gMktime(struct tm* tm);

// Size in bytes of the open file (64-bit: files of 4 GiB and more are reported whole), or 0 with
// errno set when it cannot be learnt.
uint64_t gFileSize(int fd);
