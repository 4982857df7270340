// Named objects of a session's form context: an open form, a document shown
// in a form. A provider stands for one such object: attached to the infobase
// context of a call, it yields the object it stands for.
#pragma once
#include <map>

#include "core/Component.h"
#include "core/Strings.h"

namespace host {

struct IInfoBaseContext;

// An object that an attribute path walks through: its presentation (texts
// by language code) and its child for a path element.
struct INamedObject : core::IUnknown {
    static constexpr core::Guid iid = core::guid("6D187D60-3DB6-4978-BC95-62701AA25336");
    virtual std::map<core::WString, core::WString> getPresentation() = 0;
    // Null when the element names no child.
    virtual core::ComPtr<INamedObject> getChild(const core::WString& element) = 0;
};

struct INamedObjectProvider : core::IUnknown {
    static constexpr core::Guid iid = core::guid("1D9A79A3-30D6-4C8E-952E-DE0836BC9441");
    virtual void attach(IInfoBaseContext* context) = 0;
    // The object the provider stands for; null when there is none.
    virtual core::ComPtr<core::IUnknown> currentObject() = 0;
};

// Turns a name of a parameter record into the object of the session's form
// context registered under it (the resource servers hand one to the
// serializers that read such records).
struct IContextObjectResolver : core::IUnknown {
    static constexpr core::Guid iid = core::guid("A52293DE-DF7F-4686-9946-F0AC2F7B81E4");
    // The object, or null when the name names none.
    virtual void resolve(core::ComPtr<core::IUnknown>& object, const core::NString& name) = 0;
};

}  // namespace host
