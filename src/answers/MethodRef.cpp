/*
 * Compares two references field by field, where the first difference decides and later fields are
 * not looked at. Only the sign of the result carries the order.
 */
#include "answers/MethodRef.h"

#include <cstring>

namespace zorvcore {

std::int32_t compareMethodDefEntry(const MethodRef& a, const MethodRef& b) {
    if (&a == &b) return 0;
    auto difference = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::int32_t>(x - y); };
    if (a.kind != b.kind) return difference(a.kind, b.kind);
    if (int r = core::compareNoCase(a.firstText, b.firstText)) return r;
    if (int r = core::compareNoCase(a.ownerName, b.ownerName)) return r;
    auto compareBytes = [](const core::Guid& x, const core::Guid& y) -> std::int32_t {
        // The first unequal byte decides: 0x02 against 0x10 gives 2 - 16 = -14.
        for (std::size_t i = 0; i < x.bytes.size(); ++i)
            if (x.bytes[i] != y.bytes[i]) return static_cast<std::int32_t>(x.bytes[i]) - y.bytes[i];
        return 0;
    };
    if (std::int32_t r = compareBytes(a.firstId, b.firstId)) return r;
    if (std::int32_t r = compareBytes(a.secondId, b.secondId)) return r;
    if (a.value != b.value) return difference(a.value, b.value);
    // memcmp promises only a sign, so the result is reduced to -1, 0 or 1.
    int r = std::memcmp(a.version.data(), b.version.data(), a.version.size());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace zorvcore
