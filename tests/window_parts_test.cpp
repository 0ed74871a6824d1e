// The window's parts that need no display: the mouse, touchscreen and keys
// turned into fingers and commands (the fingers a plain key window takes,
// as the session log sees them), and the overlay's own state (the hint
// until the toy's first launch, a notice's time on screen).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/backend/screen/ScreenOverlay.h"
#include "platform/backend/sdl/SdlInput.h"
#include "platform/ui/Painter.h"
#include "platform/ui/UIWindow.h"

namespace {

using platform::SdlInput;
using Command = SdlInput::Command;

// Every finger the key window takes, as "B1000@100,100" (phase, id, point).
class Taken : public UIWindow::Observer {
  public:
    Taken() { UIWindow::setObserver(this); }
    ~Taken() { UIWindow::setObserver(nullptr); }
    void touchesTaken(UITouchPhase phase, std::span<const UIWindow::Finger> fingers) override {
        for (const UIWindow::Finger& f : fingers) {
            log += (log.empty() ? "" : " ") + std::string(1, "BMSEC"[phase]) +
                   std::to_string(f.id) + "@" + std::to_string(int(f.screen.x)) + "," +
                   std::to_string(int(f.screen.y));
        }
    }
    void buttonPressed(UIView&) override {}
    std::string log;
};

struct KeyCase {
    const char* name;
    SDL_Keycode key;
    Uint16 mod;
    bool repeat;
    Command command;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WindowKeys, BecomeTheirCommand) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.keysym.sym = GetParam().key;
    e.keysym.mod = GetParam().mod;
    e.repeat = GetParam().repeat;
    EXPECT_EQ(SdlInput::command(e), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowKeys,
    ::testing::Values(
        KeyCase{"Up", SDLK_UP, 0, false, Command::VolumeUp},
        KeyCase{"UpHeldRepeats", SDLK_UP, 0, true, Command::VolumeUp},
        KeyCase{"VolumeKeyHeldRepeats", SDLK_VOLUMEDOWN, 0, true, Command::VolumeDown},
        KeyCase{"Down", SDLK_DOWN, 0, false, Command::VolumeDown},
        KeyCase{"F11", SDLK_F11, 0, false, Command::FullScreen},
        KeyCase{"AltEnter", SDLK_RETURN, KMOD_LALT, false, Command::FullScreen},
        KeyCase{"AltKeypadEnter", SDLK_KP_ENTER, KMOD_RALT, false, Command::FullScreen},
        KeyCase{"EnterAlone", SDLK_RETURN, 0, false, Command::None},
        KeyCase{"F11Held", SDLK_F11, 0, true, Command::None},
        KeyCase{"R", SDLK_r, 0, false, Command::Record},
        KeyCase{"RHeldDoesNotStopTheRecording", SDLK_r, 0, true, Command::None},
        KeyCase{"M", SDLK_m, 0, false, Command::Mute},
        KeyCase{"MuteKey", SDLK_AUDIOMUTE, 0, false, Command::Mute},
        KeyCase{"P", SDLK_p, 0, false, Command::Pause},
        KeyCase{"Space", SDLK_SPACE, 0, false, Command::Pause},
        KeyCase{"SpaceHeld", SDLK_SPACE, 0, true, Command::None},
        KeyCase{"S", SDLK_s, 0, false, Command::Settings},
        KeyCase{"Escape", SDLK_ESCAPE, 0, false, Command::Back},
        KeyCase{"OtherKey", SDLK_q, 0, false, Command::None}),
    [](const auto& info) { return std::string(info.param.name); });

// The window twice the screen's size, the mouse in window units: a point of
// the screen is two units.
struct Mouse {
    Uint32 type;
    Uint8 button;
    int x, y;  // screen points
    bool fromTouch = false;
};
struct FingerCase {
    const char* name;
    std::vector<Mouse> events;
    const char* taken;
};
void PrintTo(const FingerCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr Uint32 kDown = SDL_MOUSEBUTTONDOWN, kUp = SDL_MOUSEBUTTONUP, kMove = SDL_MOUSEMOTION;
constexpr Uint8 kLeft = SDL_BUTTON_LEFT, kRight = SDL_BUTTON_RIGHT;

class WindowFingers : public ::testing::Test {
  protected:
    void SetUp() override {
        window_->setMultipleTouchEnabled(true);
        window_->makeKeyAndVisible();
        map_.scale = 2.0f;
        map_.windowWidth = 960.0f;
        map_.windowHeight = 640.0f;
    }
    void mouse(const Mouse& m) {
        SDL_Event e{};
        e.type = m.type;
        if (m.type == kMove) {
            e.motion.which = m.fromTouch ? SDL_TOUCH_MOUSEID : 0;
            e.motion.x = 2 * m.x;
            e.motion.y = 2 * m.y;
        } else {
            e.button.which = m.fromTouch ? SDL_TOUCH_MOUSEID : 0;
            e.button.button = m.button;
            e.button.x = 2 * m.x;
            e.button.y = 2 * m.y;
        }
        input_.mouse(e, map_);
    }

    Taken taken_;
    Ref<UIWindow> window_ = make<UIWindow>();
    platform::ScreenMap map_;
    SdlInput input_;
};

class WindowMouse : public WindowFingers, public ::testing::WithParamInterface<FingerCase> {};

TEST_P(WindowMouse, GivesFingers) {
    for (const Mouse& m : GetParam().events) {
        mouse(m);
    }
    EXPECT_EQ(taken_.log, GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowMouse,
    ::testing::Values(
        FingerCase{
            "LeftButtonIsOneFingerWhileHeld",
            {{kDown, kLeft, 10, 10}, {kMove, 0, 20, 20}, {kUp, kLeft, 30, 30}, {kMove, 0, 40, 40}},
            "B1@10,10 M1@20,20 E1@30,30"},
        FingerCase{"RightClickPinsAFingerThatStaysDown",
                   {{kDown, kRight, 100, 100}, {kUp, kRight, 100, 100}, {kMove, 0, 200, 200}},
                   "B1000@100,100"},
        FingerCase{"RightClickOnAPinLiftsIt",
                   {{kDown, kRight, 100, 100},
                    {kUp, kRight, 100, 100},
                    {kDown, kRight, 110, 105},
                    {kUp, kRight, 110, 105}},
                   "B1000@100,100 E1000@100,100"},
        FingerCase{"RightClickBeyondReachPinsAnother",
                   {{kDown, kRight, 100, 100},
                    {kUp, kRight, 100, 100},
                    {kDown, kRight, 120, 100},
                    {kUp, kRight, 120, 100}},
                   "B1000@100,100 B1001@120,100"},
        FingerCase{"RightDragMovesAPinAndKeepsItDown",
                   {{kDown, kRight, 100, 100},
                    {kUp, kRight, 100, 100},
                    {kDown, kRight, 100, 100},
                    {kMove, 0, 150, 120},
                    {kUp, kRight, 150, 120}},
                   "B1000@100,100 M1000@150,120"},
        FingerCase{"ATremorWithinTheSlopStaysAClick",
                   {{kDown, kRight, 100, 100},
                    {kUp, kRight, 100, 100},
                    {kDown, kRight, 100, 100},
                    {kMove, 0, 102, 101},
                    {kUp, kRight, 102, 101}},
                   "B1000@100,100 E1000@100,100"},
        FingerCase{"MouseEventsMadeFromTouchesAreIgnored",
                   {{kDown, kLeft, 10, 10, true},
                    {kMove, 0, 20, 20, true},
                    {kUp, kLeft, 20, 20, true},
                    {kDown, kRight, 50, 50, true}},
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Lifted by a pause or a lost focus, every finger is cancelled; the pins go
// down again as new fingers where they were, and the released left button
// ends nothing that is no longer down.
TEST_F(WindowFingers, PinsComeBackWhereTheyWereAfterALift) {
    mouse({kDown, kRight, 100, 100});
    mouse({kUp, kRight, 100, 100});
    mouse({kDown, kLeft, 10, 10});
    input_.liftFingers();
    mouse({kUp, kLeft, 10, 10});
    input_.putPinsDown();
    input_.putPinsDown();  // once only
    EXPECT_EQ(taken_.log, "B1000@100,100 B1@10,10 C1000@100,100 C1@10,10 B1001@100,100");
    ASSERT_EQ(input_.pins().size(), 1u);
    EXPECT_EQ(input_.pins()[0].id, 1001);
    EXPECT_TRUE(input_.pins()[0].down);
}

TEST_F(WindowFingers, TouchscreenFingersKeepTheirOwnIds) {
    const auto finger = [&](Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 480.0f;
        e.tfinger.y = y / 320.0f;
        input_.touch(e, map_);
    };
    finger(SDL_FINGERDOWN, 3, 240, 160);
    finger(SDL_FINGERMOTION, 3, 120, 80);
    finger(SDL_FINGERUP, 3, 120, 80);
    EXPECT_EQ(taken_.log, "B1000003@240,160 M1000003@120,80 E1000003@120,80");
}

// What the overlay drew, as the texts it wrote.
class Texts : public platform::Painter {
  public:
    void fillRect(CGRect, UIColor) override {}
    void fillRoundedRect(CGRect, float, UIColor) override {}
    void fillCircle(CGPoint, float, UIColor) override {}
    void strokeCircle(CGPoint, float, float, UIColor) override { ++rings; }
    void drawText(std::string_view text, CGRect, float, UIColor, platform::TextAlignment) override {
        all += (all.empty() ? "" : "|") + std::string(text);
    }
    void drawLayer(CALayer&, CGRect) override {}
    std::string all;
    int rings = 0;
};

std::string drawn(platform::ScreenOverlay& overlay, const platform::ScreenOverlay::Frame& frame) {
    overlay.show(frame);
    Texts texts;
    overlay.draw(texts);
    return texts.all;
}

platform::ToyEvent event(platform::ToyEvent::Kind kind) {
    platform::ToyEvent e;
    e.kind = kind;
    return e;
}

// The hint says how to play until the toy tells of its first launch, in the
// words of the mouse until a touchscreen finger is seen; neither a collision
// nor a retirement ends it, and it never shows over a page.
TEST(ScreenOverlay, TheHintLeavesAtTheToysFirstLaunch) {
    platform::ScreenOverlay overlay;
    const platform::ScreenOverlay::Frame field{.field = true};
    EXPECT_TRUE(overlay.hintShown(true));
    EXPECT_FALSE(overlay.hintShown(false));
    EXPECT_EQ(drawn(overlay, field).rfind("Right-click two spots to aim,", 0), 0u);
    overlay.sawTouch();
    EXPECT_EQ(drawn(overlay, field).rfind("Hold two fingers down to aim,", 0), 0u);
    EXPECT_EQ(drawn(overlay, {.field = false}), "");

    platform::toyEvents::emit(event(platform::ToyEvent::Kind::Collide));
    platform::toyEvents::emit(event(platform::ToyEvent::Kind::Retire));
    EXPECT_TRUE(overlay.hintShown(true));
    platform::toyEvents::emit(event(platform::ToyEvent::Kind::Launch));
    EXPECT_FALSE(overlay.hintShown(true));
    EXPECT_EQ(drawn(overlay, field), "");
}

// A notice shows for a moment; the turn after it has gone still counts as a
// change, so that an idle window draws it away instead of keeping it.
TEST(ScreenOverlay, ANoticeIsDrawnAwayOnceItHasGone) {
    platform::ScreenOverlay overlay;
    platform::toyEvents::emit(event(platform::ToyEvent::Kind::Launch));
    EXPECT_FALSE(overlay.changing(0.0));
    overlay.notice("Muted", 10.0);
    EXPECT_TRUE(overlay.changing(10.1));
    EXPECT_DOUBLE_EQ(overlay.noticeLeft(11.0), 0.5);
    EXPECT_EQ(drawn(overlay, {.now = 11.0}), "Muted");
    EXPECT_TRUE(overlay.changing(11.5));  // gone: drawn away once more
    EXPECT_FALSE(overlay.changing(11.6));
    EXPECT_LE(overlay.noticeLeft(11.6), 0.0);
    EXPECT_EQ(drawn(overlay, {.now = 11.6}), "");
}

// The marks drawn over the picture follow the frame they are shown: a ring
// for each pin (only over the field), the pause, REC and Muted.
TEST(ScreenOverlay, TheMarksFollowTheFrame) {
    platform::ScreenOverlay overlay;
    platform::toyEvents::emit(event(platform::ToyEvent::Kind::Launch));
    const platform::PinnedFinger pins[] = {{1000, {10, 10}, true}, {1001, {50, 50}, false}};
    Texts texts;
    overlay.show({.field = true, .paused = true, .recording = true, .muted = true, .pins = pins});
    overlay.draw(texts);
    EXPECT_EQ(texts.all, "Paused|P or Space to resume|REC|Muted");
    EXPECT_EQ(texts.rings, 4);  // two strokes a pin

    Texts page;
    overlay.show({.field = false, .pins = pins});
    overlay.draw(page);
    EXPECT_EQ(page.all, "");
    EXPECT_EQ(page.rings, 0);
}

}  // namespace
