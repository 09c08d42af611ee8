// The type record and the entry routine, called directly as a loader would.
#include "haru.h"
#include "haru_version.h"
#include "kavtone/kavtone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Pins down what a host program relies on when it loads the module: the contents of haruType, the
// behaviour of moduleEntry and the layout of the message variables. The tests link to these
// symbols directly and compare addresses, so replacing an operation by an equivalent wrapper
// fails. The registration test works on the process-wide list behind sfTypes and therefore
// compares it before and after each call.
TEST(TypeRecord, HoldsDescriptionPatternsAndOperations) {
    EXPECT_STREQ(haruType.description, "HaruII sound file format");
    const char* expected[] = {"dat", "0??", "1??", "2??", "3??", "4??",
                              "5??", "6??", "7??", "8??", "9??"};
    // Walks all the slots, not just the eleven used ones, since the rest must be null.
    for (size_t i = 0; i < kSfMaxPatterns; ++i) {
        if (i < std::size(expected))
            EXPECT_STREQ(haruType.patterns[i], expected[i]) << "slot " << i;
        else
            EXPECT_EQ(haruType.patterns[i], nullptr) << "slot " << i;
    }
    EXPECT_EQ(haruType.identify, &haruIdentify);
    EXPECT_EQ(haruType.openForRead, &haruOpenForRead);
    EXPECT_EQ(haruType.read, &haruRead);
    EXPECT_EQ(haruType.openForWrite, &haruOpenForWrite);
    EXPECT_EQ(haruType.write, &haruWrite);
    EXPECT_EQ(haruType.seek, &sfStandardSeekSample);
    EXPECT_EQ(haruType.closingCheck, &sfStandardClosingCheck);
    EXPECT_STREQ(moduleFileVersion, HARU_VERSION);
}

TEST(TypeRecord, EntryRegistersOnProcessAttachOnly) {
    const auto registered = [] {
        const auto types = sfTypes();
        return std::count(types.begin(), types.end(), &haruType);
    };
    // Run alone (as CTest runs each test), nothing has registered the type yet.
    const auto before = registered();
    // Sizes are compared as well as the count of haruType, so an entry call that registered some
    // other type would be noticed.
    const size_t all = sfTypes().size();
    for (unsigned long reason : {0ul, 2ul, 3ul}) {
        EXPECT_EQ(moduleEntry(nullptr, reason, nullptr), 1);
        EXPECT_EQ(sfTypes().size(), all) << "reason " << reason;
    }
    EXPECT_EQ(moduleEntry(nullptr, 1, nullptr), 1);
    EXPECT_EQ(registered(), 1);
    // Works whether or not the type was already there: from 0 the list grows by one, from 1 it
    // must stay as it was, as a second attach adds no duplicate.
    EXPECT_EQ(sfTypes().size(), all + (before == 0 ? 1 : 0));
    EXPECT_EQ(moduleEntry(nullptr, 0, nullptr), 1); // detach withdraws nothing
    EXPECT_EQ(registered(), 1);
}

TEST(TypeRecord, MessageVariablesLieInOrder) {
    const char** vars[] = {&STR_NOT_HARU_II,        &STR_UNEXPECTED_EOF, &STR_CANT_WRITE,
                           &STR_UNKNOWN_SAMPLETYPE, &STR_BAD_DATE,       &STR_NO_CHANNELS,
                           &STR_TOO_MANY_FRAMES,    &STR_OUT_OF_RANGE};
    // Each variable must start exactly one pointer after the one before. The addresses are turned
    // into integers first, because pointer arithmetic across separate variables is not defined in
    // C++. Reordering the definitions or putting another between them breaks this.
    for (size_t i = 1; i < std::size(vars); ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(vars[i]),
                  reinterpret_cast<uintptr_t>(vars[i - 1]) + sizeof(const char*))
            << "variable " << i;
    EXPECT_STREQ(STR_NOT_HARU_II, "File has .dat extension but is not a HaruII file.");
    EXPECT_STREQ(STR_UNEXPECTED_EOF, "Unexpected end of sound file encountered.");
    EXPECT_STREQ(STR_CANT_WRITE, "Can't write sound data to file; perhaps disk is full?");
    EXPECT_STREQ(STR_UNKNOWN_SAMPLETYPE,
                 "Unknown sample format in HaruII file (I can handle only 0 and 2)");
    EXPECT_STREQ(STR_BAD_DATE, "I cannot read the date string in this HaruII-format sound file.");
}

} // namespace
