/*
 * Runs one application from launch to termination and relays life-cycle events to its delegate.
 * The entry function obtains a backend from the registered launcher, opens a session around it,
 * launches from the main interface file and hands control to the backend's loop. The session fills
 * the global application and backend pointers and clears them when destroyed, so only one may
 * exist at a time. The launcher must be set before the entry function runs.
 */
#include "platform/ui/UIApplication.h"

#include <malloc.h>

#include <cstdio>
#include <limits>

#include "platform/ui/AppBackend.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSBundle.h"
#include "platform/ui/NSRunLoop.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace {

UIApplication* g_application = nullptr;
platform::AppBackend* g_backend = nullptr;
platform::Launcher g_launcher = nullptr;

// Sends `call` to every controller whose view is in the window, and to the
// controllers they present.
template <typename F>
void eachController(F&& call) {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        return;
    }
    // Gathered with references first, so a call may remove views or release controllers without
    // disturbing the loop or destroying one still to be called.
    std::vector<Ref<UIViewController>> controllers;
    for (const Ref<UIView>& v : window->subviews()) {
        if (UIViewController* c = v->viewController()) {
            controllers.emplace_back(c);
            if (UIViewController* p = c->parentViewController()) {
                controllers.emplace_back(p);
            }
        }
    }
    for (const Ref<UIViewController>& c : controllers) {
        call(c.get());
    }
}

}  // namespace

namespace platform {

void setLauncher(Launcher launcher) {
    g_launcher = launcher;
}

void keepFreedMemory() {
    // Up to 256 MiB of free memory may stay at the top of the heap before malloc returns it to the
    // system.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void displayRefresh(double timestamp) {
    // Links fire before layout, so changes they make to views are laid out in this same refresh.
    NSRunLoop::mainRunLoop()->displayRefresh(timestamp);
    if (UIWindow* window = UIWindow::keyWindow()) {
        window->advanceTransition(timestamp);
        window->layoutIfNeeded();
    }
}

}  // namespace platform

UIApplication* UIApplication::sharedApplication() {
    return g_application;
}

void UIApplication::setIdleTimerDisabled(bool disabled) {
    idleTimerDisabled_ = disabled;
    if (g_backend) {
        g_backend->setIdleTimerDisabled(disabled);
    }
}

void UIApplication::becomeActive() {
    // Set before the delegate is told, so isActive() already answers true inside its callback.
    active_ = true;
    if (UIApplicationDelegate* d = delegate()) {
        d->applicationDidBecomeActive(this);
    }
}

void UIApplication::resignActive() {
    active_ = false;
    if (UIApplicationDelegate* d = delegate()) {
        d->applicationWillResignActive(this);
    }
}

void UIApplication::enterBackground() {
    if (UIApplicationDelegate* d = delegate()) {
        d->applicationDidEnterBackground(this);
    }
}

void UIApplication::enterForeground() {
    if (UIApplicationDelegate* d = delegate()) {
        d->applicationWillEnterForeground(this);
    }
}

void UIApplication::terminate() {
    if (UIApplicationDelegate* d = delegate()) {
        d->applicationWillTerminate(this);
    }
}

void UIApplication::receiveMemoryWarning() {
    eachController([](UIViewController* c) { c->didReceiveMemoryWarning(); });
}

namespace platform {

// Adopting keeps the count at the one creation reference. The backend is not owned and must
// outlive the session.
ApplicationSession::ApplicationSession(AppBackend* backend)
    : app_(Ref<UIApplication>::adopt(new UIApplication())) {
    g_application = app_.get();
    g_backend = backend;
}

ApplicationSession::~ApplicationSession() {
    // The delegate's last callback runs here, while the global pointers are still set.
    end();
    nib_.reset();
    app_ = nullptr;
    g_application = nullptr;
    g_backend = nullptr;
}

void ApplicationSession::launch(const std::string& mainFile) {
    // A broken file stops the launch here, before the main file's objects are connected or
    // awakened, rather than when it is first loaded.
    platform::validateInterfaceFiles();
    nib_ = std::make_unique<Nib>(loadInterfaceFile(mainFile, app_.get()));
    if (!app_->delegate()) {
        throw InterfaceError(resourcePath(mainFile, "json").string(), "application",
                             "no application delegate is connected");
    }
    // Set only once a delegate is known to exist: a launch that fails earlier sends no terminate,
    // while one that throws later still does, from end().
    running_ = true;
    app_->delegate()->applicationDidFinishLaunchingWithOptions(app_.get(), nullptr);
    eachController([](UIViewController* c) {
        c->viewWillAppear(false);
        c->viewDidAppear(false);
    });
    app_->becomeActive();
}

void ApplicationSession::end() {
    // A presentation still showing is put away first, so the presented
    // controller and its presenter do not keep each other alive.
    if (UIWindow* window = UIWindow::keyWindow()) {
        window->advanceTransition(std::numeric_limits<double>::infinity());
    }
    eachController([](UIViewController* c) {
        if (c->modalViewController()) {
            c->dismissModalViewControllerAnimated(false);
        }
    });
    if (running_) {
        // Cleared first, so the destructor's own end() does not terminate the application a second
        // time.
        running_ = false;
        app_->terminate();
    }
    // The objects of the main file go, each releasing what it holds.
    if (nib_) {
        nib_->objects.clear();
        nib_.reset();
    }
}

}  // namespace platform

int UIApplicationMain(int argc, char** argv, const char*, const char*) {
    platform::keepFreedMemory();
    if (!g_launcher) {
        std::fprintf(stderr, "%s: no backend is linked into this program\n", argv[0]);
        return 1;
    }
    platform::Launch launch = g_launcher(argc, argv);
    if (!launch.backend) {
        return launch.status;
    }
    int status = 0;
    {
        // The inner scope destroys the session, and with it the main file's objects, before the
        // backend is told to finish.
        platform::ApplicationSession session(launch.backend.get());
        try {
            session.launch();
        } catch (const platform::InterfaceError& e) {
            std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
            return 1;
        }
        status = launch.backend->run(session.application());
    }
    return launch.backend->finish(status);
}
