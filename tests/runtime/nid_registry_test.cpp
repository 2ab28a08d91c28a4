#include "runtime/nid_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

#include "runtime/error.h"
#include "runtime/thread_identity.h"
#include "tests/support/temp_folder.h"

namespace kestle {
namespace {

// An independent SHA-1, so the build's derivation of NIDs is checked
// against another implementation.
std::array<u8, 20> sha1(const std::string& text) {
    u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string message = text;
    const u64 bits = u64{text.size()} * 8;
    message.push_back(static_cast<char>(0x80));
    while (message.size() % 64 != 56) {
        message.push_back('\0');
    }
    for (int i = 7; i >= 0; --i) {
        message.push_back(static_cast<char>(bits >> (8 * i)));
    }
    auto rotl = [](u32 x, int n) { return (x << n) | (x >> (32 - n)); };
    for (std::size_t block = 0; block < message.size(); block += 64) {
        u32 w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            for (int b = 0; b < 4; ++b) {
                w[i] = (w[i] << 8) | static_cast<u8>(message[block + 4 * i + b]);
            }
        }
        for (int i = 16; i < 80; ++i) {
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        }
        u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            u32 f, k;
            if (i < 20) {
                f = (b & c) | (~b & d), k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d, k = 0xCA62C1D6;
            }
            const u32 t = rotl(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rotl(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<u8, 20> digest{};
    for (int i = 0; i < 20; ++i) {
        digest[i] = static_cast<u8>(h[i / 4] >> (24 - 8 * (i % 4)));
    }
    return digest;
}

u32 nid_of(const std::string& name) {
    const auto d = sha1(name);
    return u32{d[0]} | (u32{d[1]} << 8) | (u32{d[2]} << 16) | (u32{d[3]} << 24);
}

std::string key(const std::string& module, u32 nid) { return module + ":" + hex32(nid); }

TEST(NidTables, NidsFollowTheNamesExceptTheListedOnes) {
    ASSERT_EQ(sha1("abc")[0], 0xA9);  // the reference digest a9993e36...
    ASSERT_EQ(nid_of("abc"), 0x363E99A9u);

    const std::map<std::string, u32> exceptions = {
        {"ModuleMgrForUser:sceKernelStopUnloadSelfModuleWithStatus", 0x8F2DF740},
        {"SysMemUserForUser:sceKernelSetCompiledSdkVersion603_605", 0x1B4217BC},
        {"SysMemUserForUser:sceKernelFreeMemoryBlock", 0x50F61D8A},
        {"SysMemUserForUser:sceKernelGetMemoryBlockAddr", 0xDB83A952},
        {"SysMemUserForUser:sceKernelAllocMemoryBlock", 0xFE707FDF},
        {"scePower:scePowerSetClockFrequency630", 0x469989AD},
        {"scePower:scePowerCheckWlanCoexistenceClock", 0xA85880D0},
    };
    std::size_t exceptions_seen = 0;
    for (const auto& table : {builtin_nid_records(), game_import_nids()}) {
        for (const NidRecord& r : table) {
            const std::string id = std::string(r.module) + ":" + r.name;
            if (const auto it = exceptions.find(id); it != exceptions.end()) {
                EXPECT_EQ(hex32(r.nid), hex32(it->second)) << id;
                ++exceptions_seen;
            } else {
                EXPECT_EQ(hex32(r.nid), hex32(nid_of(r.name))) << id;
            }
        }
    }
    EXPECT_EQ(exceptions_seen, exceptions.size());

    // Well-known NIDs.
    const std::pair<const char*, u32> known[] = {
        {"sceIoOpen", 0x109F50BC},           {"sceKernelGetThreadId", 0x293B45B8},
        {"sceKernelRegisterSubIntrHandler", 0xCA04A2B9}, {"sceKernelCreateThread", 0x446D8DE6},
        {"sceKernelStartThread", 0xF475845D}, {"sceKernelExitGame", 0x05572A5F},
        {"sceDisplaySetFrameBuf", 0x289D82FE}, {"sceCtrlReadBufferPositive", 0x1F803938},
        {"sceKernelDelayThread", 0xCEADEB47}, {"sceIoClose", 0x810C4BC3},
        // The game's sound and movie imports, as its import table gives them.
        {"sceAudioOutputPanned", 0xE2D56B2D}, {"sceAudioOutputBlocking", 0x136CAF51},
        {"__sceSasSetPause", 0x787D04D5},     {"__sceSasGetEnvelopeHeight", 0x74AE582A},
        {"__sceSasCoreWithMix", 0x50A14DFC},  {"__sceSasSetADSR", 0x019B25EB},
        {"__sceSasGetAllEnvelopeHeights", 0x07F58C24}, {"__sceSasGetPauseFlag", 0x2C8E6AB3},
        {"__sceSasSetSL", 0x5F9529F6},        {"__sceSasSetADSRmode", 0x9EC3676A},
        {"__sceSasSetNoise", 0xB7660A23},     {"__sceSasGetGrain", 0xBD11B7C2},
        {"__sceSasSetGrain", 0xD1E0A01E},     {"__sceSasSetOutputmode", 0xE855BF76},
        {"sceMpegAvcDecodeStop", 0x740FCCD1},
    };
    NidRegistry registry;
    registry.add_all(game_import_nids());
    for (const auto& [name, nid] : known) {
        bool found = false;
        for (const NidSymbol& s : registry.all()) {
            if (s.name == name) {
                EXPECT_EQ(hex32(s.nid), hex32(nid)) << name;
                found = true;
            }
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST(NidTables, TablesOverlapConsistently) {
    EXPECT_EQ(builtin_nid_records().size(), 88u);
    EXPECT_EQ(game_import_nids().size(), 327u);
    std::map<std::string, std::string> a, b;
    for (const NidRecord& r : builtin_nid_records()) {
        EXPECT_TRUE(a.emplace(key(r.module, r.nid), r.name).second) << r.name;
    }
    for (const NidRecord& r : game_import_nids()) {
        EXPECT_TRUE(b.emplace(key(r.module, r.nid), r.name).second) << r.name;
    }
    std::size_t shared = 0;
    std::set<std::string> only_a;
    for (const auto& [k, name] : a) {
        if (const auto it = b.find(k); it != b.end()) {
            EXPECT_EQ(it->second, name);
            ++shared;
        } else {
            only_a.insert(name);
        }
    }
    EXPECT_EQ(shared, 68u);
    EXPECT_EQ(only_a.size(), 20u);
    for (const char* name : {"sceKernelUSec2SysClock", "sceKernelWaitEventFlagCB", "sceKernelPowerLock",
                             "sceKernelIcacheReadTag", "sceCtrlReadLatch"}) {
        EXPECT_EQ(only_a.count(name), 1u) << name;
    }
}

TEST(NidRegistry, BuiltInRecordsAndOrder) {
    NidRegistry registry;
    std::vector<NidSymbol> records = registry.all();
    ASSERT_EQ(records.size(), 88u);
    EXPECT_EQ(records.front().module, "IoFileMgrForUser");
    EXPECT_EQ(records.front().nid, 0x109F50BCu);  // the lowest NID of that module
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& p = records[i - 1];
        const auto& r = records[i];
        EXPECT_TRUE(p.module < r.module || (p.module == r.module && p.nid < r.nid)) << r.name;
    }

    registry.add_all(game_import_nids());
    records = registry.all();
    EXPECT_EQ(records.size(), 347u);
    EXPECT_EQ(records.front().module, "InterruptManager");
    EXPECT_EQ(records.back().module, "sceWlanDrv");

    EXPECT_EQ(registry.resolve("ThreadManForUser", 0x293B45B8), "sceKernelGetThreadId");
    EXPECT_EQ(registry.resolve("Kernel_Library", 0x293B45B8), "sceKernelGetThreadId");
    EXPECT_EQ(registry.resolve("ThreadManForUser", 0x12345678), std::nullopt);
    EXPECT_EQ(registry.resolve("threadmanforuser", 0x293B45B8), std::nullopt);

    registry.add("ThreadManForUser", 0x293B45B8, "renamed");
    EXPECT_EQ(registry.resolve("ThreadManForUser", 0x293B45B8), "renamed");
    EXPECT_EQ(registry.size(), 347u);
}

class NidCsvTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp.path();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path write(const std::string& text) {
        const auto path = dir / "nids.csv";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string error_loading(NidRegistry& registry, const std::string& text) {
        try {
            registry.load_csv(write(text));
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }

    vosk::testing::TempFolder temp;
    std::filesystem::path dir;
};

TEST_F(NidCsvTest, ReadsRecords) {
    NidRegistry registry;
    registry.load_csv(write("# comment\n\nM,109F50BC,a\nN,0x109f50bc,b,with,commas\nO,0X0109F50BC,c\n"
                            "P,0,zero"));
    EXPECT_EQ(registry.resolve("M", 0x109F50BC), "a");
    EXPECT_EQ(registry.resolve("N", 0x109F50BC), "b,with,commas");
    EXPECT_EQ(registry.resolve("O", 0x109F50BC), "c");
    EXPECT_EQ(registry.resolve("P", 0), "zero");
    EXPECT_EQ(registry.size(), 92u);
}

TEST_F(NidCsvTest, RejectsBadLinesWithTheirNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"M,0x,a\n", "Invalid NID at CSV line 1"},
        {"\nM, 1,a\n", "Invalid NID at CSV line 2"},
        {"# x\nM,123456789,a\n", "Invalid NID at CSV line 2"},
        {"M,,a\n", "Invalid NID at CSV line 1"},
        {"M,12g,a\n", "Invalid NID at CSV line 1"},
        {"M,1,\n", "Invalid NID CSV line 1"},
        {"M,1\n", "Invalid NID CSV line 1"},
        {"just text\n", "Invalid NID CSV line 1"},
        // A leading space makes it a record, not a comment.
        {"M,1,a\n #x\n", "Invalid NID CSV line 2"},
    };
    for (const auto& [text, message] : cases) {
        NidRegistry registry;
        EXPECT_EQ(error_loading(registry, text), message) << text;
    }
    // Records before the bad line stay.
    NidRegistry registry;
    EXPECT_EQ(error_loading(registry, "M,1,a\nM,2\nM,3,c\n"), "Invalid NID CSV line 2");
    EXPECT_EQ(registry.resolve("M", 1), "a");
    EXPECT_EQ(registry.resolve("M", 3), std::nullopt);
}

TEST_F(NidCsvTest, MissingFileNamesThePath) {
    NidRegistry registry;
    const auto path = dir / "absent.csv";
    try {
        registry.load_csv(path);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open NID CSV: " + path.string());
    }
}

}  // namespace
}  // namespace kestle
