/*
 * Feeds selected fields of module records into a hash calculator in a fixed order. The hash
 * functions add to a calculator owned by the caller, so they can be chained, while
 * digestModuleList() creates its own and returns the finished digest. Reordering the calls or
 * fields changes the resulting digests.
 */
#include "answers/ModuleDigests.h"

#include "answers/PlatformObjects.h"
#include "module/ZorvModule.h"

namespace zorvcore {

namespace {

void addByte(host::IHashCalculator& hash, std::uint8_t byte) { hash.addBytes(&byte, 1); }

void addWord(host::IHashCalculator& hash, std::uint32_t value) {
    // Shifting fixes the byte order whatever the host's: 0x01020304 is fed as 04 03 02 01.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    hash.addBytes(bytes, sizeof bytes);
}

}  // namespace

void hashModuleDescriptor(host::IHashCalculator& hash, host::IModuleIdResolver& resolver,
                          const host::ModuleDescriptor& descriptor) {
    hash.addText(resolver.formatModuleRef(descriptor.ref));
    hash.addText(descriptor.text1);
    hash.addText(descriptor.text2);
    addWord(hash, descriptor.value);
}

void hashMethodDef(host::IHashCalculator& hash, const host::MethodDef& definition) {
    hash.addText(definition.name);
    addByte(hash, definition.isFunction);
    for (const host::MethodParameterDef& parameter : definition.parameters) {
        // Of a parameter only these two flags count, so a change elsewhere in it leaves the digest
        // as it was.
        addByte(hash, parameter.hasDefault);
        addByte(hash, parameter.byValue);
    }
}

void hashMethodDefs(host::IHashCalculator& hash, const std::vector<host::MethodDef>& definitions) {
    // An empty list adds nothing to the hash.
    for (const host::MethodDef& definition : definitions) hashMethodDef(hash, definition);
}

std::array<std::uint8_t, 16> digestModuleList(const host::ModuleDefsAnswer& answer, host::IModuleIdResolver& resolver) {
    auto hash = createHashCalculator();
    if (!hash) throwAssertionFailure("hashCalculator != nullptr");
    // The cast drops higher bits: flags of 0x1FF are fed as 0xFF.
    addByte(*hash, static_cast<std::uint8_t>(answer.flags));
    hashModuleDescriptor(*hash, resolver, answer.root.descriptor);
    // The lists are walked through pointers, which avoids copying them.
    for (const auto* list : {&answer.list1, &answer.list2, &answer.list3})
        for (const host::ModuleDefsEntry& entry : *list) hashModuleDescriptor(*hash, resolver, entry.descriptor);
    return hash->getDigest();
}

}  // namespace zorvcore
