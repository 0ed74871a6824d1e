// An output file of the player, made under a temporary name beside the path
// it is meant for, so that a run changes nothing at any of its output paths
// until every output has opened: only then does each take its name, by a
// rename, which replaces an earlier recording there whole. A run that fails
// to open any output leaves every earlier file as it was.
//
// Why temporaries rather than opening everything before truncating anything:
// opening an output also writes (a WAV or MP4 header), and that write can fail
// too, on a full disk; with temporaries a failure at any point of opening
// touches only files of this run. The writers keep their file open across
// the rename, so a run killed later still leaves everything written so far at
// the final path.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class StagedOutput {
  public:
    //! An output meant for `target`; nothing is made yet.
    explicit StagedOutput(std::filesystem::path target);
    //! Removes the temporary file if it never took its name.
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    //! Makes the empty temporary file in the folder of the target (of the
    //! file it names, if it is a symbolic link to one). A target that exists
    //! but is not a regular file, such as a device or a pipe, holds no
    //! recording to keep: it is written directly, and nothing is made. False,
    //! with error(), when the target is a folder or the temporary file cannot
    //! be made there (no such folder, no permission, a read-only disk).
    bool prepare();
    //! Where the writer opens the file: the temporary file, or the target
    //! itself when it is written directly.
    const std::filesystem::path& writePath() const { return writePath_; }
    //! Where the file ends up (a symbolic link followed).
    const std::filesystem::path& finalPath() const { return finalPath_; }
    //! Gives the temporary file its final name, replacing what was there.
    //! False, with error(), when the rename fails.
    bool place();
    const std::string& error() const { return error_; }

  private:
    std::filesystem::path target_;
    std::filesystem::path finalPath_;
    std::filesystem::path writePath_;
    std::string error_;
    bool made_ = false;
    bool placed_ = false;
};

}  // namespace platform
