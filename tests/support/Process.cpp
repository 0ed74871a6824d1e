/*
 * Runs programs as child processes and brings back what they printed and how they ended. start()
 * prepares the arguments and environment, forks, and has the child point its stdout and stderr at
 * two files in `dir`; wait() reaps the child and reads those files, so both calls need the same
 * `dir`. Between the two, waitForSize() lets a test act while the program is still writing.
 * capture() stands apart: it goes through a shell and a pipe and drops the exit status.
 */
#include "tests/support/Process.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

#include "tests/support/Files.h"
#include "tests/support/Reap.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

#ifdef CAROMBOX_PROGRAM_EMULATOR
namespace {

// Whether `program` is an ELF file for the machine this test was built for.
bool isCrossBuilt(const std::string& program) {
    Elf64_Ehdr header{};
    std::ifstream in(program, std::ios::binary);
    // A file that is missing or shorter than the header fails the read and counts as not
    // cross-built.
    return in.read(reinterpret_cast<char*>(&header), sizeof header) &&
           std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_machine == EM_AARCH64;
}

}  // namespace
#endif

std::string capture(const std::string& command) {
    std::string out;
    // A command that cannot be started gives an empty string, the same as one that prints nothing.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
            out.append(buf, n);
        }
        pclose(p);
    }
    return out;
}

pid_t start(std::vector<std::string> args, const fs::path& dir, rlim_t limitFileSize,
            const std::vector<std::string>& env) {
#ifdef CAROMBOX_PROGRAM_EMULATOR
    // A program of the cross build runs under the build's emulator (its
    // command and arguments separated by '|'), as the test binary itself
    // does: the machine's kernel cannot start it. The machine's own programs
    // start as they are.
    if (isCrossBuilt(args.at(0))) {
        std::vector<std::string> emulator;
        // "emu|-x|y" gives emu, -x and y: each pass takes the text before the next bar, and the
        // last pass, finding none, takes the rest.
        for (std::string_view rest = CAROMBOX_PROGRAM_EMULATOR; !rest.empty();) {
            const auto bar = rest.find('|');
            emulator.emplace_back(rest.substr(0, bar));
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
        args.insert(args.begin(), emulator.begin(), emulator.end());
    }
#endif
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        // These pointers lead into the strings of `args`, which must not change from here until
        // the fork.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The environment is built before the fork: the child only opens, caps
    // and executes.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        bool replaced = false;
        for (const std::string& v : env) {
            // The '=' is part of the comparison, so HOME=/tmp replaces HOME=/root but leaves
            // HOMEPAGE=x alone. Entries are taken to be NAME=value.
            replaced |= var.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        }
        if (!replaced) {
            vars.push_back(var);
        }
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    envp.reserve(vars.size() + 1);
    for (std::string& v : vars) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) {
            // _exit() skips the exit handlers and stdio buffers copied from the test process,
            // which would otherwise run or be written twice.
            _exit(127);
        }
        if (limitFileSize) {
            const rlimit limit{limitFileSize, limitFileSize};
            // Both the limit and the ignored signal below outlast execve(), so the program itself
            // runs under them.
            setrlimit(RLIMIT_FSIZE, &limit);
            // A write past the limit then fails with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve() fails, so a program that could not be started shows up as
        // status 127.
        _exit(127);
    }
    return pid;
}

Outcome wait(pid_t pid, const fs::path& dir, double seconds) {
    Outcome r;
    int status = 0;
    // A failed fork hands over -1, which waitpid() would take as any child at all; it is reported
    // as no child instead, and the status stays -1.
    const Reaped reaped = pid > 0 ? reapWithin(pid, status, seconds) : Reaped::NoChild;
    if (reaped == Reaped::Killed) {
        ADD_FAILURE() << "the program was still running after " << seconds << " s; killed";
    }
    if (reaped != Reaped::NoChild) {
        // A child ended by SIGKILL, signal 9, gives 137.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = slurp(dir / "stdout");
    r.err = slurp(dir / "stderr");
    return r;
}

Outcome run(std::vector<std::string> args, const fs::path& dir, rlim_t limitFileSize,
            const std::vector<std::string>& env) {
    return wait(start(std::move(args), dir, limitFileSize, env), dir);
}

bool waitForSize(const fs::path& file, std::uintmax_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto size = fs::file_size(file, ec);
        // A file that does not exist yet sets `ec` and is simply looked for again.
        if (!ec && size >= bytes) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace testing_support
