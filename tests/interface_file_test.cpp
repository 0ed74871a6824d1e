// The interface-file loader on real files in a temporary resources folder:
// a good file with every kind of entry, and a table of bad files, each of
// which must fail with an error naming the file and the offending entry,
// leaving nothing alive and nothing awakened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSBundle.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "tests/support/Files.h"

namespace {

using platform::ClassInfo;
using platform::Coder;
using platform::InterfaceError;

// What the test objects did, in order: awakenings and actions.
std::vector<std::string> g_log;
// Test objects alive (Widget, Gadget, Owner, LogView, TestControl).
int g_live = 0;

// The search for "awake" is anchored at position 0, so an action entry such as "second.poke" does
// not count. An object whose own name began with "awake" would be mistaken for an awakening as
// soon as it logged an action.
bool anyAwake() {
    for (const auto& line : g_log) {
        if (line.rfind("awake", 0) == 0) {
            return true;
        }
    }
    return false;
}

//! A plain object with a property of every kind, two outlets and an action.
class Widget : public NSObject {
  public:
    // The count rises here and falls in the destructor, so a Gadget is counted once, through this
    // base. The destructor is protected: instances come from make or from the loader and die when
    // their last reference goes.
    Widget() { ++g_live; }
    // These five keys are what a file may set on a Widget. The bad-file table depends on the set:
    // "colour" must stay unread here for its row to fail as an unknown property.
    virtual void initWithCoder(Coder& coder) {
        name = coder.string("name");
        // The fallbacks here and on the next line differ from the members' initial values on
        // purpose for the tests: an object without these keys must end with 1.0 and true, not the
        // 0 and false it was built with, which shows that the properties were read.
        size = coder.number("size", 1.0);
        enabled = coder.boolean("enabled", true);
        box = coder.rect("box");
        // Three components are enough for a colour: the good file's [0.5, 0.25, 0] must arrive as
        // {0.5, 0.25, 0, 1}, with alpha filled in as 1.
        tint = coder.color("tint");
    }
    // The reference is a retaining one, so connecting a Widget to itself, or two to each other,
    // would keep them alive and fail the live count. A file that is meant to load should not
    // contain such a ring.
    void setBuddy(Widget* w) { buddy.set(w); }
    void setView(UIView* v) { view.set(v); }
    // The log line carries the name of the target, not of the sender, so one control that reaches
    // several objects leaves one recognisable line per target.
    void poke(NSObject* sender) {
        lastSender = sender;
        g_log.push_back(name + ".poke");
    }
    // The line records which outlets are already set at the moment of waking. If the loader woke
    // objects before connecting them, " buddy=first" or " view" would be missing and the
    // comparison with the expected log would fail.
    void awakeFromNib() override {
        g_log.push_back("awake " + name + (buddy ? " buddy=" + buddy->name : "") +
                        (view ? " view" : ""));
    }

    std::string name;
    double size = 0;
    bool enabled = false;
    CGRect box;
    UIColor tint;
    Ref<Widget> buddy;
    Ref<UIView> view;
    // A plain pointer that retains nothing, so that remembering the sender does not change the
    // lifetimes under test. Compare it only while the sender is still alive.
    NSObject* lastSender = nullptr;

  protected:
    ~Widget() override { --g_live; }
};

//! A subclass: its outlets and actions include Widget's.
class Gadget : public Widget {
  public:
    // Properties, outlets and the log name come from Widget, so only the suffix tells this action
    // from "poke". It is registered for "Gadget" alone, which lets a bad file ask a plain Widget
    // for "twist:" and be refused.
    void twist(NSObject*) { g_log.push_back(name + ".twist"); }
};

//! The file's owner: never created by files.
class Owner : public NSObject {
  public:
    Owner() { ++g_live; }
    void setRoot(UIView* v) { root.set(v); }
    void setFirst(Widget* w) { first.set(w); }
    // Two registered actions lead here, "tapped:" and the range-limited "limited:", and both leave
    // the same log line.
    void tapped(NSObject* sender) {
        lastSender = sender;
        g_log.push_back("owner.tapped");
    }
    // A placeholder exists before the file is loaded and must not be awakened by it. The good-file
    // test compares the whole log, so a single call here adds an unexpected line and fails it.
    void awakeFromNib() override { g_log.push_back("awake owner (a placeholder!)"); }

    // The two outlets retain their targets, so a loaded view tree and a Widget outlive the Nib for
    // as long as the owner lives. The lifetime tests count on that.
    Ref<UIView> root;
    Ref<Widget> first;
    NSObject* lastSender = nullptr;

  protected:
    ~Owner() override { --g_live; }
};

//! A view that says when it wakes.
class LogView : public UIView {
  public:
    LogView() { ++g_live; }
    void initWithCoder(Coder& coder) override {
        // The base reads the view's own properties, such as the frame and background colour that
        // the good file sets on "root". Leaving the call out would lose them.
        UIView::initWithCoder(coder);
        name = coder.string("name");
    }
    void awakeFromNib() override {
        // The number of subviews is taken at the moment of waking, so "subviews=3" for the root
        // proves that its children were attached first.
        g_log.push_back("awake " + name + " subviews=" + std::to_string(subviews().size()));
    }
    std::string name;

  protected:
    ~LogView() override { --g_live; }
};

//! A control the test can fire, as a finger would.
class TestControl : public UIControl {
  public:
    TestControl() { ++g_live; }
    void initWithCoder(Coder& coder) override {
        UIControl::initWithCoder(coder);
        name = coder.string("name");
        // No fallback is passed, and bad files create TestControls without this key, so it has to
        // be optional.
        fireOnAwake = coder.boolean("fireOnAwake");
    }
    // An action entry in a file names no event, so the control has to supply one. This must stay
    // the same event that fire() sends, or the connected actions would not be reached.
    unsigned defaultControlEvents() const override { return UIControlEventValueChanged; }
    void fire() { sendActions(UIControlEventValueChanged); }
    void awakeFromNib() override {
        // The control logs itself before it fires, so its own line comes ahead of the lines its
        // targets write. The expected order in the good-file test relies on this.
        g_log.push_back("awake " + name + (superview() ? " in a superview" : ""));
        if (fireOnAwake) {
            // Firing in the middle of awakening is the strictest check of the order of work: an
            // action connected later than this call would be missing from the log.
            fire();
        }
    }
    std::string name;
    bool fireOnAwake = false;

  protected:
    ~TestControl() override { --g_live; }
};

// The string after the class name links a class to its registered base, and outlets and actions
// are inherited along that link: "second", a Gadget, uses the "buddy" outlet and the "poke:"
// action that only Widget registers. It runs before every test, which works because registering a
// name again replaces the earlier entry.
void registerTestClasses() {
    ClassInfo widget = platform::classInfo<Widget>("Widget", "");
    widget.outlets["buddy"] = platform::outlet(&Widget::setBuddy);
    widget.outlets["view"] = platform::outlet(&Widget::setView);
    widget.actions["poke:"] = platform::action(&Widget::poke);
    platform::registerClass(std::move(widget));

    ClassInfo gadget = platform::classInfo<Gadget>("Gadget", "Widget");
    gadget.actions["twist:"] = platform::action(&Gadget::twist);
    platform::registerClass(std::move(gadget));

    // Built by hand rather than with classInfo, which leaves it without a way to create instances.
    // A file may therefore name Owner only as a placeholder, and the row that tries to create one
    // expects "can only be a placeholder".
    ClassInfo owner;
    owner.name = "Owner";
    // A placeholder's class is checked against the object that the caller passes in. With this
    // test a Widget given as the owner is refused, although it too is an NSObject.
    owner.isInstance = [](NSObject* o) { return dynamic_cast<Owner*>(o) != nullptr; };
    owner.outlets["root"] = platform::outlet(&Owner::setRoot);
    owner.outlets["first"] = platform::outlet(&Owner::setFirst);
    owner.actions["tapped:"] = platform::action(&Owner::tapped);
    // The same method under a second name, now with a range of accepted values. A slider with
    // maximumValue 100 runs from 0 to 100 and is refused for passing 10; one with minimumValue -1
    // runs from -1 to 1 and is refused for going below 0.
    owner.actions["limited:"] = platform::action(&Owner::tapped, {0.0, 10.0});
    platform::registerClass(std::move(owner));

    // A class that uses an outlet unchecked, and a subclass of it.
    ClassInfo needy = platform::classInfo<Gadget>("Needy", "Widget");
    // The outlet itself is inherited from Widget; only the demand that it be connected is new.
    // "Needier" adds nothing of its own, so an error about it must come from following the base
    // link, and its text names "Needy" as the class that needs the outlet.
    needy.requiredOutlets = {"buddy"};
    platform::registerClass(std::move(needy));
    platform::registerClass(platform::classInfo<Gadget>("Needier", "Needy"));

    platform::registerClass(platform::classInfo<LogView>("LogView", "UIView"));
    // The registered base is UIView, although the C++ base is UIControl. The good file still uses
    // this class as the control of its actions.
    platform::registerClass(platform::classInfo<TestControl>("TestControl", "UIView"));
}

// Every test gets its own folder as the resource directory, an empty log and a note of how many
// test objects were alive at the start. The locals of a test body are gone before TearDown runs,
// so a count that has not returned to its start means a reference was kept somewhere else.
class InterfaceFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registerTestClasses();
        g_log.clear();
        // The starting count is stored instead of assumed to be zero, so objects left alive by one
        // test do not make the later ones fail as well.
        liveBefore_ = g_live;
        platform::setResourceDir(dir_);
    }
    void TearDown() override {
        // The directory is a global setting, so it is reset rather than left pointing at this
        // test's folder.
        platform::setResourceDir({});
        EXPECT_EQ(g_live, liveBefore_) << "test objects left alive";
    }

    // The name goes in without ".json", just as the loader takes it, and the full path comes back
    // for comparison with the error's file().
    std::string write(const std::string& name, const std::string& text) {
        const auto path = dir_ / (name + ".json");
        // Binary mode keeps the bytes as given, which matters for expected line and column
        // numbers. The temporary stream closes at the end of this statement, so the file is
        // complete before a loader opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    const testing_support::ScratchFolder dir_{"carombox-interface"};
    int liveBefore_ = 0;
};

// objects[0] the owner, [1] knob, [2] first, [3] root, [4] a, [5] b,
// [6] inner, [7] second.
const char* const kGoodFile = R"({
  "objects": [
    {"id": "owner", "class": "Owner", "placeholder": true},
    {"id": "knob", "class": "TestControl", "name": "knob", "fireOnAwake": true,
     "frame": [5, 6, 70, 30], "subviews": ["inner"]},
    {"id": "first", "class": "Widget", "name": "first", "size": 2.5, "enabled": false,
     "box": [1, 2, 3, 4], "tint": [0.5, 0.25, 0]},
    {"id": "root", "class": "LogView", "name": "root", "frame": [0, 0, 480, 320],
     "backgroundColor": [0.1, 0.2, 0.3, 1], "subviews": ["b", "a", "knob"]},
    {"id": "a", "class": "UIView", "frame": [10, 10, 20, 20], "hidden": true},
    {"id": "b", "class": "UIView"},
    {"id": "inner", "class": "UIView"},
    {"id": "second", "class": "Gadget", "name": "second", "placeholder": false}
  ],
  "outlets": [
    {"object": "owner", "outlet": "root", "target": "root"},
    {"object": "second", "outlet": "buddy", "target": "first"},
    {"object": "owner", "outlet": "first", "target": "first"},
    {"object": "first", "outlet": "view", "target": "a"}
  ],
  "actions": [
    {"control": "knob", "target": "second", "action": "poke:"},
    {"control": "knob", "target": "owner", "action": "tapped:"},
    {"control": "knob", "target": "second", "action": "twist:"}
  ]
})";

// The good file refers forward on purpose: "knob" lists "inner" and "root" lists "b" and "a"
// wherever they stand in the file. Loading has to create the objects before it resolves ids.
TEST_F(InterfaceFileTest, LoadsAGoodFile) {
    write("Good", kGoodFile);
    // The owner is made outside the inner block so that it outlives the Nib, and the end of the
    // test can look at what it alone still holds.
    Ref<Owner> owner = make<Owner>();
    {
        platform::Nib nib = platform::loadInterfaceFile("Good", owner.get());

        // One reference per created object, in file order; ids for all.
        ASSERT_EQ(nib.objects.size(), 7u);
        // Eight ids against seven objects: the placeholder can be looked up by its id, but the Nib
        // holds no reference to it among the created ones.
        EXPECT_EQ(nib.byId.size(), 8u);
        EXPECT_EQ(nib.object("owner"), owner.get());
        EXPECT_EQ(nib.object("nobody"), nullptr);
        const char* const created[] = {"knob", "first", "root", "a", "b", "inner", "second"};
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(nib.objects[i].get(), nib.object(created[i])) << created[i];
        }

        // These are borrowed pointers. The Nib keeps the objects alive, so the pointers are used
        // only inside this block.
        auto* knob = dynamic_cast<TestControl*>(nib.object("knob"));
        auto* first = dynamic_cast<Widget*>(nib.object("first"));
        auto* root = dynamic_cast<LogView*>(nib.object("root"));
        auto* a = dynamic_cast<UIView*>(nib.object("a"));
        auto* b = dynamic_cast<UIView*>(nib.object("b"));
        auto* inner = dynamic_cast<UIView*>(nib.object("inner"));
        auto* second = dynamic_cast<Gadget*>(nib.object("second"));
        // A fatal check, because the lines below dereference all seven pointers.
        ASSERT_TRUE(knob && first && root && a && b && inner && second);

        // Properties.
        EXPECT_EQ(first->name, "first");
        EXPECT_DOUBLE_EQ(first->size, 2.5);
        EXPECT_FALSE(first->enabled);
        EXPECT_EQ(first->box, CGRectMake(1, 2, 3, 4));
        EXPECT_EQ(first->tint, (UIColor{0.5f, 0.25f, 0.0f, 1.0f}));
        EXPECT_DOUBLE_EQ(second->size, 1.0);  // the fallback
        EXPECT_TRUE(second->enabled);
        EXPECT_EQ(root->frame(), CGRectMake(0, 0, 480, 320));
        EXPECT_EQ(root->backgroundColor(), (UIColor{0.1f, 0.2f, 0.3f, 1.0f}));
        EXPECT_EQ(a->frame(), CGRectMake(10, 10, 20, 20));
        EXPECT_TRUE(a->isHidden());
        EXPECT_EQ(knob->frame(), CGRectMake(5, 6, 70, 30));

        // Subviews, in list order.
        ASSERT_EQ(root->subviews().size(), 3u);
        // The order follows the list ["b", "a", "knob"], not the order of the objects in the file,
        // where "a" comes before "b".
        EXPECT_EQ(root->subviews()[0].get(), b);
        EXPECT_EQ(root->subviews()[1].get(), a);
        EXPECT_EQ(root->subviews()[2].get(), knob);
        ASSERT_EQ(knob->subviews().size(), 1u);
        EXPECT_EQ(knob->subviews()[0].get(), inner);
        EXPECT_EQ(inner->superview(), knob);
        EXPECT_EQ(knob->superview(), root);
        EXPECT_EQ(root->superview(), nullptr);

        // Outlets, including one declared by the base class.
        EXPECT_EQ(owner->root.get(), root);
        EXPECT_EQ(owner->first.get(), first);
        EXPECT_EQ(second->buddy.get(), first);
        EXPECT_EQ(first->view.get(), a);

        // awakeFromNib once per created object, in file order, after every
        // connection: the knob, first to wake, already sits in its superview
        // and firing it reaches every target; first's last outlet is set.
        const std::vector<std::string> woken = {
            "awake knob in a superview",
            "second.poke",
            "owner.tapped",
            "second.twist",
            "awake first view",
            "awake root subviews=3",
            "awake second buddy=first",
        };
        EXPECT_EQ(g_log, woken);

        // The actions fire through the control's targets, with it as sender.
        g_log.clear();
        knob->fire();
        EXPECT_EQ(g_log, (std::vector<std::string>{"second.poke", "owner.tapped", "second.twist"}));
        EXPECT_EQ(second->lastSender, knob);
        EXPECT_EQ(owner->lastSender, knob);
    }
    // The Nib let go; what lives on is what the owner retains.
    EXPECT_EQ(owner->root->retainCount(), 1);
    owner = nullptr;
}

TEST_F(InterfaceFileTest, ObjectsLiveOnlyAsLongAsTheyAreHeld) {
    write("Good", kGoodFile);
    // Taken before the owner is made, so the owner is one of the five counted below. The views
    // "a", "b" and "inner" are plain UIViews and do not appear in the count.
    const int before = g_live;
    Ref<Owner> owner = make<Owner>();
    {
        platform::Nib nib = platform::loadInterfaceFile("Good", owner.get());
        EXPECT_EQ(g_live, before + 5);  // the owner, knob, first, root, second
        // The Nib's reference plus the superview's.
        EXPECT_EQ(nib.object("knob")->retainCount(), 2);
    }
    // The owner still holds root (holding knob) and first; second is gone.
    EXPECT_EQ(g_live, before + 4);
    owner = nullptr;
    // Letting the owner go must bring down the whole chain: root, the knob inside it, and first.
    EXPECT_EQ(g_live, before);
}

TEST_F(InterfaceFileTest, ValidationChecksButConnectsAndAwakensNothing) {
    write("Good", kGoodFile);
    // No owner is passed, yet the placeholder in the file is accepted. The knob's "fireOnAwake"
    // makes the next check sharper: awakening it would log its own line and possibly those of its
    // targets.
    EXPECT_NO_THROW(platform::validateInterfaceFile("Good"));
    EXPECT_TRUE(g_log.empty()) << "validation awoke or fired something";

    const std::string path = write("Bad", R"({
      "objects": [
        {"id": "owner", "class": "Owner", "placeholder": true},
        {"id": "w", "class": "Widget"}
      ],
      "outlets": [{"object": "owner", "outlet": "nothing", "target": "w"}]
    })");
    try {
        platform::validateInterfaceFile("Bad");
        FAIL() << "no error";
    } catch (const InterfaceError& e) {
        EXPECT_EQ(e.file(), path);
        // The entry gives the index in the array and then the names in brackets, so the reader can
        // find the place by counting or by searching.
        EXPECT_EQ(e.entry(), "outlets[0] (owner.nothing)");
    }
    EXPECT_TRUE(g_log.empty());
}

TEST_F(InterfaceFileTest, MissingFileIsAnError) {
    try {
        // A null owner does no harm to this test, since the load must fail before there is a
        // placeholder to match with it.
        platform::loadInterfaceFile("Absent", nullptr);
        FAIL() << "no error";
    } catch (const InterfaceError& e) {
        EXPECT_EQ(e.file(), (dir_ / "Absent.json").string());
        // With no content to point into, the entry is the plain word "file".
        EXPECT_EQ(e.entry(), "file");
    }
}

TEST_F(InterfaceFileTest, TextInMemoryIsCheckedAndLoadedLikeAFile) {
    // The first argument is only a label here: it comes back as the error's file(), with no folder
    // or ".json" added.
    EXPECT_NO_THROW(platform::validateInterfaceText("memory", kGoodFile));
    Ref<Owner> owner = make<Owner>();
    {
        platform::Nib nib = platform::loadInterfaceText("memory", kGoodFile, owner.get());
        EXPECT_EQ(nib.objects.size(), 7u);
        EXPECT_EQ(owner->root.get(), nib.object("root"));
    }
    owner = nullptr;
    try {
        platform::validateInterfaceText("memory", "[]");
        FAIL() << "no error";
    } catch (const InterfaceError& e) {
        EXPECT_EQ(e.file(), "memory");
        EXPECT_EQ(e.entry(), "top level");
    }
}

// Refused before they are parsed or their paths built: a file larger than
// the limit, and nesting whose paths would grow with the square of its depth.
TEST_F(InterfaceFileTest, OversizedAndDeeplyNestedFilesFailFast) {
    // The padding is blanks inside an array, which JSON allows, so size is the only reason to
    // refuse this text. The wrapper adds 30 characters to the limit of 1048576, which makes
    // 1048606 bytes.
    const std::string big = "{\"objects\": [], \"outlets\": [" +
                            std::string(platform::kInterfaceFileMaxBytes, ' ') + "]}";
    write("Big", big);
    // The first pass goes through the file on disk and the second through text in memory, so
    // neither way in can skip the limit.
    for (int pass = 0; pass < 2; ++pass) {
        try {
            pass == 0 ? platform::validateInterfaceFile("Big")
                      : platform::validateInterfaceText("Big", big);
            // ADD_FAILURE lets the loop go on to the second pass, where FAIL would leave the whole
            // test.
            ADD_FAILURE() << "no error";
        } catch (const InterfaceError& e) {
            EXPECT_EQ(e.entry(), "file");
            EXPECT_NE(std::string(e.what()).find("more than the 1048576"), std::string::npos)
                << e.what();
        }
    }

    // This gives about 200000 bytes of brackets, well below the size limit, so the refusal has to
    // come from the depth.
    const int depth = 100000;
    const std::string deep = R"({"objects": [{"id": "w", "class": "Widget", "name": )" +
                             std::string(depth, '[') + std::string(depth, ']') + "}]}";
    try {
        platform::validateInterfaceText("Deep", deep);
        FAIL() << "no error";
    } catch (const InterfaceError& e) {
        EXPECT_NE(std::string(e.what()).find("nested more than 32"), std::string::npos);
        // A path grows by three characters, "[0]", with each level. Stopped at 32 levels it stays
        // near 100 characters, while the full depth would give some 300000.
        EXPECT_LT(e.entry().size(), 200u);
    }
}

TEST_F(InterfaceFileTest, PlatformClassesAreRegistered) {
    for (const char* name :
         {"UIView", "UIWindow", "UIButton", "UISlider", "UILabel", "UIViewController"}) {
        const ClassInfo* info = platform::findClass(name);
        ASSERT_NE(info, nullptr) << name;
        // A class with a create function can be made from a file. UIApplication, checked below,
        // has none and can only stand as a placeholder.
        EXPECT_TRUE(info->create) << name;
    }
    EXPECT_EQ(platform::findClass("UIButton")->base, "UIView");
    EXPECT_EQ(platform::findClass("UIViewController")->outlets.count("view"), 1u);
    const ClassInfo* app = platform::findClass("UIApplication");
    ASSERT_NE(app, nullptr);
    EXPECT_FALSE(app->create);
    EXPECT_EQ(app->outlets.count("delegate"), 1u);
    EXPECT_EQ(platform::findClass("NoSuchClass"), nullptr);
}

TEST_F(InterfaceFileTest, LoadsPlatformControlsAndControllers) {
    write("Platform", R"({
      "objects": [
        {"id": "owner", "class": "Owner", "placeholder": true},
        {"id": "controller", "class": "UIViewController"},
        {"id": "root", "class": "UIView", "subviews": ["done", "label"]},
        {"id": "done", "class": "UIButton", "frame": [10, 10, 60, 30], "title": "Done"},
        {"id": "label", "class": "UILabel", "text": "Hello"}
      ],
      "outlets": [{"object": "controller", "outlet": "view", "target": "root"}],
      "actions": [{"control": "done", "target": "owner", "action": "tapped:"}]
    })");
    Ref<Owner> owner = make<Owner>();
    platform::Nib nib = platform::loadInterfaceFile("Platform", owner.get());
    auto* controller = dynamic_cast<UIViewController*>(nib.object("controller"));
    auto* done = dynamic_cast<UIButton*>(nib.object("done"));
    ASSERT_TRUE(controller && done);
    // Asked before view(), because in UIKit asking a controller for its view loads one, and that
    // would hide an outlet that was not connected.
    EXPECT_TRUE(controller->isViewLoaded());
    EXPECT_EQ(controller->view(), nib.object("root"));
    EXPECT_EQ(done->title(), "Done");
    EXPECT_EQ(dynamic_cast<UILabel*>(nib.object("label"))->text(), "Hello");
    EXPECT_EQ(done->superview(), nib.object("root"));
}

TEST_F(InterfaceFileTest, RegisteringAgainReplaces) {
    // The two registrations differ in their base, which is what shows the winner: "" would mean
    // that the first one stayed.
    ClassInfo one = platform::classInfo<Widget>("Replaceable", "");
    platform::registerClass(one);
    ClassInfo two = platform::classInfo<Gadget>("Replaceable", "Widget");
    platform::registerClass(two);
    ASSERT_NE(platform::findClass("Replaceable"), nullptr);
    EXPECT_EQ(platform::findClass("Replaceable")->base, "Widget");
}

// ---- bad files

//! Valid UTF-8 without control bytes, and short.
bool safeForATerminal(const std::string& s) {
    // The index moves by whole characters, not bytes: the lead byte gives the length, and the
    // bytes after it are then checked.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xc3 >> 5 is 6, so two bytes; 0xe2 >> 4
        // is 14, so three; 0xf0 >> 3 is 30, so four. A continuation byte such as 0x80 matches none
        // of these and gives 0, which is refused.
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        // The length is compared with the end of the string before the inner loop reads on, so a
        // sequence cut short is refused without reading past it. Bytes below 0x20 include the line
        // break, so a message must also fit on one line.
        if (n == 0 || i + n > s.size() || c < 0x20 || c == 0x7f) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            // A continuation byte has the form 10xxxxxx, so its top two bits, kept by the mask
            // 0xc0, must equal 0x80.
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    // The limit is in bytes, not characters. It catches a message that quotes a long piece of the
    // file.
    return s.size() < 600;
}

// Selects what the test passes as the owner: an Owner, a null pointer, or a Widget, which is an
// NSObject of the wrong class.
enum class OwnerKind { Right, None, Wrong };

// The last two members have defaults, so a row with four values means a proper owner and a fault
// that validation finds too. Only the rows whose fault lies in the owner itself need to give them.
struct BadFile {
    // Used as part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* label;
    const char* json;
    // Compared for equality, so a change in how the loader words an entry has to be repeated here,
    // while the text below only has to occur in the message.
    const char* entry;  // the error's entry() exactly
    const char* says;   // also in what()
    OwnerKind owner = OwnerKind::Right;
    // Whether validation, which has no owner to look at, finds it too.
    bool validationFinds = true;
};

// A file's objects beyond the owner; the owner comes first in every file.
#define OWNER R"({"id": "owner", "class": "Owner", "placeholder": true})"

const BadFile kBadFiles[] = {
    {"MalformedJson", "{\n  \"objects\": [\n    {\"id\": \"a\",, \"class\": \"Widget\"}\n  ]\n}",
     "line 3, column 16", "malformed JSON"},
    {"EmptyFile", "", "line 1, column 1", "malformed JSON"},
    {"NotAnObject", "[1, 2]", "top level", "should be an object"},
    {"MissingObjects", R"({"outlets": []})", "top level", "missing \"objects\""},
    {"ObjectsNotAnArray", R"({"objects": {}})", "objects", "should be an array"},
    {"UnknownTopLevelKey", R"({"objects": [], "extra": []})", "extra",
     "unknown top-level key \"extra\""},
    {"DuplicateJsonKey",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "name": "a", "name": "b"}]})",
     "objects[1].name", "duplicate key \"name\""},
    {"ObjectNotAnObject", R"({"objects": [)" OWNER R"(, "w"]})", "objects[1]",
     "should be an object"},
    {"MissingId", R"({"objects": [)" OWNER R"(, {"class": "Widget"}]})", "objects[1]",
     "missing \"id\""},
    {"MissingClass", R"({"objects": [)" OWNER R"(, {"id": "w"}]})", "objects[1] (w)",
     "missing \"class\""},
    {"DuplicateId", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"},
                                    {"id": "w", "class": "Widget"}]})",
     "objects[2] (w)", "duplicate id \"w\""},
    {"UnknownClass", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Nope"}]})",
     "objects[1] (w)", "unknown class \"Nope\""},
    {"UnknownProperty",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "colour": "red"}]})",
     "objects[1] (w).colour", "unknown property \"colour\""},
    {"UnknownPropertyOfAView",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "UIView", "title": "Hi"}]})",
     "objects[1] (v).title", "unknown property \"title\""},
    {"PropertyOnThePlaceholder",
     R"({"objects": [{"id": "owner", "class": "Owner", "placeholder": true, "name": "x"}]})",
     "objects[0] (owner).name", "unknown key \"name\""},
    {"StringOfTheWrongType",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "name": 3}]})",
     "objects[1] (w).name", "should be a string"},
    {"NumberOfTheWrongType",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "size": "big"}]})",
     "objects[1] (w).size", "should be a number"},
    {"BooleanOfTheWrongType",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "enabled": 1}]})",
     "objects[1] (w).enabled", "should be true or false"},
    {"RectOfTheWrongType",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "box": [1, 2, 3]}]})",
     "objects[1] (w).box", "should be a rectangle"},
    {"ColorOutOfRange",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "tint": [255, 0, 0]}]})",
     "objects[1] (w).tint",
     "should be a colour [red, green, blue] or [red, green, blue, alpha] from 0 to 1, not "
     "[255,0,0]"},
    {"ViewFrameOfTheWrongType",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "LogView", "frame": "wide"}]})",
     "objects[1] (v).frame", "should be a rectangle"},
    {"PlaceholderNotABoolean",
     R"({"objects": [{"id": "owner", "class": "Owner", "placeholder": "yes"}]})",
     "objects[0] (owner).placeholder", "should be true or false"},
    {"PlaceholderOnlyClassCreated", R"({"objects": [{"id": "o", "class": "Owner"}]})",
     "objects[0] (o)", "can only be a placeholder"},
    {"TwoPlaceholders", R"({"objects": [)" OWNER R"(,
       {"id": "again", "class": "Owner", "placeholder": true}]})",
     "objects[1] (again)", "a second placeholder"},
    {"PlaceholderWithoutOwner", R"({"objects": [)" OWNER R"(]})", "objects[0] (owner)", "no owner",
     OwnerKind::None, false},
    {"PlaceholderWithOwnerOfWrongClass",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}]})", "objects[0] (owner)",
     "not of the placeholder's class \"Owner\"", OwnerKind::Wrong, false},
    {"UnknownSubviewId",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "LogView", "subviews": ["ghost"]}]})",
     "objects[1] (v).subviews[0] (ghost)", "unknown subview id \"ghost\""},
    {"SubviewNotAView",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "LogView", "subviews": ["w"]},
                                    {"id": "w", "class": "Widget"}]})",
     "objects[1] (v).subviews[0] (w)", "is not a view"},
    {"SubviewsNotIds",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "LogView", "subviews": "w"}]})",
     "objects[1] (v).subviews", "should be an array of ids"},
    {"SubviewTwice",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "LogView", "subviews": ["c"]},
                                    {"id": "u", "class": "LogView", "subviews": ["c"]},
                                    {"id": "c", "class": "LogView"}]})",
     "objects[2] (u).subviews[0] (c)", "already a subview of \"v\""},
    {"SubviewLoop",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "LogView", "subviews": ["u"]},
                                    {"id": "u", "class": "LogView", "subviews": ["v"]}]})",
     "objects[2] (u).subviews[0] (v)", "would make a loop"},
    {"UnknownOutlet", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}],
         "outlets": [{"object": "owner", "outlet": "first", "target": "w"},
                     {"object": "w", "outlet": "nothing", "target": "w"}]})",
     "outlets[1] (w.nothing)", "no outlet \"nothing\""},
    {"OutletOfUnknownObject", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}],
         "outlets": [{"object": "ghost", "outlet": "buddy", "target": "w"}]})",
     "outlets[0] (ghost.buddy)", "unknown object id \"ghost\""},
    {"OutletToUnknownId", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}],
         "outlets": [{"object": "w", "outlet": "buddy", "target": "ghost"}]})",
     "outlets[0] (w.buddy)", "unknown target id \"ghost\""},
    {"OutletEntryWithUnknownKey", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}],
         "outlets": [{"object": "w", "outlet": "buddy", "target": "w", "weak": true}]})",
     "outlets[0] (w.buddy)", "unknown key \"weak\""},
    {"OutletSetTwice",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}, {"id": "x", "class": "Widget"}],
         "outlets": [{"object": "w", "outlet": "buddy", "target": "x"},
                     {"object": "w", "outlet": "buddy", "target": "x"}]})",
     "outlets[1] (w.buddy)", "set twice"},
    // After the owner's outlet and the subviews are connected: they must be
    // let go of too.
    {"OutletOfTheWrongType", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"},
                                    {"id": "v", "class": "LogView", "subviews": ["c"]},
                                    {"id": "c", "class": "TestControl"}],
         "outlets": [{"object": "owner", "outlet": "first", "target": "w"},
                     {"object": "owner", "outlet": "root", "target": "v"},
                     {"object": "w", "outlet": "buddy", "target": "v"}]})",
     "outlets[2] (w.buddy)", "not of the outlet's type"},
    {"ActionOnANonControl",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}, {"id": "v", "class": "LogView"}],
         "actions": [{"control": "v", "target": "w", "action": "poke:"}]})",
     "actions[0] (v -> w.poke:)", "is not a control"},
    {"UnknownAction", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"},
                                    {"id": "c", "class": "TestControl"}],
         "actions": [{"control": "c", "target": "w", "action": "poke:"},
                     {"control": "c", "target": "w", "action": "twist:"}]})",
     "actions[1] (c -> w.twist:)", "no action \"twist:\""},
    {"ActionOfUnknownControl", R"({"objects": [)" OWNER R"(],
         "actions": [{"control": "ghost", "target": "owner", "action": "tapped:"}]})",
     "actions[0] (ghost -> owner.tapped:)", "unknown control id \"ghost\""},
    {"ActionMissingKey", R"({"objects": [)" OWNER R"(],
         "actions": [{"control": "owner", "target": "owner"}]})",
     "actions[0]", "missing \"action\""},

    // Sizes that become allocations, numbers that become floats.
    {"FrameBeyondTheLimit",
     R"({"objects": [)" OWNER
     R"(, {"id": "v", "class": "LogView", "frame": [0, 0, 100000, 100000]}]})",
     "objects[1] (v).frame", "should be a rectangle"},
    {"FrameOriginBeyondTheLimit",
     R"({"objects": [)" OWNER R"(, {"id": "v", "class": "LogView", "frame": [-3000, 0, 10, 10]}]})",
     "objects[1] (v).frame", "should be a rectangle"},
    // Found by the interface fuzzer: the parser's range error escaped the
    // loader as an exception of the JSON library.
    {"NumberBeyondADouble",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "size": 1e400}]})", "file",
     "malformed JSON: number overflow parsing '1e400'"},
    {"NumberBeyondAFloat",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "size": 1e300}]})",
     "objects[1] (w).size", "should be a number"},
    // The property's array is the fourth level: 29 more reach the limit.
    {"NestedTooDeep", R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget", "name":
        [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}]})",
     "objects[1].name[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
     "[0][0][0]",
     "nested more than 32 levels deep"},

    // Outlets checked by their target's class, and the outlets a class needs.
    {"OutletToAPlaceholderOfTheWrongClass",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}],
         "outlets": [{"object": "w", "outlet": "view", "target": "owner"}]})",
     "outlets[0] (w.view)",
     R"(the target "owner" (class "Owner") is not of the outlet's type "UIView")"},
    {"RequiredOutletMissing", R"({"objects": [)" OWNER R"(, {"id": "n", "class": "Needy"}]})",
     "objects[1] (n)", R"(outlet "buddy" is not connected (class "Needy" needs it))"},
    {"RequiredOutletOfABaseMissing",
     R"({"objects": [)" OWNER R"(, {"id": "w", "class": "Widget"}, {"id": "n", "class": "Needier"}],
         "outlets": [{"object": "w", "outlet": "buddy", "target": "n"}]})",
     "objects[2] (n)", R"(outlet "buddy" is not connected (class "Needy" needs it))"},

    // A slider may not send what its action cannot take.
    {"SliderAboveItsAction",
     R"({"objects": [)" OWNER R"(, {"id": "s", "class": "UISlider", "maximumValue": 100}],
         "actions": [{"control": "s", "target": "owner", "action": "limited:"}]})",
     "actions[0] (s -> owner.limited:)",
     R"(the slider "s" runs from 0 to 100, beyond what "limited:" takes (0 to 10))"},
    {"SliderBelowItsAction",
     R"({"objects": [)" OWNER R"(, {"id": "s", "class": "UISlider", "minimumValue": -1}],
         "actions": [{"control": "s", "target": "owner", "action": "limited:"}]})",
     "actions[0] (s -> owner.limited:)", R"(the slider "s" runs from -1 to 1)"},

    // What a file names is shown short, with control bytes escaped.
    {"ControlBytesInNames",
     R"({"objects": [)" OWNER
     R"(, {"id": "\u001b]0;title\u0007", "class": "\u001b[2J\u001b[31mRed-and-a-long-class-name-that-goes-on-and-on"}]})",
     R"(objects[1] (\x1b]0;title\x07))",
     R"(unknown class "\x1b[2J\x1b[31mRed-and-a-long-class-name...")"},
    {"BrokenUtf8", "{\"objects\": [{\"id\": \"a\xff\x1b\"}]}", "line 1, column 23",
     R"(invalid string: ill-formed UTF-8 byte; last read: '\"a\xff')"},
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// BadFile. With it a failure shows the row's label.
void PrintTo(const BadFile& bad, std::ostream* os) {
    *os << bad.label;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that InterfaceFileTest already has.
class BadInterfaceFileTest : public InterfaceFileTest,
                             public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadInterfaceFileTest, FailsNamingTheEntry) {
    const BadFile& bad = GetParam();
    const std::string path = write("Bad", bad.json);
    // Typed as NSObject because the row decides the class. For OwnerKind::None it stays null, and
    // null is what the loader then gets.
    Ref<NSObject> owner;
    if (bad.owner == OwnerKind::Right) {
        owner = make<Owner>();
    } else if (bad.owner == OwnerKind::Wrong) {
        owner = make<Widget>();
    }
    try {
        platform::Nib nib = platform::loadInterfaceFile("Bad", owner.get());
        FAIL() << "loaded without an error";
    } catch (const InterfaceError& e) {
        // Only InterfaceError is caught. An exception of another type, say from the JSON library,
        // ends the test as a failure, which is the point of the row with 1e400.
        EXPECT_EQ(e.file(), path);
        EXPECT_EQ(e.entry(), bad.entry) << e.what();
        EXPECT_NE(std::string(e.what()).find(bad.entry), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
        // The message may quote names from the file, and some rows put escape bytes or broken
        // UTF-8 there. Those must come out escaped, not raw.
        EXPECT_TRUE(safeForATerminal(e.what())) << e.what();
    }
    EXPECT_FALSE(anyAwake()) << "awakeFromNib called on a failed load";
    // Wider than the check before it: a fired action is caught here as well as an awakening.
    EXPECT_TRUE(g_log.empty());
    // The owner has to go before the count: it is a counted object itself, and it would also hold
    // whatever had been connected to its outlets before the load failed.
    owner = nullptr;
    EXPECT_EQ(g_live, liveBefore_) << "objects of the failed load left alive";

    // Validation rejects it too, except for what only loading can tell.
    if (bad.validationFinds) {
        try {
            platform::validateInterfaceFile("Bad");
            ADD_FAILURE() << "validated without an error";
        } catch (const InterfaceError& e) {
            EXPECT_EQ(e.entry(), bad.entry) << e.what();
        }
        EXPECT_TRUE(g_log.empty());
        // The owner is gone by now, so the count must still be at its start: validation may not
        // leave behind objects that it made for its checks.
        EXPECT_EQ(g_live, liveBefore_);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInterfaceFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             // Names each case after its row instead of its index, so rows can be
                             // added or moved without renaming the others.
                             return std::string(info.param.label);
                         });

}  // namespace
