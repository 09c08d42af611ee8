// Reading a whole file through the host API in blocks of bounded size.
#include "convert/convert.h"
#include "kavtone/kavtone.h"

#include <algorithm>
#include <vector>

namespace haru {

bool forEachBlock(SOUNDFILE* in, unsigned long values, Progress& progress, std::string* error,
                  const std::function<bool(float*, unsigned long, unsigned long)>& use) {
    const unsigned long stride = blockFrames(in->nChannels, values);
    std::vector<float> block(stride * in->nChannels);
    const auto position = static_cast<uint64_t>(sfTell(in));
    uint64_t left = in->nFrames > position ? in->nFrames - position : 0;
    progress.setTotal(left);
    for (uint64_t done = 0; left > 0;) {
        const unsigned long n = static_cast<unsigned long>(std::min<uint64_t>(left, stride));
        if (!sfRead(in, n, block.data(), static_cast<long>(stride), error) ||
            !use(block.data(), n, stride))
            return false;
        left -= n;
        done += n;
        progress.set(done);
    }
    return true;
}

} // namespace haru
