// What runs the application: a window and sound card, or the headless
// player. The backends' launcher, registered from the layer above, picks one
// from the arguments and the machine for UIApplicationMain.
#pragma once

#include <memory>

class UIApplication;

namespace platform {

class AppBackend {
  public:
    virtual ~AppBackend() = default;
    //! Runs the main run loop until the application ends, delivering input
    //! and display refreshes. Returns the exit status.
    virtual int run(UIApplication& app) = 0;
    //! After the application's objects are gone: finish output, say where
    //! it went. Returns the exit status.
    virtual int finish(int status) { return status; }
    virtual void setIdleTimerDisabled(bool) {}
};

struct Launch {
    std::unique_ptr<AppBackend> backend;
    int status = 0;  // the exit status when there is no backend (help, usage)
};

//! Parses the arguments and makes the backend; prints help or a usage
//! message itself.
using Launcher = Launch (*)(int argc, char** argv);
//! The backends register their launcher here, so this layer never names one;
//! UIApplicationMain calls it.
void setLauncher(Launcher launcher);

//! Keeps freed memory in the process: Mesa's software rasteriser frees and
//! takes again large blocks at every draw, and glibc would hand them back to
//! the system each time and fault them in anew, several times slower.
void keepFreedMemory();

//! One display refresh, as both backends run it: display links of the
//! current run-loop mode, the running transition, layout.
void displayRefresh(double timestamp);

}  // namespace platform
