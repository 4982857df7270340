// The JSON form of the document objects: the data-object factory builds a
// document of a type (host/Documents.h, k...TypeId) by creating its class
// and letting it load the JSON text. Every document class answers this.
#pragma once
#include "core/Component.h"
#include "core/Strings.h"

namespace host {

struct IJsonDocument : core::IUnknown {
    static constexpr core::Guid iid = core::guid("7A3D05E9-C148-4B62-9F0E-D83B26A1C57F");
    // Replaces the document by the one the JSON text describes; a text that
    // describes none raises core::IllegalArgumentException with what is wrong.
    virtual void loadJson(const core::NString& json) = 0;
};

}  // namespace host
