// libFuzzer target: the interface-file loader. Each input is checked as the
// program checks its files at start-up, and what passes is loaded against an
// owner, so that "what passes the check runs" is tested rather than assumed:
// - the check and the load either succeed or throw InterfaceError;
// - a load refuses a checked file only for its owner (the one thing a check
//   cannot see);
// - every message is short, valid UTF-8 and free of control bytes.
// The classes are the platform's own and a few here with the kinds of
// outlets and actions the shell registers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace {

//! The file's owner: a controller with typed outlets and actions, one of
//! them bounded.
class FuzzController : public UIViewController {
  public:
    void setLabel(UILabel* label) { label_.set(label); }
    void setSlider(UISlider* slider) { slider_.set(slider); }
    void changed(NSObject*) {}
    void tapped(NSObject*) {}

  private:
    Ref<UILabel> label_;
    Ref<UISlider> slider_;
};

//! A made object that needs its outlets, as the application delegate does.
class FuzzDelegate : public NSObject {
  public:
    virtual void initWithCoder(platform::Coder&) {}
    void setWindow(UIWindow* window) { window_.set(window); }
    void setController(FuzzController* controller) { controller_.set(controller); }

  private:
    Ref<UIWindow> window_;
    Ref<FuzzController> controller_;
};

bool registerClasses() {
    platform::ClassInfo controller =
        platform::classInfo<FuzzController>("FuzzController", "UIViewController");
    controller.outlets["label"] = platform::outlet(&FuzzController::setLabel);
    controller.outlets["slider"] = platform::outlet(&FuzzController::setSlider);
    controller.outlets["view"] = platform::outletOf<UIWindow>(&UIViewController::setView);
    controller.actions["changed:"] = platform::action(&FuzzController::changed, {-1e6, 1e6});
    controller.actions["tapped:"] = platform::action(&FuzzController::tapped);
    platform::registerClass(std::move(controller));

    platform::ClassInfo delegate = platform::classInfo<FuzzDelegate>("FuzzDelegate", "");
    delegate.outlets["window"] = platform::outlet(&FuzzDelegate::setWindow);
    delegate.outlets["controller"] = platform::outlet(&FuzzDelegate::setController);
    delegate.requiredOutlets = {"window", "controller"};
    platform::registerClass(std::move(delegate));
    return true;
}

[[noreturn]] void finding(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, message.c_str());
    std::abort();
}

void checkMessage(const std::string& message) {
    if (message.size() > 1000) {
        finding("message too long", message.substr(0, 200));
    }
    for (std::size_t i = 0; i < message.size();) {
        const auto c = static_cast<unsigned char>(message[i]);
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xe  ? 3
                              : (c >> 3) == 0x1e ? 4
                                                 : 0;
        if (n == 0 || i + n > message.size() || c < 0x20 || c == 0x7f) {
            finding("unsafe byte in message", message);
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(message[i + k]) & 0xc0) != 0x80) {
                finding("broken UTF-8 in message", message);
            }
        }
        i += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool registered = registerClasses();
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        platform::validateInterfaceText("fuzz.json", text);
    } catch (const platform::InterfaceError& e) {
        checkMessage(e.what());
        return 0;
    }
    Ref<FuzzController> owner = make<FuzzController>();
    try {
        platform::Nib nib = platform::loadInterfaceText("fuzz.json", text, owner.get());
        // What the window does next with a presented view.
        if (UIView* view = owner->view()) {
            view->layoutIfNeeded();
        }
        (void)nib;
    } catch (const platform::InterfaceError& e) {
        checkMessage(e.what());
        const std::string what = e.what();
        if (what.find("the owner given is not of the placeholder's class") == std::string::npos) {
            finding("a checked file failed to load", what);
        }
    }
    return 0;
}
