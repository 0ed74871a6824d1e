// The files a test reads back and the scratch folders it writes in.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

//! A file's bytes; empty if it cannot be read.
std::string slurp(const std::filesystem::path& p);

//! A fresh, empty folder for the running test, the temporary folder's
//! prefix-pid-test ('/' in a parameterised test's name becomes '-'), removed
//! with all it holds when this goes: a test never finds what an earlier one
//! left, and leaves nothing itself.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }
    std::string string() const { return path_.string(); }
    //! Leaves the folder in place, for a look at what a failed test wrote.
    void keep() { keep_ = true; }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

}  // namespace testing_support
