// Reading samples: the host's standard read fetches them, then every selected channel's block is
// re-centred.
#include "haru.h"
#include "recentre.h"

const char* haruRead(SOUNDFILE* sf, unsigned long count, float* buf, long stride) {
    if (const char* error = sfStandardRead(sf, count, buf, stride)) return error;
    long block = 0;
    for (uint32_t i = 0; i < sf->nChannels; ++i)
        if (sf->chanSelect[i]) haru::recentre(buf + block++ * stride, count);
    return nullptr;
}
