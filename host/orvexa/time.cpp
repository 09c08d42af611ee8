// Orvexa's time conversion: broken-down UTC to seconds since 1970, in the signed 32-bit range.
#include "orvexa/orvexa.h"

#include <cerrno>
#include <climits>

int32_t gMktime(struct tm* tm) {
    struct tm t = *tm;
    t.tm_isdst = 0;
    const int saved = errno;
    errno = 0;
    const time_t seconds = ::timegm(&t); // UTC whatever TZ says; normalises like mktime
    if ((seconds == -1 && errno != 0) || seconds < INT32_MIN || seconds > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    errno = saved;
    *tm = t;
    return static_cast<int32_t>(seconds);
}
