// Interface files: JSON in the resources folder that describe objects, their
// properties, outlets and actions, loaded at run time.
//
//   {
//     "objects": [
//       {"id": "owner", "class": "FlipViewController", "placeholder": true},
//       {"id": "root", "class": "UIView", "frame": [0, 0, 480, 320],
//        "backgroundColor": [0.1, 0.1, 0.1, 1], "subviews": ["done"]},
//       {"id": "done", "class": "UIButton", "frame": [10, 10, 60, 30], "title": "Done"}
//     ],
//     "outlets": [{"object": "owner", "outlet": "view", "target": "root"}],
//     "actions": [{"control": "done", "target": "owner", "action": "returnToMain:"}]
//   }
//
// "placeholder" marks the file's owner, which the loader is given rather
// than creates. Every other object is created by its registered class and
// reads its properties through a Coder; a property that no class in its
// chain reads is an error, as are unknown classes, outlets and actions.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/ui/CGGeometry.h"
#include "platform/ui/NSObject.h"

namespace platform {

//! What went wrong in which file at which entry.
class InterfaceError : public std::runtime_error {
  public:
    InterfaceError(std::string file, std::string entry, const std::string& message);
    const std::string& file() const { return file_; }
    const std::string& entry() const { return entry_; }

  private:
    std::string file_;
    std::string entry_;
};

//! One object's properties as its class reads them; every getter marks the
//! key as used. Reading a key of the wrong type throws InterfaceError.
class Coder {
  public:
    Coder(const void* json, std::string file, std::string entry);
    ~Coder();

    bool has(const std::string& key) const;
    std::string string(const std::string& key, const std::string& fallback = {});
    double number(const std::string& key, double fallback = 0.0);
    bool boolean(const std::string& key, bool fallback = false);
    CGRect rect(const std::string& key, CGRect fallback = {});
    UIColor color(const std::string& key, UIColor fallback = {});
    //! The ids listed under `key` (for "subviews").
    std::vector<std::string> ids(const std::string& key);

    //! Keys nobody read, for the loader's check.
    std::vector<std::string> unusedKeys() const;
    const std::string& file() const { return file_; }
    const std::string& entry() const { return entry_; }

  private:
    [[noreturn]] void fail(const std::string& key, const char* expected) const;
    const void* json_;
    std::string file_;
    std::string entry_;
    std::vector<std::string> used_;
};

//! An outlet: a property of its object that the file sets to another of
//! its objects.
struct OutletInfo {
    //! Sets the outlet; false when the value is not of the outlet's type.
    std::function<bool(NSObject* self, NSObject* value)> set;
    //! Whether an object is of the outlet's type.
    std::function<bool(NSObject* value)> accepts;
    //! The outlet's type, so that a placeholder target (which has no object
    //! while a file is checked) is judged by its registered class.
    std::type_index type = typeid(void);
};

//! The values a control may send to an action.
struct ValueRange {
    double min = 0.0;
    double max = 0.0;
};

//! An action: a method a control calls with itself as the sender.
struct ActionInfo {
    std::function<void(NSObject* self, NSObject* sender)> send;
    //! When set, a slider connected to the action must run within it.
    std::optional<ValueRange> senderValues;
};

//! A class the interface files may name.
struct ClassInfo {
    std::string name;
    std::string base;  // "" for a root class
    //! Creates an object (one reference, the caller's) and lets it read its
    //! properties; nullptr for classes that only appear as placeholders.
    std::function<NSObject*(Coder&)> create;
    //! Whether an object is of this class (for a placeholder's class check).
    std::function<bool(NSObject*)> isInstance;
    //! The C++ class, matched against an outlet's type.
    std::type_index type = typeid(void);
    std::map<std::string, OutletInfo> outlets;
    //! Outlets (of this class or a base) that every file must connect for an
    //! object of this class, because the class uses them unchecked.
    std::vector<std::string> requiredOutlets;
    std::map<std::string, ActionInfo> actions;
};

//! The usual entries of a class T made with `new T` and initWithCoder.
template <typename T>
ClassInfo classInfo(std::string name, std::string base) {
    ClassInfo info;
    info.name = std::move(name);
    info.base = std::move(base);
    info.create = [](Coder& coder) -> NSObject* {
        T* object = new T();
        try {
            object->initWithCoder(coder);
        } catch (...) {
            object->release();
            throw;
        }
        return object;
    };
    info.isInstance = [](NSObject* object) { return dynamic_cast<T*>(object) != nullptr; };
    info.type = typeid(T);
    return info;
}

//! An outlet entry from a setter taking V* whose value must be a Value (V
//! itself or a class derived from it), for an outlet that a subclass narrows.
template <typename Value, typename T, typename V>
OutletInfo outletOf(void (T::*setter)(V*)) {
    static_assert(std::is_base_of_v<V, Value>, "the outlet's value must be a kind of V");
    OutletInfo info;
    info.set = [setter](NSObject* self, NSObject* value) {
        Value* typed = dynamic_cast<Value*>(value);
        if (value && !typed) {
            return false;
        }
        (static_cast<T*>(self)->*setter)(typed);
        return true;
    };
    info.accepts = [](NSObject* value) { return dynamic_cast<Value*>(value) != nullptr; };
    info.type = typeid(Value);
    return info;
}

//! An outlet entry from a setter taking V*.
template <typename T, typename V>
OutletInfo outlet(void (T::*setter)(V*)) {
    return outletOf<V>(setter);
}

//! An action entry from a method taking the sender.
template <typename T>
ActionInfo action(void (T::*method)(NSObject*)) {
    ActionInfo info;
    info.send = [method](NSObject* self, NSObject* sender) {
        (static_cast<T*>(self)->*method)(sender);
    };
    return info;
}

//! An action entry whose sender's value must lie within `values`.
template <typename T>
ActionInfo action(void (T::*method)(NSObject*), ValueRange values) {
    ActionInfo info = action(method);
    info.senderValues = values;
    return info;
}

//! Registers a class once, next to its definition.
void registerClass(ClassInfo info);
//! The registered class, or nullptr.
const ClassInfo* findClass(const std::string& name);

//! The objects of one loaded file, each held by one reference.
struct Nib {
    std::vector<Ref<NSObject>> objects;
    NSObject* object(const std::string& id) const;
    std::map<std::string, NSObject*> byId;
};

//! Loads "name.json" from the resources folder: creates the objects, adds
//! subviews, connects outlets and actions, then sends every created object
//! awakeFromNib in file order. `owner` stands for the placeholder.
//! Throws InterfaceError.
Nib loadInterfaceFile(const std::string& name, NSObject* owner);

//! Checks a file the way loading would: builds its objects and checks every
//! property, outlet (its target's class too) and action, and that the outlets
//! a class requires are there, but connects and awakens nothing, then lets
//! the objects go. Throws InterfaceError.
void validateInterfaceFile(const std::string& name);

//! Checks every interface file in the resources folder, in name order.
void validateInterfaceFiles();

//! The same two from text already in memory; `file` names it in errors.
Nib loadInterfaceText(const std::string& file, const std::string& text, NSObject* owner);
void validateInterfaceText(const std::string& file, const std::string& text);

//! The limits a file is held to, so that what passes the check runs.
inline constexpr std::size_t kInterfaceFileMaxBytes = 1 << 20;
//! Arrays and objects nested deeper than this are refused.
inline constexpr int kInterfaceMaxNesting = 32;
//! Every coordinate and size of a rectangle lies within this many points.
inline constexpr double kInterfaceMaxExtent = 2048.0;

}  // namespace platform
