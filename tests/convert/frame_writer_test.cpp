// Frames handed to the writer arrive whole and in order, on its own thread or on the caller's; a
// failed write stops the rest.
#include "convert/frame_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Fills each buffer with frame numbers (two channels: +n and -n), hands over `counts` frames at a
// time and returns what the writer received, in order.
std::vector<short> writeAll(bool ownThread, const std::vector<unsigned long>& counts,
                            unsigned long failAt, bool* submitted, bool* finished) {
    std::vector<short> received;
    unsigned long calls = 0;
    {
        // The inner block destroys the writer before received is returned, so nothing can still be
        // appending to it from the writer's thread.
        haru::FrameWriter writer(64, 2, 0, ownThread, [&](const short* frames, unsigned long n) {
            // The count rises before the comparison, so the first write is 1 and a failAt of 0
            // matches none. The failing write stores nothing.
            if (++calls == failAt) return false;
            received.insert(received.end(), frames, frames + 2 * n);
            return true;
        });
        // Runs on across buffers, so a frame's value is also its position in the whole output; a
        // lost, repeated or swapped buffer shows up as a wrong number.
        short next = 0;
        *submitted = true;
        for (const unsigned long n : counts) {
            // Asked for again before each submit, since the buffer to fill may change once one is
            // handed over.
            short* buffer = writer.buffer();
            for (unsigned long i = 0; i < n; ++i, ++next) {
                buffer[2 * i] = next;
                buffer[2 * i + 1] = static_cast<short>(-next);
            }
            *submitted = writer.submit(n) && *submitted;
        }
        *finished = writer.finish();
    }
    return received;
}

TEST(FrameWriter, FramesArriveWholeAndInOrderAndAFailureStopsTheRest) {
    struct Case {
        std::vector<unsigned long> counts;
        unsigned long failAt;  // the write that fails, counting from 1; 0: none
        unsigned long written; // frames received
    };
    // The long case mixes full, partial and empty buffers: 64 + 1 + 0 + 64 + 63 + 64 + 17 = 273
    // frames. With tens failing at the third write, the two before it leave 20.
    const Case cases[] = {
        {{}, 0, 0},
        {{64}, 0, 64},
        {{64, 1, 0, 64, 63, 64, 17}, 0, 273},
        {{10, 10, 10, 10}, 1, 0},
        {{10, 10, 10, 10}, 3, 20},
        {{10, 10, 10, 10}, 4, 30},
    };
    for (const bool ownThread : {true, false})
        for (const Case& c : cases) {
            bool submitted = false, finished = false;
            const std::vector<short> received =
                writeAll(ownThread, c.counts, c.failAt, &submitted, &finished);
            ASSERT_EQ(received.size(), 2 * c.written)
                << (ownThread ? "own thread" : "caller's thread") << ", failing at " << c.failAt;
            for (unsigned long i = 0; i < c.written; ++i) {
                ASSERT_EQ(received[2 * i], static_cast<short>(i));
                ASSERT_EQ(received[2 * i + 1], static_cast<short>(-static_cast<short>(i)));
            }
            EXPECT_EQ(finished, c.failAt == 0);
            // One direction only: with its own thread, the writer may learn of a failure after the
            // last submit has returned true. finish() is what must report it.
            EXPECT_TRUE(submitted || c.failAt != 0);
        }
}

TEST(FrameWriter, ABufferHandedOverIsWrittenEvenWhenNobodyWaitsForIt) {
    unsigned long written = 0;
    {
        haru::FrameWriter writer(8, 1, 0, true, [&](const short*, unsigned long n) {
            written += n;
            return true;
        });
        // finish() is left out on purpose: the end of the block destroys the writer, which must
        // still write the 5 frames.
        ASSERT_TRUE(writer.submit(5));
    }
    EXPECT_EQ(written, 5u);
}

TEST(FrameWriter, BuffersBeginWhereTheOutputsSamplesDoWithinACacheLine) {
    for (const bool ownThread : {true, false})
        for (const unsigned offset : {0u, 2u, 44u, 60u}) {
            haru::FrameWriter writer(16, 3, offset, ownThread,
                                     [](const short*, unsigned long) { return true; });
            // Submitting between the two checks makes the second one look at the buffer that
            // follows, not at the same one again.
            for (int buffer = 0; buffer < 2; ++buffer) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(writer.buffer()) % 64, offset) << buffer;
                ASSERT_TRUE(writer.submit(16));
            }
        }
}

} // namespace
