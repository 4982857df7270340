// Values of the platform as components: numbers, texts and binary data.
// Every value can be stored and read back (settings storages keep them).
#pragma once
#include <functional>
#include <string_view>

#include "core/Component.h"
#include "core/Numeric.h"
#include "core/Streams.h"
#include "core/Strings.h"

namespace core {

// A number or text value.
struct IValue : IUnknown {
    static constexpr Guid iid = guid("FD7B6CC3-DC8E-11D2-B8D0-008048DA0335");
    virtual Numeric getNumber() = 0;     // 0 for a text that is not a number
    virtual WString getTextValue() = 0;  // the number's canonical text for numbers
};

// A binary value over a stream.
struct IBinaryDataValue : IUnknown {
    static constexpr Guid iid = guid("1A63AB62-8D3F-4FBD-AF55-FEDC707AAB54");
    // The data, readable from its start (a stream of its own for each call).
    virtual ComPtr<IRandomAccessStream> getStream() = 0;
    virtual std::uint64_t size() = 0;
};

// A value that can be written out and made again by its kind.
struct IStorableValue : IUnknown {
    static constexpr Guid iid = guid("3C9F0B7E-61A4-4D25-8E13-5B7A2D9C4F60");
    virtual std::string storageKind() = 0;  // e.g. "number", "text", "binary"
    virtual NString serialize() = 0;
};

ComPtr<IValue> create_number_value(const Numeric& value);
ComPtr<IValue> create_text_value(const WString& value);
// A binary value holding a copy of the stream's content from its start.
ComPtr<IBinaryDataValue> create_binary_data_val_ex(IRandomAccessStream* stream);
ComPtr<IBinaryDataValue> create_binary_data_value(std::string_view bytes);

// Makes a value again from its kind and serialised form; null for an unknown
// kind or malformed data.
using ValueReader = std::function<ComPtr<IUnknown>(std::string_view data)>;
void register_value_kind(const std::string& kind, ValueReader reader);
ComPtr<IUnknown> read_stored_value(std::string_view kind, std::string_view data);

}  // namespace core
