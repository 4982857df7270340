// An exception object that can be written as a brace list and read back,
// so that an exception travels between components in its list form.
#pragma once
#include "core/Component.h"
#include "core/ListStream.h"

namespace core {

struct IListSerializableException : IUnknown {
    static constexpr Guid iid = guid("B8E3A5D1-6F29-4C07-9A4E-2D1C7B0F5E83");
    virtual void serialize(ListOutStream& out) const = 0;
    virtual void deserialize(ListInStream& in) = 0;
};

}  // namespace core
