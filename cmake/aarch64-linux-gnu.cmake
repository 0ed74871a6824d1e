# Cross build for aarch64 (arm64) with Debian's cross compiler and a sysroot
# of Debian's arm64 libraries made by tools/arm64-sysroot.sh. Programs built
# here run on this machine under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# ccache's base folder would have the compiler print the sysroot's include
# folders relative to the scratch build, which CMake misreads; then they are
# not known as the compiler's own and come first on the command line, ahead
# of the C++ library's headers.
unset(ENV{CCACHE_BASEDIR})

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT CAROMBOX_ARM64_SYSROOT)
  get_filename_component(CAROMBOX_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot"
                         ABSOLUTE)
endif()
set(CAROMBOX_ARM64_SYSROOT "${CAROMBOX_ARM64_SYSROOT}" CACHE PATH "The arm64 sysroot")
if(NOT EXISTS "${CAROMBOX_ARM64_SYSROOT}/.packages")
  message(FATAL_ERROR "No arm64 sysroot in ${CAROMBOX_ARM64_SYSROOT}: run tools/arm64-sysroot.sh")
endif()
set(CMAKE_SYSROOT "${CAROMBOX_ARM64_SYSROOT}")

# The sysroot is not merged-/usr: libraries live in lib/ and usr/lib/, and the
# linker must follow the shared libraries' own dependencies in both.
set(_arm64_libs "-Wl,-rpath-link,${CMAKE_SYSROOT}/lib/aarch64-linux-gnu"
                "-Wl,-rpath-link,${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu")
string(JOIN " " _arm64_libs ${_arm64_libs})
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_arm64_libs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_arm64_libs}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs and gtest_discover_tests run under qemu-user with the sysroot
# as their root: the dynamic loader, the libraries, Mesa's EGL vendor file
# and drivers are all found there. CAROMBOX_EMULATED tells a test it runs
# emulated. (Nothing else is set in the environment: a program of the machine
# that a test starts, such as the x86-64 player, inherits it.)
find_program(CAROMBOX_QEMU qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CAROMBOX_QEMU};-L;${CMAKE_SYSROOT};-E;CAROMBOX_EMULATED=qemu-aarch64")
