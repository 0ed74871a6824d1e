// The real program on a copy of the resources with one interface file
// broken in a way that the file's syntax allows but the shell cannot run:
// the program must say "file: entry: reason" and exit 1 before it shows or
// writes anything, rather than crash, run out of memory or fail later when
// the settings open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::slurp;

struct Breakage {
    const char* name;
    const char* file;  // in Resources, without ".json"
    std::string from;  // found exactly once in the file
    std::string to;
    std::string entry;
    const char* says;
};

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

const Breakage kBreakages[] = {
    // The controller's view is drawn into with GL: a plain view would be cast
    // to the GL view.
    {"GlViewIsAPlainView", "MainWindow", R"({"id": "glView", "class": "EAGLView")",
     R"({"id": "glView", "class": "UIView")", "outlets[3] (controller.view)",
     R"(the target "glView" (class "UIView") is not of the outlet's type "EAGLView")"},
    // Launching uses the delegate's window and controller unchecked.
    {"DelegateWithoutWindow", "MainWindow",
     R"({"object": "delegate", "outlet": "window", "target": "window"},)", "",
     "objects[1] (delegate)", R"(outlet "window" is not connected)"},
    {"DelegateWithoutController", "MainWindow",
     R"({"object": "delegate", "outlet": "viewController", "target": "controller"},)", "",
     "objects[1] (delegate)", R"(outlet "viewController" is not connected)"},
    {"ApplicationWithoutDelegate", "MainWindow",
     R"({"object": "application", "outlet": "delegate", "target": "delegate"},)", "",
     "objects[0] (application)", R"(outlet "delegate" is not connected)"},
    // The GL view's frame becomes its renderbuffer and the buffer it is read
    // back into.
    {"HugeGlView", "MainWindow", R"("class": "EAGLView", "frame": [0, 0, 480, 320])",
     R"("class": "EAGLView", "frame": [0, 0, 100000, 100000])", "objects[4] (glView).frame",
     "should be a rectangle [x, y, width, height] of numbers from -2048 to 2048"},
    // The settings file is loaded only when the settings open.
    {"SettingsViewIsItsController", "FlipViewController",
     R"({"object": "owner", "outlet": "view", "target": "root"})",
     R"({"object": "owner", "outlet": "view", "target": "owner"})", "outlets[0] (owner.view)",
     R"(the target "owner" (class "FlipViewController") is not of the outlet's type "UIView")"},
    // The budget slider's value becomes an int32 collision budget.
    {"BudgetSliderTo1e8", "FlipViewController", R"("class": "UISlider", "frame": [40, 96)",
     R"("class": "UISlider", "maximumValue": 1e8, "frame": [40, 96)",
     "actions[0] (budget -> owner.setCollisionz:)",
     R"(the slider "budget" runs from 0 to 1e+08, beyond what "setCollisionz:" takes)"},
    {"SizeSliderFrom1e300", "FlipViewController", R"("class": "UISlider", "frame": [40, 176)",
     R"("class": "UISlider", "minimumValue": -1e300, "frame": [40, 176)",
     "objects[9] (size).minimumValue", "should be a number (finite, within the range of a float)"},
    {"DeeplyNestedProperty", "FlipViewController", R"("text": "Settings")",
     R"("text": )" + nested(5000), "objects[2].text" + std::string(), "nested more than 32"},
};

void PrintTo(const Breakage& b, std::ostream* os) {
    *os << b.name;
}

class BrokenInterfaceFile : public ::testing::TestWithParam<Breakage> {
  protected:
    // The program on `resources`, with stdout and stderr in files.
    testing_support::Outcome run(std::vector<std::string> args, const fs::path& resources) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        return testing_support::run(std::move(args), dir_, 0,
                                    {"CAROMBOX_RESOURCES=" + resources.string()});
    }

    const testing_support::ScratchFolder dir_{"carombox-interface-e2e"};
};

TEST_P(BrokenInterfaceFile, StopsTheProgramNamingFileAndEntry) {
    const Breakage& b = GetParam();
    const fs::path resources = dir_ / "Resources";
    fs::copy(CAROMBOX_RESOURCES, resources);
    const fs::path file = resources / (std::string(b.file) + ".json");
    std::string text = slurp(file);
    const auto at = text.find(b.from);
    ASSERT_NE(at, std::string::npos) << b.from;
    ASSERT_EQ(text.find(b.from, at + 1), std::string::npos) << b.from;
    text.replace(at, b.from.size(), b.to);
    std::ofstream(file, std::ios::binary) << text;

    const fs::path out = dir_ / "out";
    const testing_support::Outcome r =
        run({"--headless", "--frames", "5", "--out", out.string()}, resources);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string where = file.string() + ": " + b.entry;
    EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 1000u) << "the error quotes too much of the file";
    EXPECT_FALSE(fs::exists(out / "frame-000001.png"));
}

INSTANTIATE_TEST_SUITE_P(Shell, BrokenInterfaceFile, ::testing::ValuesIn(kBreakages),
                         [](const ::testing::TestParamInfo<Breakage>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
