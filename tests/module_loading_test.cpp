// Loading the built module the way a host does: dlopen through the host library, registration by
// the module's start-up code, and the exported data found by name.
#include "haru_version.h"
#include "kavtone/kavtone.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

#include "support/fixtures.h"

namespace {

// Variables the module must export under exactly these names, since they are looked up as plain
// strings at run time.
const char* const kMessageNames[] = {
    "STR_NOT_HARU_II", "STR_UNEXPECTED_EOF", "STR_CANT_WRITE",      "STR_UNKNOWN_SAMPLETYPE",
    "STR_BAD_DATE",    "STR_NO_CHANNELS",    "STR_TOO_MANY_FRAMES", "STR_OUT_OF_RANGE"};

// Needs the suite's set-up to have run: with RTLD_NOLOAD, dlopen returns null for a module that is
// not mapped instead of loading it.
void* moduleHandle() {
    // The host has mapped the module already; this only finds it again.
    void* handle = ::dlopen(HARU_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    return handle;
}

class ModuleLoading : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The registered types and the module's message
    // variables belong to the process, so the tests share them and must leave them as found.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(sfLoadModule(HARU_MODULE_PATH, &error)) << error;
    }
};

TEST_F(ModuleLoading, RegistersExactlyOneTypeOnce) {
    std::string error;
    ASSERT_TRUE(sfLoadModule(HARU_MODULE_PATH, &error)) << error; // a second load changes nothing
    const auto types = sfTypes();
    // Still one type after two loads, so the start-up code has not registered it twice.
    ASSERT_EQ(types.size(), 1u);
    EXPECT_STREQ(types[0]->description, "HaruII sound file format");
    const char* expected[] = {"dat", "0??", "1??", "2??", "3??", "4??",
                              "5??", "6??", "7??", "8??", "9??"};
    // Goes on past the eleven expected patterns to the end of the array: the unused slots must be
    // null.
    for (size_t i = 0; i < kSfMaxPatterns; ++i) {
        if (i < std::size(expected))
            EXPECT_STREQ(types[0]->patterns[i], expected[i]);
        else
            EXPECT_EQ(types[0]->patterns[i], nullptr);
    }
    // The slots have different function types; casting them to void* lets one loop check them all.
    for (auto slot : {(void*)types[0]->identify, (void*)types[0]->openForRead,
                      (void*)types[0]->read, (void*)types[0]->openForWrite, (void*)types[0]->write,
                      (void*)types[0]->seek, (void*)types[0]->closingCheck})
        EXPECT_NE(slot, nullptr);
    const auto modules = sfModules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].version, HARU_VERSION);
}

TEST_F(ModuleLoading, ExportsMessagesAndHidesInternals) {
    void* handle = moduleHandle();
    for (const char* name : kMessageNames) {
        // dlsym gives the address of the variable, not of the text, hence the double pointer. The
        // variable must exist, and it must point to a message.
        auto** var = static_cast<const char**>(::dlsym(handle, name));
        ASSERT_NE(var, nullptr) << name;
        EXPECT_NE(*var, nullptr) << name;
    }
    EXPECT_NE(::dlsym(handle, "haruType"), nullptr);
    EXPECT_NE(::dlsym(handle, "moduleEntry"), nullptr);
    // The C++ symbol of haruIdentify taking two const char*. The name encodes the parameter types,
    // so it has to be updated here whenever the signature changes.
    EXPECT_EQ(::dlsym(handle, "_Z12haruIdentifyPKcS0_"), nullptr);
}

TEST_F(ModuleLoading, FindsTypeByPatterns) {
    const SOUNDFILETYPE* haru = sfTypes().at(0);
    EXPECT_EQ(sfFindTypeForName("/tmp/rec.dat"), haru);
    EXPECT_EQ(sfFindTypeForName("rec.017"), haru);
    EXPECT_EQ(sfFindTypeForName("rec.9ab"), haru);
    EXPECT_EQ(sfFindTypeForName("REC001.DAT"), haru); // folded, as on a FAT card
    EXPECT_EQ(sfFindTypeForName("DEPLOY.0A1"), haru);
    EXPECT_EQ(sfFindTypeForName("rec.0123"), nullptr); // "?" is exactly one character
    EXPECT_EQ(sfFindTypeForName("rec.wav"), nullptr);
    // Only the last part of the path counts: ".dat" in a directory's name must not claim the file.
    EXPECT_EQ(sfFindTypeForName("dir.dat/rec"), nullptr);
}

// The host folds the extension and, when no type claims a name, lets the leading bytes decide.
TEST_F(ModuleLoading, OpensRecordingsByFoldedExtensionThenByTheirBytes) {
    fixtures::TempDir dir;
    fixtures::Bytes bir = fixtures::birHeader("103 045:12:34:56:78", 1, 1000, 2);
    fixtures::appendBigEndian(bir, {0x8000, 0x8001});
    const fixtures::Bytes tag = fixtures::tagHeader("H0145N125W", "99 045:12:34:56:**");
    const fixtures::Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const fixtures::Bytes bird = {'B', 'I', 'R', 'D'};
    struct Case {
        const char* name;
        // Refers to the byte arrays above, which have to outlive the table.
        const fixtures::Bytes& bytes;
        bool opens;
    };
    // "x.bin" and "DEPLOY.001" come twice with different bytes, each written anew before opening.
    // RIFF bytes are refused even under ".DAT", so a matching extension alone is not enough, and
    // "BIRD" fails because no NUL follows "BIR".
    const Case cases[] = {
        {"REC001.DAT", bir, true},  {"Rec.Dat", bir, true},      {"DEPLOY.001", bir, true},
        {"DEPLOY.001", tag, true},  {"x.bin", bir, true},        {"x.wav", tag, true},
        {"noextension", bir, true}, {"REC002.DAT", riff, false}, {"x.bin", riff, false},
        {"x.DAT", bird, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        SCOPED_TRACE(c.name);
        fixtures::writeFile(path, c.bytes);
        std::string error;
        SOUNDFILE* sf = sfOpen(path, &error);
        EXPECT_EQ(sf != nullptr, c.opens) << c.name << ": " << error;
        if (sf) {
            EXPECT_EQ(sf->nChannels, 1u) << c.name;
        } else {
            // The message is the same whether or not the extension was claimed. It quotes the
            // type's description, so changing that text changes this one.
            EXPECT_EQ(error, "Not a sound file of a known type (known: HaruII sound file format).")
                << c.name;
        }
        sfDiscard(sf);
    }
}

TEST_F(ModuleLoading, HeadersTheHostCannotUseAreRefusedInPlainWords) {
    fixtures::TempDir dir;
    // The leading bytes are recognised, so the refusal comes from the rate field and not from the
    // type check.
    fixtures::writeFile(dir.file("zero.dat"), fixtures::birHeader("103 045:12:34:56:78", 1, 0, 2));
    std::string error;
    EXPECT_EQ(sfOpen(dir.file("zero.dat"), &error), nullptr);
    EXPECT_EQ(error, "The file's header gives a sample rate of 0 Hz; it must be above 0.");
}

TEST_F(ModuleLoading, RepointedMessageIsReturnedByLaterFailures) {
    void* handle = moduleHandle();
    auto** cantWrite = static_cast<const char**>(::dlsym(handle, "STR_CANT_WRITE"));
    ASSERT_NE(cantWrite, nullptr);
    // Kept so that the module's own text can be put back; the variable is shared by the whole
    // process.
    const char* savedWrite = *cantWrite;
    *cantWrite = "the disk said no";

    std::string error;
    // /dev/full can be opened, but writes to it fail for want of space, which forces the write
    // error without filling a disk.
    EXPECT_EQ(sfCreate("/dev/full", sfTypes().at(0), 1e9, 1000, 1, &error), nullptr);
    EXPECT_EQ(error, "the disk said no");

    *cantWrite = savedWrite;
    // The same failure now gives the module's text again, so the pointer is read at each failure
    // and not copied at load.
    EXPECT_EQ(sfCreate("/dev/full", sfTypes().at(0), 1e9, 1000, 1, &error), nullptr);
    EXPECT_EQ(error, "Can't write sound data to file; perhaps disk is full?");
    // A failed creation must not remove its target when that is a device and not a file of its
    // own.
    EXPECT_TRUE(fixtures::exists("/dev/full"));
}

} // namespace
