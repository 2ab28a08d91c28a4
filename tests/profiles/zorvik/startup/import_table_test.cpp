// Every function the game imports, in its main module's stub table and in
// the imports its overlays carry, has a handler from the modules the
// program installs; a call of an unbound one would stop the run (or, in the
// default mode, answer 0 through a logging stub and do nothing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/hle/fonts/font_module.h"
#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/memory_services.h"
#include "profiles/zorvik/hle/kernel/thread_manager.h"
#include "profiles/zorvik/hle/media/atrac_module.h"
#include "profiles/zorvik/hle/media/media_registration.h"
#include "profiles/zorvik/hle/media/mpeg_module.h"
#include "profiles/zorvik/hle/network/net_module.h"
#include "profiles/zorvik/hle/profile_installation.h"
#include "profiles/zorvik/hle/system_services.h"
#include "profiles/zorvik/hle/utility/utility_module.h"
#include "runtime/nid_tables.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/translated/import_stubs.h"
#include "tests/profiles/zorvik/install/temp_folder.h"

namespace zorvik::startup {
namespace {

using Import = std::pair<std::string, kestle::u32>;

// Imports the game carries with no known name and no known call; a call
// would meet the logging stub, which answers 0 and says so once.
const std::set<Import> never_called = {
    {"SysMemUserForUser", 0x342061E5},
    {"sceUmdUser", 0xE83742BA},
    {"sceNetAdhocDiscover", 0xA423A21B},
};

// Whole modules of infrastructure-mode (internet) play, which the program
// does not offer (its network play is ad hoc): their imports are left to the
// logging stub, which answers 0.
const std::set<std::string> modules_left_to_the_stub = {"sceNetApctl", "sceNetInet", "sceSsl", "sceHttp"};

std::string label(const Import& import) { return import.first + "::" + kestle::hex32(import.second); }

// The modules install_profile binds, as the program entry sets them up, in
// a runtime that knows the game's imports.
class GameImportTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Headless and silent: the bindings, not the devices, are under test.
        ::setenv("ZORVIK_NO_RENDER", "1", 1);
        ::setenv("ZORVIK_NO_AUDIO", "1", 1);
        runtime.nids().add_all(kestle::game_import_nids());
        kernel().install(runtime, 0x08A10000, 0x08A00000);
        install_utility_module();
        install_network_module();
        ProfileModules& modules = profile_modules();
        modules.register_media = register_media;
        modules.register_atrac = register_atrac;
        modules.register_mpeg = register_mpeg;
        modules.register_font = register_font;
        // After the game's records, which the registrar learns once.
        registrar.emplace(runtime);
        register_profile_modules(*registrar, ProfilePaths{"", folder.path()});
    }
    install::testing::TempFolder folder;
    kestle::Runtime runtime{0x2000000};
    std::optional<HleRegistrar> registrar;
};

// A handler whose name the NID tables lack would be dropped without a word
// and never answer a call.
TEST_F(GameImportTable, EveryHandlerTheProgramRegistersHasANidRecord) {
    EXPECT_EQ(registrar->dropped(), std::vector<std::string>{});
    EXPECT_GE(registrar->bound_count(), 250u);  // the modules did register
}

TEST_F(GameImportTable, EveryImportHasAHandler) {
    std::set<Import> imports;
    for (const kestle::ImportStub& stub : kestle::import_stubs()) imports.emplace(std::string(stub.module), stub.nid);
    const std::size_t stub_imports = imports.size();
    // The overlays' imports, which the tables name.
    for (const kestle::NidRecord& record : kestle::game_import_nids()) imports.emplace(record.module, record.nid);
    EXPECT_GE(stub_imports, 250u);
    EXPECT_GT(imports.size(), stub_imports);

    std::vector<std::string> unbound;
    std::vector<std::string> listed_but_bound;
    for (const Import& import : imports) {
        const bool bound = registrar->bound(import.first, import.second);
        const bool listed = never_called.count(import) != 0 || modules_left_to_the_stub.count(import.first) != 0;
        if (!bound && !listed) {
            const auto name = runtime.nids().resolve(import.first, import.second);
            unbound.push_back(label(import) + (name ? " " + *name : std::string()));
        }
        if (bound && listed) listed_but_bound.push_back(label(import));
    }
    EXPECT_EQ(unbound, std::vector<std::string>{});
    // The list holds only what is really left without a handler.
    EXPECT_EQ(listed_but_bound, std::vector<std::string>{});
    for (const Import& import : never_called) EXPECT_EQ(imports.count(import), 1u) << label(import);
}

}  // namespace
}  // namespace zorvik::startup
