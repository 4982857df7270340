// What the JSON component's readers share: the bounds of the text they read
// and the text a text reader took from its stream.
#pragma once
#include <cstddef>
#include <string>

#include "core/Component.h"

namespace json {

// The largest text a reader takes (bytes), and the deepest nesting of
// objects and arrays it accepts.
inline constexpr std::size_t kMaxTextSize = 1024 * 1024;
inline constexpr std::size_t kMaxNestingDepth = 64;

// The text of a text reader (its own objects answer it beside ITextReader).
struct ITextSource : core::IUnknown {
    static constexpr core::Guid iid = core::guid("0D6B3E92-7A41-4C58-9F1E-2B8C5A7D3E14");
    // Whether open has taken a text.
    virtual bool isOpen() = 0;
    // The UTF-8 text taken by open.
    virtual const std::string& text() = 0;
};

}  // namespace json
