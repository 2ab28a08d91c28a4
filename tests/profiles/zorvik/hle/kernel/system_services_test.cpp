/*
 * Calls system services by library and function name through invoke, then compares the returned
 * value, guest memory and kernel records with what is expected. The base fixture starts a loader
 * thread and registers the services, so a call has a current thread to act on. Time is virtual: it
 * moves when a test moves it, so exact clock comparisons hold. A derived fixture adds file
 * services over a temporary host folder, because loading a module reads its header through an open
 * guest descriptor. The loader tests also compare stderr exactly, which makes the wording of those
 * messages part of the contract.
 */
#include "profiles/zorvik/hle/system_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/kernel/guest_date_time.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries_private.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {
namespace {

namespace fs = std::filesystem;

// Services hand errors back as unsigned words in v0, so the tests compare the exact code, not just
// a sign.
constexpr u32 illegal_address = 0x800200D3;
constexpr u32 no_sub_interrupt = 0x800200D2;
// Lies just past mapped guest memory. Subtracting a few bytes gives a buffer that starts on valid
// memory and runs off its end, which a check of the start address alone would miss.
constexpr u32 unmapped = 0x0A000000;
constexpr u32 loader_entry = 0x08900000;

class SystemServicesTest : public HleCallTest {
protected:
    // The base set-up has to run first, since this uses its runtime and kernel. The loader thread
    // gives later calls a current thread: the self-unload test deletes it and the power test makes
    // it the owner of a callback.
    void SetUp() override {
        HleCallTest::SetUp();
        k.start_loader_thread(runtime.cpu(), loader_entry);
        HleRegistrar registrar(runtime);
        register_system(registrar);
    }

    u32 word(u32 address) const { return runtime.memory().load32(address); }
};

TEST_F(SystemServicesTest, FixedAnswers) {
    struct Case {
        const char* module;
        const char* name;
        u32 expected;
    };
    // These services answer with a constant whatever they are passed. Both module id lookups give
    // 0x01000001, even for the address 0x1234.
    const Case cases[] = {
        {"UtilsForUser", "sceKernelDcacheWritebackAll", 0},
        {"UtilsForUser", "sceKernelDcacheWritebackInvalidateAll", 0},
        {"UtilsForUser", "sceKernelDcacheInvalidateRange", 0},
        {"UtilsForUser", "sceKernelDcacheWritebackRange", 0},
        {"UtilsForUser", "sceKernelSetGPO", 0},
        {"LoadExecForUser", "sceKernelRegisterExitCallback", 0},
        {"StdioForUser", "sceKernelStdin", 0},
        {"StdioForUser", "sceKernelStdout", 1},
        {"StdioForUser", "sceKernelStderr", 2},
        {"ModuleMgrForUser", "sceKernelGetModuleId", 0x01000001},
        {"ModuleMgrForUser", "sceKernelGetModuleIdByAddress", 0x01000001},
        {"scePower", "scePowerSetClockFrequency630", 0},
        {"scePower", "scePowerCheckWlanCoexistenceClock", 0},
        {"sceImpose", "sceImposeSetLanguageMode", 0},
        {"sceUtility", "sceUtilityLoadModule", 0},
        {"sceUtility", "sceUtilityUnloadModule", 0},
    };
    for (const Case& c : cases) {
        // v0 is spoiled before the call, so a service that forgets to set its result fails with
        // 0xDEAD and cannot pass on a zero left by the previous row.
        runtime.cpu().gpr[v0] = 0xDEAD;
        EXPECT_EQ(invoke(c.module, c.name, {0x1234, 0x5678}), c.expected) << c.name;
    }
}

TEST_F(SystemServicesTest, TheGuestClockRunsOnVirtualTime) {
    // The seconds come back twice, in v0 and at the pointer. A null pointer is legal here and
    // merely skips the store.
    const u32 first = invoke("UtilsForUser", "sceKernelLibcTime", {scratch});
    EXPECT_EQ(word(scratch), first);
    EXPECT_EQ(invoke("UtilsForUser", "sceKernelLibcTime", {0}), first);
    const auto host_seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    // The subtraction is unsigned, so it also catches a guest clock ahead of the host: one second
    // ahead wraps to 0xFFFFFFFF and fails. Up to two seconds behind is allowed for the time the
    // test itself takes.
    EXPECT_LE(static_cast<u32>(host_seconds) - first, 2u);

    // Ten million microseconds are exactly ten seconds, so the fraction of the second is unchanged
    // and the next reading is first + 10 with no rounding.
    inspect.advance_clock(k.now_us() + 10'000'000);
    EXPECT_EQ(invoke("UtilsForUser", "sceKernelLibcTime", {0}), first + 10);
    EXPECT_EQ(invoke("UtilsForUser", "sceKernelLibcClock"), static_cast<u32>(k.now_us()));

    // The two words of the second structure are filled with a non-zero value first, so the zeros
    // checked below prove that the service wrote them.
    runtime.memory().store32(scratch + 8, 0x77);
    runtime.memory().store32(scratch + 12, 0x77);
    EXPECT_EQ(invoke("UtilsForUser", "sceKernelLibcGettimeofday", {scratch, scratch + 8}), 0u);
    // Reading the clock after the call is still exact, because virtual time has not moved in
    // between. The first word holds whole seconds and the second the remaining microseconds, from
    // 0 to 999999.
    const u64 now = guest_wall_clock_us();
    EXPECT_EQ(word(scratch), static_cast<u32>(now / 1000000));
    EXPECT_EQ(word(scratch + 4), static_cast<u32>(now % 1000000));
    EXPECT_EQ(word(scratch + 8), 0u);
    EXPECT_EQ(word(scratch + 12), 0u);
    EXPECT_EQ(invoke("UtilsForUser", "sceKernelLibcGettimeofday", {0, 0}), 0u);

    EXPECT_EQ(invoke("sceRtc", "sceRtcGetCurrentClockLocalTime", {scratch + 0x20}), 0u);
    // The expected date is built from the same microsecond count the service saw, so the whole
    // record can be compared without a tolerance.
    const std::chrono::system_clock::time_point instant{std::chrono::microseconds(now)};
    EXPECT_EQ(read_guest_date_time(runtime.memory(), scratch + 0x20), local_date_time(instant));
}

TEST_F(SystemServicesTest, BadGuestPointersAreAnsweredNotFatal) {
    struct Case {
        const char* module;
        const char* name;
        u32 first;
        u32 second;
    };
    // The offsets make buffers straddle the end of memory. With a 16-byte id at unmapped - 15,
    // fifteen bytes fit and the last falls on unmapped itself. With the pair at unmapped - 4, the
    // first word fits and the second does not. Null is refused in the rows that use it, unlike for
    // the libc time calls.
    const Case cases[] = {
        {"UtilsForUser", "sceKernelLibcTime", unmapped, 0},
        {"UtilsForUser", "sceKernelLibcGettimeofday", scratch, unmapped - 4},
        {"UtilsForUser", "sceKernelLibcGettimeofday", unmapped, scratch},
        {"sceRtc", "sceRtcGetCurrentClockLocalTime", 0, 0},
        {"sceRtc", "sceRtcGetCurrentClockLocalTime", unmapped - 8, 0},
        {"sceOpenPSID", "sceOpenPSIDGetOpenPSID", 0, 0},
        {"sceOpenPSID", "sceOpenPSIDGetOpenPSID", unmapped - 15, 0},
        {"sceUtility", "sceUtilityGetSystemParamInt", 2, 0},
        {"sceUtility", "sceUtilityGetSystemParamInt", 2, 0x00000010},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invoke(c.module, c.name, {c.first, c.second}), illegal_address) << c.name;
    }
    // The second row passes scratch as a good first pointer with a bad second one. The word stays
    // zero only if both are checked before the first store.
    EXPECT_EQ(word(scratch), 0u) << "nothing is written when either pointer is bad";
    EXPECT_FALSE(runtime.stopped());
}

TEST_F(SystemServicesTest, ConsoleIdAndSystemParameters) {
    EXPECT_EQ(invoke("sceOpenPSID", "sceOpenPSIDGetOpenPSID", {scratch}), 0u);
    // The id is the byte run 0x10 to 0x1F, read bytewise so that word order plays no part.
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(runtime.memory().load8(scratch + i), 0x10 + i);
    }
    for (const u32 id : {1u, 2u, 4u, 5u, 8u, 9u}) {
        // The output word is reset for each id, since most answers are zero and a missing store
        // would otherwise look right.
        runtime.memory().store32(scratch + 0x40, 0xFFFF);
        EXPECT_EQ(invoke("sceUtility", "sceUtilityGetSystemParamInt", {id, scratch + 0x40}), 0u);
        EXPECT_EQ(word(scratch + 0x40), id == 2 ? 1u : 0u) << id;
    }
}

TEST_F(SystemServicesTest, ExitGameStopsTheRun) {
    // Stopping is a state recorded in the runtime. The call still returns here, so the reason can
    // be read afterwards, and its text must match exactly.
    invoke("LoadExecForUser", "sceKernelExitGame");
    EXPECT_TRUE(runtime.stopped());
    EXPECT_EQ(runtime.stop_reason(), "guest called sceKernelExitGame");
}

TEST_F(SystemServicesTest, StopUnloadSelfEndsAndDeletesTheCallingThread) {
    // The uid is kept from before the call, because afterwards the current uid no longer names
    // this thread. The assertion below ensures the thread existed, without which the later null
    // check would prove nothing.
    const int self = k.current_uid();
    ASSERT_NE(k.find_thread(self), nullptr);
    invoke("ModuleMgrForUser", "sceKernelStopUnloadSelfModuleWithStatus", {0, 7});
    EXPECT_EQ(k.find_thread(self), nullptr);
    EXPECT_NE(k.current_uid(), self);
}

TEST_F(SystemServicesTest, SubInterruptHandlersAreRegisteredEnabledAndReleased) {
    // Looks up sub-interrupt 1 of interrupt 30 afresh on each use, since registering and releasing
    // change the table and an old pointer could dangle. A gap at either level gives null.
    const auto record = [&]() -> const SubInterruptHandler* {
        const auto outer = k.sub_interrupts.find(30);
        if (outer == k.sub_interrupts.end()) return nullptr;
        const auto inner = outer->second.find(1);
        return inner != outer->second.end() ? &inner->second : nullptr;
    };
    EXPECT_EQ(invoke("InterruptManager", "sceKernelEnableSubIntr", {30, 1}), no_sub_interrupt);
    EXPECT_EQ(invoke("InterruptManager", "sceKernelRegisterSubIntrHandler", {30, 1, 0x08960000, 0x55}), 0u);
    ASSERT_NE(record(), nullptr);
    EXPECT_FALSE(record()->enabled);
    // Interrupt 30 now has an entry, but sub-interrupt 2 does not, so this exercises the inner
    // lookup. Registration on its own left the handler disabled; enabling is a separate step.
    EXPECT_EQ(invoke("InterruptManager", "sceKernelEnableSubIntr", {30, 2}), no_sub_interrupt);
    EXPECT_EQ(invoke("InterruptManager", "sceKernelEnableSubIntr", {30, 1}), 0u);
    EXPECT_TRUE(record()->enabled);

    // Registering again replaces handler and argument and keeps it enabled.
    EXPECT_EQ(invoke("InterruptManager", "sceKernelRegisterSubIntrHandler", {30, 1, 0x08970000, 0x66}), 0u);
    EXPECT_EQ(record()->handler, 0x08970000u);
    EXPECT_EQ(record()->argument, 0x66u);
    EXPECT_TRUE(record()->enabled);

    // The kernel's VBlank calls it.
    inspect.advance_clock(k.now_us() + Kernel::vblank_period_us);
    // The clock has moved by one whole period, so one VBlank is due. The handler is counted as
    // pending at this point; its guest code is not run by the test.
    inspect.process_timers();
    EXPECT_EQ(inspect.pending_interrupts(), 1u);

    // Release removes the record together with its enabled state. A second release fails on the
    // missing sub-interrupt, the one for 31 on an interrupt that was never registered, and
    // enabling fails as it did at the start.
    EXPECT_EQ(invoke("InterruptManager", "sceKernelReleaseSubIntrHandler", {30, 1}), 0u);
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(invoke("InterruptManager", "sceKernelReleaseSubIntrHandler", {30, 1}), no_sub_interrupt);
    EXPECT_EQ(invoke("InterruptManager", "sceKernelReleaseSubIntrHandler", {31, 1}), no_sub_interrupt);
    EXPECT_EQ(invoke("InterruptManager", "sceKernelEnableSubIntr", {30, 1}), no_sub_interrupt);
}

TEST_F(SystemServicesTest, APowerCallbackIsNotifiedOnceAtRegistration) {
    const int uid = k.allocate_uid();
    // The callback is placed straight in the kernel's table, so the test relies on no creation
    // service. Its last field makes the current thread the owner.
    k.callbacks[uid] = Callback{"power", 0x08960000, 0, k.current_uid()};
    EXPECT_EQ(invoke("scePower", "scePowerRegisterCallback", {0, static_cast<u32>(uid)}), 0u);
    EXPECT_TRUE(k.callbacks[uid].notified);
    EXPECT_EQ(k.callbacks[uid].notify_count, 1u);
    EXPECT_EQ(k.callbacks[uid].notify_argument, 0x00001084u);
    // An unknown callback is no error.
    EXPECT_EQ(invoke("scePower", "scePowerRegisterCallback", {0, 12345}), 0u);
}

TEST_F(SystemServicesTest, InstructionCacheCallsRevalidateOverlays) {
    for (const char* name : {"sceKernelIcacheInvalidateAll", "sceKernelIcacheInvalidateRange"}) {
        // The three tables are filled again for each name. The first call empties them, so without
        // this the second name would pass without doing anything.
        unmatched_overlays()[overlay_slot_bounds[0]] = 1;
        // An installation no loaded library accounts for is dropped.
        installed_overlays()[overlay_slot_bounds[0]] = 2;
        installed_headers()[overlay_slot_bounds[0]] = 3;
        EXPECT_EQ(invoke("UtilsForUser", name, {0x08800000, 0x100}), 0u) << name;
        EXPECT_TRUE(unmatched_overlays().empty()) << name;
        EXPECT_TRUE(installed_overlays().empty()) << name;
        EXPECT_TRUE(installed_headers().empty()) << name;
    }
}

class ModuleLoaderTest : public SystemServicesTest {
protected:
    // The folder must be known before the file services are registered, because it is handed to
    // them as the place where ms0: files are found.
    void SetUp() override {
        SystemServicesTest::SetUp();
        folder = temp.path();
        HleRegistrar registrar(runtime);
        register_io(registrar, "", folder);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload taking an error code does not throw, so a failed removal cannot turn a
        // passing test into a failing one.
        fs::remove_all(folder, ignored);
    }

    // Opens a memory-stick file holding bytes; the descriptor.
    u32 module_file(const std::string& name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the guest opens it.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        const std::int32_t fd = open_file("ms0:/" + name, 1);
        EXPECT_GE(fd, 0);
        return static_cast<u32>(fd);
    }

    u32 load(u32 fd) { return invoke("ModuleMgrForUser", "sceKernelLoadModuleByID", {fd}); }

    vosk::testing::TempFolder temp;
    fs::path folder;
};

// Builds a zero-filled file with the magic at magic_at and the name ten bytes after it. No
// terminator is written: the zero fill ends the name. The size stays at total only while the name
// fits, as with 0 + 10 + 4 bytes in 42.
std::string module_header(std::size_t magic_at, const std::string& name, std::size_t total) {
    std::string bytes(total, '\0');
    bytes.replace(magic_at, 4, "~PSP");
    bytes.replace(magic_at + 10, name.size(), name);
    return bytes;
}

TEST_F(ModuleLoaderTest, NamesTheModuleItIsAskedToLoadOnce) {
    const u32 fd = module_file("a.prx", module_header(0, "sceFixture_Module", 300));
    ::testing::internal::CaptureStderr();
    const u32 first = load(fd);
    // Loading the same descriptor again gives a new uid, the next in sequence, but prints no
    // second line.
    const u32 second = load(fd);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[module] loaded stock module sceFixture_Module (HLE)\n");
    EXPECT_GE(first, 256u);
    EXPECT_EQ(second, first + 1);

    // The header further in, a name of the full 28 bytes; a file too short
    // to hold a header, and a descriptor that is not open.
    const u32 later = module_file("b.prx", module_header(100, std::string(28, 'n') + "cut", 200));
    const u32 short_file = module_file("c.prx", module_header(0, "tiny", 42));
    ::testing::internal::CaptureStderr();
    load(later);
    load(short_file);
    // This load is reported as unknown too, yet the expected text holds that line just once,
    // because the short file has already printed it.
    load(9999);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[module] loaded stock module " + std::string(28, 'n') + " (HLE)\n"
              "[module] loaded stock module unknown (HLE)\n");
}

TEST_F(ModuleLoaderTest, ModuleOperationsAnswerTheirUidAndSayItOnce) {
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        // Nothing was loaded under these uids, so the answers merely echo the first argument. Six
        // calls over two rounds leave three lines, one per function.
        EXPECT_EQ(invoke("ModuleMgrForUser", "sceKernelStartModule", {0x120}), 0x120u);
        EXPECT_EQ(invoke("ModuleMgrForUser", "sceKernelStopModule", {0x121}), 0x121u);
        EXPECT_EQ(invoke("ModuleMgrForUser", "sceKernelUnloadModule", {0x122}), 0x122u);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[module] sceKernelStartModule\n[module] sceKernelStopModule\n[module] sceKernelUnloadModule\n");
}

}  // namespace
}  // namespace zorvik::testing
