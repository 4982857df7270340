// The classes of the JSON component (class records in JsonModule.cpp).
#pragma once
#include "core/Component.h"

namespace json {

using core::Guid;

// A new text reader, token reader or writer for each creation.
core::Result createJsonTextReader(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createJsonReader(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createJsonWriter(core::IUnknown* outer, const Guid& iid, void** out);

}  // namespace json
