/*
 * Feeds the state behind the cached command-interface answers into a calculator that the caller
 * owns, reads out and may feed further. The pieces go in one after another in a fixed order, and
 * missing parts are replaced by null values or skipped instead of failing. Integers are broken
 * into bytes by shifting, so the digest does not depend on the machine's byte order. A change to
 * the order, widths or type codes changes the resulting tags.
 */
#include "servers/cmi/CmiStateDigest.h"

#include <cstdint>
#include <string>

#include "core/Value.h"
#include "host/CommandInterface.h"
#include "host/Modules.h"

namespace zorvcore {

namespace {

// The type codes of functional-option values: boolean, number, text; 0 for
// an empty value and 1 for any other, which add no value bytes.
constexpr std::uint32_t kOptionEmpty = 0;
constexpr std::uint32_t kOptionOther = 1;
constexpr std::uint32_t kOptionNumber = 3;
constexpr std::uint32_t kOptionText = 4;

void addGuid(host::IHashCalculator& hash, const core::Guid& id) { hash.addBytes(id.bytes.data(), id.bytes.size()); }

// Low byte first: the type code 3 is fed as 03 00 00 00.
void addUInt32(host::IHashCalculator& hash, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    hash.addBytes(bytes, sizeof bytes);
}

void addUInt64(host::IHashCalculator& hash, std::uint64_t value) {
    std::uint8_t bytes[8];
    // Byte i holds bits 8*i to 8*i+7, so 258 is fed as 02 01 and then six zero bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    hash.addBytes(bytes, sizeof bytes);
}

// One functional option: its name, its type code and its value's bytes.
void addOption(host::IHashCalculator& hash, const core::WString& name, const host::Value& value) {
    hash.addText(name);
    core::WString text;
    // The order of the tests decides the code: emptiness comes first, then text, and a value that
    // yields text is not tried as a number.
    if (value.isEmpty()) {
        addUInt32(hash, kOptionEmpty);
    } else if (value.getText(text)) {
        addUInt32(hash, kOptionText);
        hash.addText(text);
    } else if (auto number = value.as<core::IValue>()) {
        addUInt32(hash, kOptionNumber);
        addUInt64(hash, static_cast<std::uint64_t>(number->getNumber().toInt64()));
    } else {
        addUInt32(hash, kOptionOther);
    }
}

}  // namespace

void computeCmiStateDigest(host::IInfoBaseContext* infoBase, host::ICallTarget* target,
                           const host::ContextInfoRecord& record, host::IHashCalculator& hash) {
    const auto owners = core::query<host::IOwnerModules>(infoBase->getOwnerModules().get());
    // The null version is fed in place of a missing one, so this piece is present in both cases.
    const host::ObjectVersion version = owners ? owners->getVersion() : host::kNullObjectVersion;
    hash.addBytes(version.data(), version.size());

    addGuid(hash, record.id3);

    if (owners)
        for (const core::Guid& id : owners->getContextModuleIds(record.ids, core::kNullGuid)) addGuid(hash, id);

    host::NamedValueMap options;
    // Options are fed only when the target reports success; a null target or a false return adds
    // no bytes.
    if (target && target->getFuncOptionParams(host::kFuncOptionParamsInterface, options))
        for (const auto& [name, value] : options) addOption(hash, name, value);

    const auto state = core::query<host::IInterfaceState>(infoBase->getInterfaceState().get());
    addGuid(hash, state ? state->getId() : core::kNullGuid);
}

}  // namespace zorvcore
