#include "tests/support/UserFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace testing_support {

namespace fs = std::filesystem;

UserFolders::UserFolders(const fs::path& root) {
#ifdef CAROMBOX_TEST_CACHE
    const fs::path cache = CAROMBOX_TEST_CACHE;
#else
    const fs::path cache = root / "cache";
#endif
    const std::pair<const char*, fs::path> folders[] = {{"HOME", root / "home"},
                                                        {"XDG_DATA_HOME", root / "data"},
                                                        {"XDG_CONFIG_HOME", root / "config"},
                                                        {"XDG_CACHE_HOME", cache},
                                                        {"XDG_VIDEOS_DIR", root / "videos"}};
    fs::create_directories(root / "home");
    for (const auto& [variable, folder] : folders) {
        const char* was = std::getenv(variable);
        saved_.emplace_back(variable, was ? std::optional<std::string>(was) : std::nullopt);
        setenv(variable, folder.c_str(), 1);
    }
}

UserFolders::~UserFolders() {
    for (const auto& [variable, was] : saved_) {
        if (was) {
            setenv(variable.c_str(), was->c_str(), 1);
        } else {
            unsetenv(variable.c_str());
        }
    }
}

namespace {

// The whole test binary's stand-ins, made before its first test and removed
// after its last. Listing the tests (--gtest_list_tests) makes none.
class ScratchUser : public ::testing::Environment {
  public:
    void SetUp() override {
        // A death test's child runs in its parent's folders: it dies without
        // a TearDown that would remove folders of its own.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            return;
        }
        root_ = fs::temp_directory_path() / ("carombox-user-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        folders_ = std::make_unique<UserFolders>(root_);
    }
    void TearDown() override {
        folders_.reset();
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }

  private:
    fs::path root_;
    std::unique_ptr<UserFolders> folders_;
};

[[maybe_unused]] ::testing::Environment* const scratchUser =
    ::testing::AddGlobalTestEnvironment(new ScratchUser);

}  // namespace

}  // namespace testing_support
