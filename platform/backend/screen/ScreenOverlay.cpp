#include "platform/backend/screen/ScreenOverlay.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/Painter.h"

namespace platform {
namespace {

constexpr float kPinRing = 20.0f;  // points from a pinned finger to its ring
constexpr double kNoticeSeconds = 1.5;

}  // namespace

ScreenOverlay::ScreenOverlay() {
    backend::listenToToy(this);
}

ScreenOverlay::~ScreenOverlay() {
    backend::stopListeningToToy(this);
}

void ScreenOverlay::toyEvent(const ToyEvent& event) {
    if (event.kind == ToyEvent::Kind::Launch) {
        launched_ = true;
    }
}

void ScreenOverlay::notice(const char* text, double now) {
    std::snprintf(notice_, sizeof notice_, "%s", text);
    noticeUntil_ = now + kNoticeSeconds;
}

bool ScreenOverlay::changing(double now) {
    if (noticeUntil_ > 0.0 && now >= noticeUntil_) {
        noticeUntil_ = 0.0;
        return true;
    }
    return noticeUntil_ > 0.0;
}

void ScreenOverlay::draw(Painter& painter) {
    constexpr UIColor kBox{0.1f, 0.1f, 0.14f, 0.72f};
    constexpr UIColor kText{1.0f, 1.0f, 1.0f, 0.95f};
    constexpr UIColor kKeys{0.75f, 0.85f, 1.0f, 0.95f};
    if (frame_.field) {
        // A pinned finger is held: a ring around it tells it from a building.
        for (const PinnedFinger& p : frame_.pins) {
            painter.strokeCircle(p.at, kPinRing, 3, {0.0f, 0.0f, 0.0f, 0.5f});
            painter.strokeCircle(p.at, kPinRing, 1.5f, {1.0f, 1.0f, 1.0f, 0.95f});
        }
    }
    if (hintShown(frame_.field)) {
        // The first screen says how to play, until the first launch.
        painter.fillRoundedRect({{70, 18}, {340, 78}}, 10, kBox);
        if (touchSeen_) {
            painter.drawText("Hold two fingers down to aim,", {{70, 24}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
            painter.drawText("then tap with a third to launch", {{70, 44}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
        } else {
            painter.drawText("Right-click two spots to aim,", {{70, 24}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
            painter.drawText("then left-click to launch", {{70, 44}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
        }
        painter.drawText("S settings   P pause   M mute", {{70, 68}, {340, 20}}, 12, kKeys,
                         TextAlignment::Center);
    }
    if (frame_.paused) {
        painter.fillRoundedRect({{130, 136}, {220, 48}}, 10, kBox);
        painter.drawText("Paused", {{130, 138}, {220, 24}}, 18, kText, TextAlignment::Center);
        painter.drawText("P or Space to resume", {{130, 160}, {220, 20}}, 12, kKeys,
                         TextAlignment::Center);
    }
    if (frame_.recording) {
        // Shown, never recorded: it is drawn after the picture is read back.
        painter.fillRoundedRect({{8, 8}, {58, 22}}, 6, kBox);
        painter.fillRoundedRect({{14, 13}, {12, 12}}, 6, {0.9f, 0.1f, 0.1f, 1.0f});
        painter.drawText("REC", {{28, 9}, {36, 20}}, 13, kText, TextAlignment::Left);
    }
    if (frame_.muted) {
        // Stays while muted, in the corner below REC, clear of the hint and
        // the info button; never recorded.
        painter.fillRoundedRect({{8, 290}, {68, 22}}, 6, kBox);
        painter.drawText("Muted", {{8, 291}, {68, 20}}, 13, kText, TextAlignment::Center);
    }
    const double left = noticeUntil_ - frame_.now;
    if (left > 0.0) {
        // Fades out over its last third of a second.
        const float fade = float(std::min(left / 0.3, 1.0));
        painter.fillRoundedRect({{170, 262}, {140, 34}}, 8,
                                {kBox.r, kBox.g, kBox.b, kBox.a * fade});
        painter.drawText(notice_, {{170, 262}, {140, 34}}, 16,
                         {kText.r, kText.g, kText.b, kText.a * fade}, TextAlignment::Center);
    }
}

}  // namespace platform
