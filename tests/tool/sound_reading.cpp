/*
 * Reads a whole sound file into 16-bit samples through libsndfile, with its format and any
 * broadcast chunk, and records failures as test expectations.
 */
#include "sound_reading.h"

#include <gtest/gtest.h>

namespace tooltest {

Sound readWithSndfile(const std::string& path) {
    Sound s;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return s;
    // One frame holds a sample per channel: 100 stereo frames need 200.
    s.frames.resize(static_cast<size_t>(s.info.frames * s.info.channels));
    EXPECT_EQ(sf_readf_short(f, s.frames.data(), s.info.frames), s.info.frames);
    s.hasBext = sf_command(f, SFC_GET_BROADCAST_INFO, &s.bext, sizeof s.bext) == SF_TRUE;
    sf_close(f);
    return s;
}

} // namespace tooltest
