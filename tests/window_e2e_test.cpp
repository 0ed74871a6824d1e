// The real program in a window on a virtual X display, driven by xdotool's
// mouse: two right-clicks aim, a left click launches; the window's pixels
// (read with xwd) and the sound that SDL's disk driver captures show what a
// user would see and hear. Every wait is on a condition, with a deadline.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ProgramWindow.h"
#include "tests/support/Sound.h"

namespace {

namespace fs = std::filesystem;
using testing_support::capture;

bool waitFor(const std::function<bool()>& condition, double seconds = 60.0) {
    return testing_support::waitFor(condition, seconds);
}

// A window's picture from xwd: 32-bit pixels, blue-green-red-pad in memory.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    std::size_t offset = 0, stride = 0;

    explicit Shot(const std::string& id) {
        bytes.clear();
        const std::string data = capture("xwd -silent -id " + id);
        if (data.size() < 100) {
            return;
        }
        auto word = [&](int i) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + 4 * i;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        };
        const uint32_t headerSize = word(0), colours = word(19);
        width = int(word(4));
        height = int(word(5));
        stride = word(12);
        offset = headerSize + 12 * colours;
        bytes.assign(data.begin(), data.end());
    }
    // Red, green, blue at a window pixel; black outside the picture, or when
    // xwd gave none.
    void rgb(int x, int y, int& r, int& g, int& b) const {
        const std::size_t at = offset + std::size_t(y) * stride + std::size_t(x) * 4;
        if (x < 0 || y < 0 || x >= width || y >= height || at + 3 > bytes.size()) {
            r = g = b = 0;
            return;
        }
        const uint8_t* p = &bytes[at];
        b = p[0];
        g = p[1];
        r = p[2];
    }
    // A sprite's colour (not the black field, not the green aim line) within
    // `reach` window pixels of (x, y).
    bool spriteNear(int x, int y, int reach) const {
        for (int dy = -reach; dy <= reach; dy += 2) {
            for (int dx = -reach; dx <= reach; dx += 2) {
                int r, g, b;
                rgb(x + dx, y + dy, r, g, b);
                if (r + b > 80) {
                    return true;
                }
            }
        }
        return false;
    }
};

class WindowEndToEnd : public testing_support::ProgramWindow {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepare("carombox-window"));
        launch({CAROMBOX_BINARY, "--seed", "4"});
    }

    int px(double v) const { return int(v * scale_); }
    bool soundAfter(std::uintmax_t from) const {
        const std::vector<float> after = testing_support::rawSound(raw_, from);
        return std::any_of(after.begin(), after.end(),
                           [](float s) { return s > 0.01f || s < -0.01f; });
    }
    bool silentBefore(std::uintmax_t end) const {
        const std::vector<float> all = testing_support::rawSound(raw_);
        const std::size_t n = std::min(all.size(), std::size_t(end / sizeof(float)));
        return std::all_of(all.begin(), all.begin() + long(n), [](float s) { return s == 0.0f; });
    }
};

TEST_F(WindowEndToEnd, ClicksAimLaunchAndPluckAndTheSettingsFlipBackAndForth) {
    // The program takes clicks once it shows its first picture.
    auto infoShown = [&] {
        int r, g, b;
        Shot shot(id_);
        for (int dx = -px(12); dx <= px(12); ++dx) {
            shot.rgb(px(458) + dx, px(298), r, g, b);
            if (r > 120 && g > 120 && b > 120) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitFor(infoShown));
    mouse(150, 160, "click 3");
    mouse(330, 160, "click 3");
    ASSERT_TRUE(waitFor([&] { return Shot(id_).spriteNear(px(330), px(160), 4); }));
    ASSERT_TRUE(waitFor([&] { return soundBytes() > 0; }));

    const std::uintmax_t beforeClick = soundBytes();
    mouse(240, 290, "click 1");
    // It flies from the click toward the midpoint of the two aiming fingers.
    EXPECT_TRUE(waitFor([&] { return Shot(id_).spriteNear(px(240), px(200), 6); }));
    EXPECT_TRUE(waitFor([&] { return Shot(id_).spriteNear(px(240), px(160), 4); }));
    EXPECT_TRUE(waitFor([&] { return soundAfter(beforeClick); }));
    EXPECT_TRUE(silentBefore(beforeClick));

    // Nothing but the field reaches 50 points left of the resting building.
    EXPECT_FALSE(Shot(id_).spriteNear(px(190), px(110), 2));

    // The info button flips to the settings; a drag takes the size slider to
    // its end; Done flips back, and the buildings are larger from then on.
    auto settingsShown = [&] {
        int r, g, b;
        Shot(id_).rgb(px(20), px(300), r, g, b);
        return r > 20 && b > 30;
    };
    mouse(458, 298, "click 1");
    ASSERT_TRUE(waitFor(settingsShown));
    // The settings show before the flip ends, and a touch that begins while
    // it turns is ignored. A loaded machine can stall the program on one of
    // the flip's last frames, which look like the open page, and clicks sent
    // meanwhile then reach it before the flip ends. The one sure sign that
    // touches are taken is a touch taken: press the size slider's thumb (at
    // 127, 191) until it is drawn held, letting go of a press that was not
    // taken and pressing again. Done is clicked only once the drag shows.
    auto thumbAt = [&](double x, int from, int to) {
        int r, g, b;
        Shot(id_).rgb(px(x), px(191), r, g, b);
        return r >= from && r <= to && g >= from && g <= to && b >= from && b <= to;
    };
    auto thumbHeld = [&] { return thumbAt(127, 170, 215); };
    ASSERT_TRUE(waitFor([&] {
        mouse(127, 191, "mousedown 1");
        if (waitFor(thumbHeld, 1.0)) {
            return true;
        }
        mouse(127, 191, "mouseup 1");
        return false;
    }));
    mouse(300, 191, "");
    mouse(445, 191, "mouseup 1");
    ASSERT_TRUE(waitFor([&] { return thumbAt(429, 230, 255); }));  // let go at its end
    mouse(432, 31, "click 1");
    ASSERT_TRUE(waitFor([&] { return !settingsShown(); }));
    EXPECT_TRUE(waitFor([&] { return Shot(id_).spriteNear(px(190), px(110), 2); }));

    // Escape quits once the page has flipped away; pressed while it still
    // turns it is dropped, and the field can show before the turn ends, so
    // press it again until the program is gone.
    int status = 0;
    ASSERT_TRUE(waitFor([&] {
        capture("xdotool key --window " + id_ + " Escape");
        return waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 1.0);
    }));
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(WindowWithoutSound, StopsNamingTheStepAndHowToRunSilently) {
    testing_support::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    const std::string err =
        capture("SDL_AUDIODRIVER=nosuchdriver " CAROMBOX_BINARY " 2>&1 >/dev/null; echo status $?");
    EXPECT_NE(err.find("MoAudio::init"), std::string::npos) << err;
    EXPECT_NE(err.find("SDL_AUDIODRIVER=dummy"), std::string::npos) << err;
    EXPECT_NE(err.find("status 1"), std::string::npos) << err;
}

}  // namespace
