/*
 * Reads whole files and manages a per-test scratch directory, which is emptied on construction and
 * removed on destruction unless it is kept.
 */
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string test = "outside-a-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        test = info->name();
    }
    for (char& c : test) {
        c = c == '/' ? '-' : c;
    }
    path_ = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + test);
    // Clears leftovers under the same name, possible when a process id is reused; a missing folder
    // is no error.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    if (!keep_) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

}  // namespace testing_support
