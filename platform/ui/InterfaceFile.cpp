// The interface-file loader: parses "name.json", creates the objects through
// their registered classes, checks every key, adds subviews, connects outlets
// and actions and sends awakeFromNib.
//
// Loading runs in two halves so that a bad file changes as little as possible:
// first every object is created and every subview, outlet and action entry is
// resolved and checked (ids, classes, names, view and control types, outlet
// targets against the outlet's type, required outlets, slider ranges against
// their actions); only then are subviews added, outlets set and actions
// connected. So checking a file without an owner refuses what loading it
// would, except an owner of the wrong class. Sizes, numbers and nesting are
// bounded while reading, before anything is made from them.
#include "platform/ui/InterfaceFile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/ui/NSBundle.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace platform {

using Json = nlohmann::json;

namespace {

// Held as a double so that Coder::number can compare before a value is narrowed to float.
constexpr double kLargestFloat = std::numeric_limits<float>::max();

// Coder keeps its JSON as a void pointer, so this cast must match what createObjects passes in:
// the address of a Json.
const Json& asJson(const void* json) {
    return *static_cast<const Json*>(json);
}

//! The length of the UTF-8 sequence that starts at s[i], or 0 when the
//! bytes there are not one.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    // Goes through unsigned char because a plain char may be signed, and bytes from 0x80 up would
    // then shift as negative numbers.
    const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    // The top bits of the lead byte give the length: 0xc3 >> 5 is 6, so a character that starts
    // with 0xc3 takes 2 bytes. A continuation byte such as 0xa9 matches no case and gives 0.
    std::size_t n = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xe  ? 3
                    : (lead >> 3) == 0x1e ? 4
                                          : 0;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // from reading past the end.
    if (n == 0 || i + n > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) {
            return 0;
        }
    }
    return n;
}

//! At most `limit` bytes of `s` for a message, "..." when cut, with control
//! bytes, quotes, backslashes and bytes that are not UTF-8 escaped, so that
//! a file cannot write to the terminal or flood it through an error.
std::string escaped(std::string_view s, std::size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    std::size_t i = 0;
    // The limit is tested before each piece and pieces are added whole, so a cut never splits a
    // character or an escape.
    while (i < s.size() && out.size() < limit) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8Length(s, i);
        // Newline and tab get their short forms; other control bytes become \x and two hex digits,
        // so 0x1b is written \x1b.
        if (n == 1 && (c < 0x20 || c == 0x7f)) {
            out += c == '\n'   ? "\\n"
                   : c == '\t' ? "\\t"
                               : std::string("\\x") + hex[c >> 4] + hex[c & 15];
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (n == 0) {
            // An invalid byte is escaped alone and the scan goes on at the next one. n is 0 here,
            // so the i += n below would never advance.
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            i += 1;
            continue;
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    if (i < s.size()) {
        out += "...";
    }
    return out;
}

//! A name or value from a file, shown in a message or an entry.
constexpr std::size_t kShown = 40;

std::string shown(std::string_view s) {
    return escaped(s, kShown);
}

std::string inQuotes(std::string_view s) {
    return "\"" + shown(s) + "\"";
}

//! What a JSON value is, for messages.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case Json::value_t::string:
            return "the string " + inQuotes(value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "the number " + value.dump();
        case Json::value_t::array: {
            // Shown whole only when short; the library escapes its strings.
            if (value.size() <= 8) {
                // The replace handler substitutes invalid UTF-8; the library's default would throw
                // while an error message is being built.
                std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
                if (text.size() <= kShown) {
                    return text;
                }
            }
            return "an array of " + std::to_string(value.size());
        }
        case Json::value_t::object:
            return "an object";
        default:
            return "a value of another kind";
    }
}

// Lists a key once, however often a class reads it. Coder::unusedKeys reports the keys that are
// not listed.
void markUsed(std::vector<std::string>& used, const std::string& key) {
    for (const auto& k : used) {
        if (k == key) {
            return;
        }
    }
    used.push_back(key);
}

//! The value under `key` of a JSON object, or nullptr.
const Json* member(const Json& object, const std::string& key) {
    if (!object.is_object()) {
        return nullptr;
    }
    // The result points into the document and lasts no longer than the JSON does.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// True for an empty array as well, so callers test the size themselves.
bool allNumbers(const Json& array) {
    for (const auto& v : array) {
        if (!v.is_number() || !std::isfinite(v.get<double>())) {
            return false;
        }
    }
    return true;
}

// Each class names its base by a string that chainOf resolves later, so the order of the entries
// does not matter.
std::map<std::string, ClassInfo> builtinClasses() {
    std::map<std::string, ClassInfo> classes;
    auto add = [&classes](ClassInfo info) {
        std::string name = info.name;
        classes[name] = std::move(info);
    };
    add(classInfo<UIView>("UIView", ""));
    add(classInfo<UIWindow>("UIWindow", "UIView"));
    add(classInfo<UIButton>("UIButton", "UIView"));
    add(classInfo<UISlider>("UISlider", "UIView"));
    add(classInfo<UILabel>("UILabel", "UIView"));

    ClassInfo controller = classInfo<UIViewController>("UIViewController", "");
    // Declared once on the base: a class that names UIViewController as its base finds this outlet
    // through its chain in lookUp.
    controller.outlets["view"] = outlet(&UIViewController::setView);
    add(std::move(controller));

    // Only ever the file's owner: the one application object is not made by
    // files. Its delegate is not an NSObject base, hence the hand-made outlet.
    ClassInfo application;
    application.name = "UIApplication";
    application.base = "";
    // Without a create function, createObjects refuses the class except as the placeholder.
    application.create = nullptr;
    application.isInstance = [](NSObject* object) {
        return dynamic_cast<UIApplication*>(object) != nullptr;
    };
    application.type = typeid(UIApplication);
    OutletInfo delegate;
    delegate.set = [](NSObject* self, NSObject* value) {
        // A null value clears the delegate. A value that is not a delegate is refused by returning
        // false, which connectOutlets turns into an error.
        auto* typed = dynamic_cast<UIApplicationDelegate*>(value);
        if (value && !typed) {
            return false;
        }
        // The static_cast relies on lookUp having tested the object with isInstance when the
        // outlet was resolved.
        static_cast<UIApplication*>(self)->setDelegate(typed);
        return true;
    };
    delegate.accepts = [](NSObject* value) {
        return dynamic_cast<UIApplicationDelegate*>(value) != nullptr;
    };
    // Loader::accepts compares this type with the classes of a placeholder, which may have no
    // object to cast.
    delegate.type = typeid(UIApplicationDelegate);
    application.outlets["delegate"] = std::move(delegate);
    // Launching hands the delegate every event; an application without one
    // has nothing to run.
    application.requiredOutlets = {"delegate"};
    add(std::move(application));
    return classes;
}

//! Every registered class by name, the platform's own registered first so
//! that a registration from anywhere else replaces them.
std::map<std::string, ClassInfo>& registry() {
    // Built on first use, so registerClass works from a static initialiser in another source file,
    // whichever runs first. A map keeps its nodes in place, so pointers from findClass survive
    // later registrations.
    static std::map<std::string, ClassInfo> classes = builtinClasses();
    return classes;
}

//! One entry of "objects".
struct Item {
    std::string id;
    std::string where;  // "objects[2] (root)"
    // Points into the registry, as do the entries of chain.
    const ClassInfo* cls = nullptr;
    std::vector<const ClassInfo*> chain;  // cls, its base, ... the root class
    bool placeholder = false;
    NSObject* object = nullptr;  // the owner, or nullptr for it when validating
    // Ids as the file gives them, resolved by checkSubviews once all objects exist, so an entry
    // may name one that comes later.
    std::vector<std::string> subviews;
};

class Loader {
  public:
    //! A file in the resources folder, or `text` under the name `file`.
    Loader(std::string file, const std::string* text, NSObject* owner, bool validating)
        : file_(std::move(file)), text_(text), owner_(owner), validating_(validating) {}

    // createObjects fills items_ and index_, where the later steps look ids up. The resolve steps
    // fill outlets_ and actions_, which the connect steps then replay without further lookups.
    // checkRequiredOutlets has to follow resolveOutlets, since it reads connected_.
    Nib run() {
        // Must outlive the call to parse, which takes the text by reference. It stays empty when
        // the caller supplied the text.
        std::string read;
        parse(checkedSize(text_ ? *text_ : (read = readFile())));
        createObjects();
        checkSubviews();
        resolveOutlets();
        checkRequiredOutlets();
        resolveActions();
        if (validating_) {
            return std::move(nib_);  // released by the caller, unconnected
        }
        addSubviews();
        connectOutlets();
        connectActions();
        // Sent last, when the file's objects have their subviews, outlets and actions. The owner
        // is left out, as the file did not create it.
        for (const Item& item : items_) {
            if (!item.placeholder) {
                item.object->awakeFromNib();
            }
        }
        return std::move(nib_);
    }

  private:
    // A checked connection waiting for connectOutlets. Its pointers go into items_ and the
    // registry; items_ is complete before the first of these is made, so they stay valid.
    struct Outlet {
        std::string where;
        const Item* object;
        const Item* target;
        const OutletInfo* setter;
    };
    struct Action {
        std::string where;
        // Null when a file is validated whose placeholder is the control; connectActions is not
        // reached in that case.
        UIControl* control;
        const Item* target;
        const ActionInfo* method;
    };

    [[noreturn]] void fail(const std::string& entry, const std::string& message) const {
        throw InterfaceError(file_, entry, message);
    }

    // ---- reading and parsing

    void checkSize(std::uintmax_t bytes) const {
        if (bytes > kInterfaceFileMaxBytes) {
            fail("file", "is " + std::to_string(bytes) + " bytes, more than the " +
                             std::to_string(kInterfaceFileMaxBytes) +
                             " an interface file may have");
        }
    }

    // Returns its argument by reference, so the check can sit inside the call to parse without
    // copying the text.
    const std::string& checkedSize(const std::string& text) const {
        checkSize(text.size());
        return text;
    }

    std::string readFile() const {
        std::error_code ec;
        // A directory or a device is refused before it is opened, as reading from it might fail or
        // never end.
        if (!std::filesystem::is_regular_file(file_, ec)) {
            fail("file",
                 std::filesystem::exists(file_, ec) ? "is not a regular file" : "no such file");
        }
        // Refused before it is read; what it holds once read is checked too.
        const auto bytes = std::filesystem::file_size(file_, ec);
        // If the size cannot be had, reading goes on, and checkedSize in run tests the length of
        // the text afterwards.
        if (!ec) {
            checkSize(bytes);
        }
        // Binary mode leaves line endings as they are, so the parser's byte positions match the
        // file.
        std::ifstream in(file_, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A failed open sets the fail bit without the end-of-file bit, so both tests are false for
        // a file that cannot be opened.
        if (!in.good() && !in.eof()) {
            fail("file", "cannot be read");
        }
        return text;
    }

    //! "line 3, column 5" of the character at 1-based byte position `byte`.
    static std::string position(const std::string& text, std::size_t byte) {
        const std::size_t at = std::min(byte > 0 ? byte - 1 : 0, text.size());
        std::size_t line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1);
    }

    void parse(const std::string& text) {
        // The parser keeps the last of two equal keys; a file that names a
        // property twice is almost certainly wrong, so the callback refuses it.
        struct Frame {
            bool array;
            std::string path;
            std::set<std::string> keys;
            std::string key;
            std::size_t index = 0;
        };
        // One frame for each object or array the parser is inside, the innermost last. Empty means
        // that the top-level value has not begun.
        std::vector<Frame> frames;
        // Gives the path of the object or array about to start, such as objects[2].frame. Within
        // an array it uses up an index, so it must be called exactly once for each of them.
        auto childPath = [&frames]() -> std::string {
            if (frames.empty()) {
                return "";
            }
            Frame& parent = frames.back();
            if (parent.array) {
                return parent.path + "[" + std::to_string(parent.index++) + "]";
            }
            return parent.path.empty() ? shown(parent.key) : parent.path + "." + shown(parent.key);
        };
        Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
            switch (event) {
                case Json::parse_event_t::object_start:
                case Json::parse_event_t::array_start: {
                    std::string path = childPath();
                    // Each level holds its path, so depth is bounded before
                    // the paths (and the values) can grow with its square.
                    if (depth >= kInterfaceMaxNesting) {
                        // The outermost object has depth 0, so kInterfaceMaxNesting levels pass
                        // and the next one fails.
                        fail(path.empty() ? "top level" : path,
                             "nested more than " + std::to_string(kInterfaceMaxNesting) +
                                 " levels deep");
                    }
                    frames.push_back(
                        {event == Json::parse_event_t::array_start, std::move(path), {}, {}, 0});
                    break;
                }
                case Json::parse_event_t::object_end:
                case Json::parse_event_t::array_end:
                    frames.pop_back();
                    break;
                case Json::parse_event_t::key: {
                    Frame& frame = frames.back();
                    std::string key = parsed.get<std::string>();
                    // Each frame has its own set, so a key may appear again in another object; a
                    // repeat within the same one is refused.
                    if (!frame.keys.insert(key).second) {
                        fail(frame.path.empty() ? shown(key) : frame.path + "." + shown(key),
                             "duplicate key " + inQuotes(key));
                    }
                    // Kept so that childPath can name the object or array that follows this key.
                    frame.key = std::move(key);
                    break;
                }
                case Json::parse_event_t::value:
                    // Plain values have no start event, so they advance the index here, while
                    // nested objects and arrays did so in childPath. In [1, {}, 2] the object is
                    // therefore [1].
                    if (!frames.empty() && frames.back().array) {
                        ++frames.back().index;
                    }
                    break;
            }
            // True keeps the value; false would drop it from the document.
            return true;
        };

        try {
            // An InterfaceError thrown by the callback is not one of the library's exceptions, so
            // it passes both handlers unchanged.
            doc_ = Json::parse(text, callback);
        } catch (const Json::parse_error& e) {
            std::string message = e.what();
            // Drop the library's "[json.exception...] parse error at line L,
            // column C: " prefix; the entry says where.
            const auto reason = message.find("syntax error");
            if (reason != std::string::npos) {
                message = message.substr(reason);
            }
            // The library quotes what it last read, which comes from the file.
            fail(position(text, e.byte), "malformed JSON: " + escaped(message, 160));
        } catch (const Json::exception& e) {
            // A number beyond a double is out of range, not a syntax error,
            // and comes without a position; the library names the number.
            std::string message = e.what();
            // The library's messages begin with a bracketed name, and the text proper starts 2
            // characters after the "]".
            const auto reason = message.find("] ");
            if (reason != std::string::npos) {
                message = message.substr(reason + 2);
            }
            fail("file", "malformed JSON: " + escaped(message, 160));
        }

        if (!doc_.is_object()) {
            fail("top level", "should be an object with \"objects\", not " + describe(doc_));
        }
        // "outlets" and "actions" may be left out. Other names are refused, so that a misspelt
        // section is not silently ignored.
        for (const auto& [key, value] : doc_.items()) {
            if (key != "objects" && key != "outlets" && key != "actions") {
                fail(shown(key), "unknown top-level key " + inQuotes(key) +
                                     " (expected \"objects\", \"outlets\" and \"actions\")");
            }
            if (!value.is_array()) {
                fail(shown(key), inQuotes(key) + " should be an array, not " + describe(value));
            }
        }
        // createObjects then uses doc_["objects"] directly, where operator[] would add a null
        // entry for a missing key.
        if (!member(doc_, "objects")) {
            fail("top level", "missing \"objects\" (an array of objects)");
        }
    }

    // ---- objects

    std::vector<const ClassInfo*> chainOf(const ClassInfo* cls, const std::string& where) const {
        // The class itself comes first and the root last, the order in which lookUp searches.
        std::vector<const ClassInfo*> chain{cls};
        while (!chain.back()->base.empty()) {
            const std::string& base = chain.back()->base;
            const ClassInfo* next = findClass(base);
            if (!next) {
                fail(where, "class " + inQuotes(chain.back()->name) + " names base " +
                                inQuotes(base) + ", which is not registered");
            }
            // Bases are names given at registration and could form a circle, on which the outer
            // loop would never end. The registry has one entry for each name, so comparing
            // pointers is enough.
            for (const ClassInfo* c : chain) {
                if (c == next) {
                    fail(where, "class " + inQuotes(cls->name) + " has a loop in its bases");
                }
            }
            chain.push_back(next);
        }
        return chain;
    }

    std::string requiredString(const Json& object, const std::string& key,
                               const std::string& where) const {
        const Json* value = member(object, key);
        if (!value) {
            fail(where, "missing " + inQuotes(key));
        }
        if (!value->is_string() || value->get<std::string>().empty()) {
            fail(where, inQuotes(key) + " should be a non-empty string, not " + describe(*value));
        }
        return value->get<std::string>();
    }

    // Must run after the class has read its properties, since whatever the coder has not been
    // asked for counts as unknown.
    void checkUnused(const Coder& coder, const Item& item) const {
        const std::vector<std::string> unused = coder.unusedKeys();
        if (unused.empty()) {
            return;
        }
        std::string message = "unknown property " + inQuotes(unused.front()) + " (no class from " +
                              inQuotes(item.cls->name) + " up reads it)";
        if (item.placeholder) {
            message = "unknown key " + inQuotes(unused.front()) +
                      " (a placeholder has no properties in the file)";
        }
        if (unused.size() > 1) {
            message += "; also unread:";
            for (std::size_t i = 1; i < unused.size(); ++i) {
                message += " " + inQuotes(unused[i]);
            }
        }
        // The entry names the first unread key, and the message lists the others.
        fail(item.where + "." + shown(unused.front()), message);
    }

    void createObjects() {
        const Json& objects = doc_["objects"];
        nib_.objects.reserve(objects.size());  // so that adopting cannot throw
        items_.reserve(objects.size());
        bool sawPlaceholder = false;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Json& entry = objects[i];
            Item item;
            item.where = "objects[" + std::to_string(i) + "]";
            if (!entry.is_object()) {
                fail(item.where, "should be an object, not " + describe(entry));
            }
            item.id = requiredString(entry, "id", item.where);
            // Messages name the id as well from here on; until it is known, the index has to do.
            item.where += " (" + shown(item.id) + ")";
            // index_ holds the entries handled so far, so the later use of an id is the one
            // reported.
            if (auto it = index_.find(item.id); it != index_.end()) {
                fail(item.where, "duplicate id " + inQuotes(item.id) + " (first at objects[" +
                                     std::to_string(it->second) + "])");
            }
            const std::string className = requiredString(entry, "class", item.where);
            item.cls = findClass(className);
            if (!item.cls) {
                fail(item.where, "unknown class " + inQuotes(className));
            }
            item.chain = chainOf(item.cls, item.where);

            Coder coder(&entry, file_, item.where);
            // Both values were read above already. Asking the coder for them marks the keys as
            // used, or checkUnused would report them.
            coder.string("id");
            coder.string("class");
            item.placeholder = coder.boolean("placeholder");

            if (item.placeholder) {
                if (sawPlaceholder) {
                    fail(item.where, "a second placeholder (only the file's owner is one)");
                }
                sawPlaceholder = true;
                checkUnused(coder, item);
                // Validation has no owner, so item.object stays null and later steps judge the
                // placeholder by its chain of classes.
                if (!validating_) {
                    if (!owner_) {
                        fail(item.where, "no owner was given for the placeholder (class " +
                                             inQuotes(className) + ")");
                    }
                    if (item.cls->isInstance && !item.cls->isInstance(owner_)) {
                        fail(item.where, "the owner given is not of the placeholder's class " +
                                             inQuotes(className));
                    }
                    item.object = owner_;
                }
            } else {
                if (!item.cls->create) {
                    fail(item.where, "class " + inQuotes(className) +
                                         " is not created by files; it can only be a "
                                         "placeholder");
                }
                NSObject* made = item.cls->create(coder);
                if (!made) {
                    fail(item.where, "class " + inQuotes(className) + " created nothing");
                }
                // Taken over before any further check, so an error below releases the object
                // together with nib_.
                nib_.objects.push_back(Ref<NSObject>::adopt(made));
                item.object = made;
                // The create function comes with the registration and could return something else;
                // this ties the object to the class its entry names.
                if (item.cls->isInstance && !item.cls->isInstance(made)) {
                    fail(item.where,
                         "class " + inQuotes(className) + " created an object not of its class");
                }
                // Views read their subview list here too, so that it is read
                // (and its type checked) whatever initWithCoder does.
                if (dynamic_cast<UIView*>(made) && coder.has("subviews")) {
                    item.subviews = coder.ids("subviews");
                }
                // For an object that is not a view no subviews were read above, so such a key is
                // refused here unless the class itself reads it.
                checkUnused(coder, item);
            }
            // Each entry adds exactly one item, so its position in "objects" is also its index in
            // items_.
            index_[item.id] = i;
            nib_.byId[item.id] = item.object;
            items_.push_back(std::move(item));
        }
    }

    const Item* find(const std::string& id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &items_[it->second];
    }

    std::string classOf(const Item& item) const {
        return inQuotes(item.id) + " (class " + inQuotes(item.cls->name) + ")";
    }

    // ---- subviews

    void checkSubviews() {
        // Maps a child's id to its parent's for the links accepted so far. It stays free of loops
        // because each link is checked before it is added, so the climb below comes to an end.
        std::map<std::string, std::string> parentOf;
        for (const Item& parent : items_) {
            for (std::size_t k = 0; k < parent.subviews.size(); ++k) {
                const std::string& id = parent.subviews[k];
                const std::string where =
                    parent.where + ".subviews[" + std::to_string(k) + "] (" + shown(id) + ")";
                const Item* child = find(id);
                if (!child) {
                    fail(where, "unknown subview id " + inQuotes(id));
                }
                // Has to precede the cast: when validating, the placeholder has no object, and the
                // message would wrongly say that it is not a view.
                if (child->placeholder) {
                    fail(where, "the placeholder " + inQuotes(id) + " cannot be a subview");
                }
                if (!dynamic_cast<UIView*>(child->object)) {
                    fail(where, classOf(*child) + " is not a view");
                }
                if (auto it = parentOf.find(id); it != parentOf.end()) {
                    fail(where, inQuotes(id) + " is already a subview of " + inQuotes(it->second));
                }
                // Climbs from the parent to the topmost view; meeting the child on the way means
                // that the link would close a circle. If a already holds b and b now lists a, the
                // climb goes b, a and stops there. A view that lists itself is caught at the first
                // step.
                for (std::string up = parent.id;;) {
                    if (up == id) {
                        fail(where, "adding " + inQuotes(id) + " to " + inQuotes(parent.id) +
                                        " would make a loop");
                    }
                    auto it = parentOf.find(up);
                    if (it == parentOf.end()) {
                        break;
                    }
                    up = it->second;
                }
                parentOf[id] = parent.id;
            }
        }
    }

    void addSubviews() {
        for (const Item& parent : items_) {
            // Null for an object that is not a view, but its list of subviews is then empty, so
            // the loop below does not run.
            auto* view = dynamic_cast<UIView*>(parent.object);
            for (const std::string& id : parent.subviews) {
                // checkSubviews has already established that the id exists and names a view. Views
                // are added in the order the file lists them.
                view->addSubview(dynamic_cast<UIView*>(find(id)->object));
            }
        }
    }

    // ---- outlets and actions

    //! The three string keys of an outlet or action entry, and nothing else;
    //! `where` gains `label` once they are read.
    template <typename Label>
    void readConnection(const Json& entry, std::string& where, const char* const keys[3],
                        std::string values[3], Label label) const {
        if (!entry.is_object()) {
            fail(where, "should be an object, not " + describe(entry));
        }
        for (int i = 0; i < 3; ++i) {
            // Until all three values are read, where has no label, because the label is built from
            // them.
            values[i] = requiredString(entry, keys[i], where);
        }
        where += " (" + label() + ")";
        for (const auto& [key, value] : entry.items()) {
            if (key != keys[0] && key != keys[1] && key != keys[2]) {
                fail(where, "unknown key " + inQuotes(key));
            }
        }
    }

    const Item* requireItem(const std::string& id, const std::string& role,
                            const std::string& where) const {
        const Item* item = find(id);
        if (!item) {
            fail(where, "unknown " + role + " id " + inQuotes(id));
        }
        return item;
    }

    //! The class in `item`'s chain that declares `name` in `table`, checked
    //! against the object when there is one, or nullptr.
    template <typename Table>
    const typename Table::mapped_type* lookUp(const Item& item, Table ClassInfo::*table,
                                              const std::string& name,
                                              const std::string& where) const {
        // Starts at the object's own class, so a name declared again in a derived class takes
        // precedence over the base's.
        for (const ClassInfo* cls : item.chain) {
            auto it = (cls->*table).find(name);
            if (it == (cls->*table).end()) {
                continue;
            }
            // The chain comes from registered names, so the object itself is tested too: a setter
            // may cast it to the declaring class without a test, as the delegate outlet does.
            if (item.object && cls->isInstance && !cls->isInstance(item.object)) {
                fail(where, classOf(item) + " is not a " + inQuotes(cls->name) +
                                ", although its class names it as a base");
            }
            return &it->second;
        }
        return nullptr;
    }

    void resolveOutlets() {
        const Json* outlets = member(doc_, "outlets");
        if (!outlets) {
            return;
        }
        static const char* const keys[3] = {"object", "outlet", "target"};
        // An outlet holds one target, so a second entry for the same pair would replace the first
        // without notice.
        std::set<std::pair<std::string, std::string>> seen;
        for (std::size_t k = 0; k < outlets->size(); ++k) {
            std::string where = "outlets[" + std::to_string(k) + "]";
            std::string v[3];
            readConnection((*outlets)[k], where, keys, v,
                           [&v] { return shown(v[0]) + "." + shown(v[1]); });
            const Item* object = requireItem(v[0], "object", where);
            const Item* target = requireItem(v[2], "target", where);
            const auto* setter = lookUp(*object, &ClassInfo::outlets, v[1], where);
            if (!setter) {
                fail(where, "class " + inQuotes(object->cls->name) +
                                " and its bases have no outlet " + inQuotes(v[1]));
            }
            if (!seen.insert({v[0], v[1]}).second) {
                fail(where, "outlet " + inQuotes(v[1]) + " of " + inQuotes(v[0]) + " is set twice");
            }
            if (!accepts(*setter, *target)) {
                fail(where, "the target " + classOf(*target) + " is not of the outlet's type" +
                                typeName(setter->type));
            }
            outlets_.push_back({where, object, target, setter});
            connected_.insert({v[0], v[1]});
        }
    }

    //! Whether `target` may be an outlet's value: a made object by what it
    //! is, the placeholder (absent while checking) by its class's chain.
    bool accepts(const OutletInfo& outlet, const Item& target) const {
        // An outlet without an accepts test takes any made object at this point; its set function
        // can still refuse it in connectOutlets.
        if (!target.placeholder) {
            return !outlet.accepts || outlet.accepts(target.object);
        }
        // Types are compared for equality, so the outlet's type has to be that of a class in the
        // chain. Loading uses the same test although it has the owner, which keeps its answer the
        // same as validation's.
        for (const ClassInfo* cls : target.chain) {
            if (cls->type == outlet.type) {
                return true;
            }
        }
        return false;
    }

    //! " \"Name\"" for a registered class of that type, or "".
    static std::string typeName(std::type_index type) {
        // A linear search, needed just for error messages. If two classes share a type, the first
        // name in the map's order is given.
        for (const auto& [name, info] : registry()) {
            if (info.type == type) {
                return " " + inQuotes(name);
            }
        }
        return "";
    }

    void checkRequiredOutlets() const {
        for (const Item& item : items_) {
            // Requirements add up along the chain: an object must meet those of its bases as well
            // as its own.
            for (const ClassInfo* cls : item.chain) {
                for (const std::string& name : cls->requiredOutlets) {
                    if (!connected_.count({item.id, name})) {
                        fail(item.where, "outlet " + inQuotes(name) + " is not connected (class " +
                                             inQuotes(cls->name) + " needs it)");
                    }
                }
            }
        }
    }

    void connectOutlets() {
        for (const Outlet& o : outlets_) {
            // A placeholder target was judged by its classes alone; set sees the actual owner and
            // may still refuse it.
            if (!o.setter->set(o.object->object, o.target->object)) {
                fail(o.where, "the target " + classOf(*o.target) + " is not of the outlet's type");
            }
        }
    }

    void resolveActions() {
        const Json* actions = member(doc_, "actions");
        if (!actions) {
            return;
        }
        static const char* const keys[3] = {"control", "target", "action"};
        std::set<std::tuple<std::string, std::string, std::string>> seen;
        for (std::size_t k = 0; k < actions->size(); ++k) {
            std::string where = "actions[" + std::to_string(k) + "]";
            std::string v[3];
            readConnection((*actions)[k], where, keys, v,
                           [&v] { return shown(v[0]) + " -> " + shown(v[1]) + "." + shown(v[2]); });
            const Item* control = requireItem(v[0], "control", where);
            const Item* target = requireItem(v[1], "target", where);
            // When validating the placeholder has no object to look at.
            UIControl* asControl = dynamic_cast<UIControl*>(control->object);
            // dynamic_cast of null gives null, so an absent object is passed over while any object
            // that exists must be a control.
            if (control->object && !asControl) {
                fail(where, classOf(*control) + " is not a control");
            }
            const auto* method = lookUp(*target, &ClassInfo::actions, v[2], where);
            if (!method) {
                fail(where, "class " + inQuotes(target->cls->name) +
                                " and its bases have no action " + inQuotes(v[2]));
            }
            // A control may have several targets or actions; just the same triple again is
            // refused, as it would register one action twice.
            if (!seen.insert({v[0], v[1], v[2]}).second) {
                fail(where, "the same action is connected twice");
            }
            checkSenderValues(*method, asControl, *control, v[2], where);
            actions_.push_back({where, asControl, target, method});
        }
    }

    //! A slider's whole range must be what its action takes.
    void checkSenderValues(const ActionInfo& method, UIControl* control, const Item& item,
                           const std::string& name, const std::string& where) const {
        // Null for an absent control as well as for one that is not a slider, and neither has a
        // range to check.
        auto* slider = dynamic_cast<UISlider*>(control);
        if (!method.senderValues || !slider) {
            return;
        }
        const ValueRange& range = *method.senderValues;
        // The ends are inclusive: a slider from 0 to 1 fits an action that takes 0 to 1, while one
        // from 0 to 2 does not.
        if (slider->minimumValue() < range.min || slider->maximumValue() > range.max) {
            std::ostringstream message;
            message << "the slider " << inQuotes(item.id) << " runs from " << slider->minimumValue()
                    << " to " << slider->maximumValue() << ", beyond what " << inQuotes(name)
                    << " takes (" << range.min << " to " << range.max << ")";
            fail(where, message.str());
        }
    }

    void connectActions() {
        for (const Action& a : actions_) {
            // When loading, each item has an object and resolveActions has refused those that are
            // not controls, so control is not null here.
            a.control->addTarget(a.target->object, a.method->send,
                                 a.control->defaultControlEvents());
        }
    }

    std::string file_;
    // Not owned. Null means that file_ is to be read from disk; otherwise file_ is just the name
    // used in errors.
    const std::string* text_;
    NSObject* owner_;
    bool validating_;
    Json doc_;
    Nib nib_;  // holds every created object; an error releases them with it
    // outlets_ and actions_ point into this vector, so it must not change after createObjects.
    std::vector<Item> items_;
    std::map<std::string, std::size_t> index_;
    std::vector<Outlet> outlets_;
    std::set<std::pair<std::string, std::string>> connected_;  // (object id, outlet)
    std::vector<Action> actions_;
};

}  // namespace

// ---- InterfaceError

InterfaceError::InterfaceError(std::string file, std::string entry, const std::string& message)
    : std::runtime_error(file + ": " + (entry.empty() ? "" : entry + ": ") + message),
      file_(std::move(file)),
      entry_(std::move(entry)) {}

// ---- Coder

Coder::Coder(const void* json, std::string file, std::string entry)
    : json_(json), file_(std::move(file)), entry_(std::move(entry)) {}

Coder::~Coder() = default;

// Does not mark the key as used, so asking whether it is there does not make an unknown key
// acceptable.
bool Coder::has(const std::string& key) const {
    return member(asJson(json_), key) != nullptr;
}

void Coder::fail(const std::string& key, const char* expected) const {
    // Looks the value up again so that the message can say what was found in place of the expected
    // kind.
    const Json* value = member(asJson(json_), key);
    throw InterfaceError(file_, entry_ + "." + key,
                         inQuotes(key) + " should be " + expected + ", not " +
                             (value ? describe(*value) : std::string("missing")));
}

std::string Coder::string(const std::string& key, const std::string& fallback) {
    // Marked before anything can return or throw, so a key counts as known once a class has asked
    // for it, present or not.
    markUsed(used_, key);
    const Json* value = member(asJson(json_), key);
    if (!value) {
        return fallback;
    }
    if (!value->is_string()) {
        fail(key, "a string");
    }
    return value->get<std::string>();
}

double Coder::number(const std::string& key, double fallback) {
    markUsed(used_, key);
    const Json* value = member(asJson(json_), key);
    if (!value) {
        return fallback;
    }
    // Every number a class reads ends up in a float.
    if (!value->is_number() || !(std::fabs(value->get<double>()) <= kLargestFloat)) {
        // The comparison is negated so that a NaN, for which <= is false, would be refused as
        // well.
        fail(key, "a number (finite, within the range of a float)");
    }
    return value->get<double>();
}

bool Coder::boolean(const std::string& key, bool fallback) {
    markUsed(used_, key);
    const Json* value = member(asJson(json_), key);
    if (!value) {
        return fallback;
    }
    // Numbers do not stand in for truth values: 0 and 1 are errors.
    if (!value->is_boolean()) {
        fail(key, "true or false");
    }
    return value->get<bool>();
}

CGRect Coder::rect(const std::string& key, CGRect fallback) {
    markUsed(used_, key);
    const Json* value = member(asJson(json_), key);
    if (!value) {
        return fallback;
    }
    const char* expected =
        "a rectangle [x, y, width, height] of numbers from -2048 to 2048, the size not negative";
    static_assert(kInterfaceMaxExtent == 2048.0, "the message names the limit");
    // The length is settled before v[0] to v[3] are read, and the element types before
    // get<double>, which throws for a value that is not a number.
    if (!value->is_array() || value->size() != 4 || !allNumbers(*value)) {
        fail(key, expected);
    }
    // A view's size becomes the size of its buffers: bounded here, before
    // anything is allocated from it.
    for (const auto& n : *value) {
        // Tested in double, before narrowing: 2048.0001 is refused here, whereas as a float it
        // would round to 2048 and pass.
        if (std::fabs(n.get<double>()) > kInterfaceMaxExtent) {
            fail(key, expected);
        }
    }
    const auto& v = *value;
    const CGRect r =
        CGRectMake(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>());
    if (r.size.width < 0 || r.size.height < 0) {
        fail(key, expected);
    }
    return r;
}

UIColor Coder::color(const std::string& key, UIColor fallback) {
    markUsed(used_, key);
    const Json* value = member(asJson(json_), key);
    if (!value) {
        return fallback;
    }
    const char* expected = "a colour [red, green, blue] or [red, green, blue, alpha] from 0 to 1";
    if (!value->is_array() || (value->size() != 3 && value->size() != 4) || !allNumbers(*value)) {
        fail(key, expected);
    }
    for (const auto& c : *value) {
        if (c.get<double>() < 0.0 || c.get<double>() > 1.0) {
            fail(key, expected);
        }
    }
    const auto& v = *value;
    // Three numbers mean an opaque colour: [1, 0, 0] becomes red with alpha 1.
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
            v.size() == 4 ? v[3].get<float>() : 1.0f};
}

// Returns the ids as written, repeats included. Whether they exist and may be used is left to
// checkSubviews.
std::vector<std::string> Coder::ids(const std::string& key) {
    markUsed(used_, key);
    const Json* value = member(asJson(json_), key);
    if (!value) {
        return {};
    }
    if (!value->is_array()) {
        fail(key, "an array of ids");
    }
    std::vector<std::string> result;
    result.reserve(value->size());
    for (const auto& id : *value) {
        if (!id.is_string() || id.get<std::string>().empty()) {
            fail(key, "an array of ids (non-empty strings)");
        }
        result.push_back(id.get<std::string>());
    }
    return result;
}

std::vector<std::string> Coder::unusedKeys() const {
    std::vector<std::string> unused;
    const Json& object = asJson(json_);
    // items() would walk an array or a single value too, so anything but an object is turned away
    // first.
    if (!object.is_object()) {
        return unused;
    }
    for (const auto& [key, value] : object.items()) {
        bool read = false;
        for (const auto& k : used_) {
            read = read || k == key;
        }
        if (!read) {
            unused.push_back(key);
        }
    }
    return unused;
}

// ---- classes

void registerClass(ClassInfo info) {
    std::string name = info.name;
    // Assigns over an existing entry in the same map node, so pointers obtained earlier from
    // findClass then see the new class.
    registry()[name] = std::move(info);
}

// Null for an unknown name. The pointer goes into the registry, which keeps ownership.
const ClassInfo* findClass(const std::string& name) {
    auto& classes = registry();
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : &it->second;
}

// ---- loading

NSObject* Nib::object(const std::string& id) const {
    // An unknown id gives null, and so does the placeholder of a file loaded for validation.
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

Nib loadInterfaceFile(const std::string& name, NSObject* owner) {
    return Loader(resourcePath(name, "json").string(), nullptr, owner, false).run();
}

// Runs the classes' create functions on the file's entries, so their own property checks apply
// too, but connects nothing and sends no awakeFromNib. Throws InterfaceError at the first problem.
void validateInterfaceFile(const std::string& name) {
    // The objects are made and checked, then released with the Nib here.
    Nib unconnected = Loader(resourcePath(name, "json").string(), nullptr, nullptr, true).run();
}

void validateInterfaceFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(resourceDir(), ec)) {
        if (entry.path().extension() == ".json") {
            names.push_back(entry.path().stem().string());
        }
    }
    // Directory order is unspecified. Sorting makes the error reported the same on every run,
    // since the first bad file ends the loop by throwing.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        validateInterfaceFile(name);
    }
}

// Nothing is read from disk here: file is a label for errors. The Loader keeps a pointer to text,
// which the caller's string outlives, as the Loader is gone when the statement ends.
Nib loadInterfaceText(const std::string& file, const std::string& text, NSObject* owner) {
    return Loader(file, &text, owner, false).run();
}

void validateInterfaceText(const std::string& file, const std::string& text) {
    Nib unconnected = Loader(file, &text, nullptr, true).run();
}

}  // namespace platform
