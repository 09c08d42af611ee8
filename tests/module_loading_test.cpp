// Loading the built module the way a host does: dlopen through the host library, registration by
// the module's start-up code, and the exported data found by name.
#include "kavtone/kavtone.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

#include "support/fixtures.h"

namespace {

const char* const kMessageNames[] = {
    "STR_NOT_HARU_II", "STR_UNEXPECTED_EOF", "STR_CANT_WRITE",      "STR_UNKNOWN_SAMPLETYPE",
    "STR_BAD_DATE",    "STR_NO_CHANNELS",    "STR_TOO_MANY_FRAMES", "STR_OUT_OF_RANGE"};

void* moduleHandle() {
    // The host has mapped the module already; this only finds it again.
    void* handle = ::dlopen(HARU_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    return handle;
}

class ModuleLoading : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(sfLoadModule(HARU_MODULE_PATH, &error)) << error;
    }
};

TEST_F(ModuleLoading, RegistersExactlyOneTypeOnce) {
    std::string error;
    ASSERT_TRUE(sfLoadModule(HARU_MODULE_PATH, &error)) << error; // a second load changes nothing
    const auto types = sfTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_STREQ(types[0]->description, "HaruII sound file format");
    const char* expected[] = {"dat", "0??", "1??", "2??", "3??", "4??",
                              "5??", "6??", "7??", "8??", "9??"};
    for (size_t i = 0; i < kSfMaxPatterns; ++i) {
        if (i < std::size(expected))
            EXPECT_STREQ(types[0]->patterns[i], expected[i]);
        else
            EXPECT_EQ(types[0]->patterns[i], nullptr);
    }
    for (auto slot : {(void*)types[0]->identify, (void*)types[0]->openForRead,
                      (void*)types[0]->read, (void*)types[0]->openForWrite, (void*)types[0]->write,
                      (void*)types[0]->seek, (void*)types[0]->closingCheck})
        EXPECT_NE(slot, nullptr);
    const auto modules = sfModules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].version, "1.0.2.30");
}

TEST_F(ModuleLoading, ExportsMessagesAndHidesInternals) {
    void* handle = moduleHandle();
    for (const char* name : kMessageNames) {
        auto** var = static_cast<const char**>(::dlsym(handle, name));
        ASSERT_NE(var, nullptr) << name;
        EXPECT_NE(*var, nullptr) << name;
    }
    EXPECT_NE(::dlsym(handle, "haruType"), nullptr);
    EXPECT_NE(::dlsym(handle, "moduleEntry"), nullptr);
    EXPECT_EQ(::dlsym(handle, "_Z12haruIdentifyPKcS0_"), nullptr);
}

TEST_F(ModuleLoading, FindsTypeByPatterns) {
    const SOUNDFILETYPE* haru = sfTypes().at(0);
    EXPECT_EQ(sfFindTypeForName("/tmp/rec.dat"), haru);
    EXPECT_EQ(sfFindTypeForName("rec.017"), haru);
    EXPECT_EQ(sfFindTypeForName("rec.9ab"), haru);
    EXPECT_EQ(sfFindTypeForName("rec.DAT"), nullptr);
    EXPECT_EQ(sfFindTypeForName("rec.0123"), nullptr); // "?" is exactly one character
    EXPECT_EQ(sfFindTypeForName("rec.wav"), nullptr);
    EXPECT_EQ(sfFindTypeForName("dir.dat/rec"), nullptr);
}

TEST_F(ModuleLoading, RepointedMessageIsReturnedByLaterFailures) {
    void* handle = moduleHandle();
    auto** cantWrite = static_cast<const char**>(::dlsym(handle, "STR_CANT_WRITE"));
    ASSERT_NE(cantWrite, nullptr);
    const char* savedWrite = *cantWrite;
    *cantWrite = "the disk said no";

    std::string error;
    EXPECT_EQ(sfCreate("/dev/full", sfTypes().at(0), 1e9, 1000, 1, &error), nullptr);
    EXPECT_EQ(error, "the disk said no");

    *cantWrite = savedWrite;
    EXPECT_EQ(sfCreate("/dev/full", sfTypes().at(0), 1e9, 1000, 1, &error), nullptr);
    EXPECT_EQ(error, "Can't write sound data to file; perhaps disk is full?");
    EXPECT_TRUE(fixtures::exists("/dev/full"));
}

} // namespace
