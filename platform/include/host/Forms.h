// Interfaces of the forms component that the form server calls: its error
// service, the identifiers of forms and their text form.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Guid.h"
#include "core/Strings.h"

namespace host {

using core::Guid;
using core::WString;

// The kind of the exceptions that the forms component raises.
inline constexpr Guid kFormsExceptionKind = core::guid("C41E9B07-6D3A-4F58-8E2B-A07F5D19C364");

// The forms component's raising of failures (a process service).
struct IFormsErrorService : core::IUnknown {
    static constexpr Guid iid = core::guid("4BDAA0E3-526E-4BC7-9A5C-8768B5E5CAB3");
    // Raises the component's exception of the code (kFormsExceptionKind,
    // its error code the code, its description the component's text of the
    // code); the four texts and the flag complete the failure's record.
    virtual void raise(std::int32_t code, const WString& text1, const WString& text2, const WString& text3,
                       const WString& text4, std::int32_t flag) = 0;
};

// The identifier of a form: the type number, the object's UUID, a flag and
// the texts the form shares with its copies (left out of the text form).
struct CompositeID {
    std::int32_t type = 0;
    Guid objectId{};
    bool flag = true;
    std::shared_ptr<const std::map<WString, WString>> texts;
};

// The platform's text form of a type-and-object identifier: "<type>:<object>"
// or the object alone (type 0), the object a UUID or a decimal number below
// 2^48 (a number stands for the UUID whose last twelve hex digits hold it).
// False, and the identifier unchanged, for any other text.
bool parseCompositeIdText(std::u16string_view text, CompositeID& id);
// "<type>:<uuid>".
WString compositeIdText(const CompositeID& id);

// The text form of form identifiers.
struct IFormIdConverter : core::IUnknown {
    static constexpr Guid iid = core::guid("6235A623-C868-4F8A-9CE7-DFD41854312E");
    static constexpr Guid clsid = core::guid("9B7E2C45-1F83-4A6D-B0C9-3D58E1A4F726");
    virtual WString formatFormId(const CompositeID& id) = 0;
    // False, and the identifier unchanged, when the text is no identifier.
    virtual bool parseFormId(const WString& text, CompositeID& id) = 0;
};

}  // namespace host
