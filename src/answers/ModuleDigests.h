// The digests of module records that serve as entity tags: of a module
// descriptor, of a list of method definitions and of a client module tree.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "host/Modules.h"
#include "host/Services.h"

namespace zorvcore {

// The text form of the descriptor's reference (by the resolver), its two
// texts and its 32-bit value as 4 bytes, low byte first.
void hashModuleDescriptor(host::IHashCalculator& hash, host::IModuleIdResolver& resolver,
                          const host::ModuleDescriptor& descriptor);
// One definition: its name, its first flag, then each parameter's two flags.
void hashMethodDef(host::IHashCalculator& hash, const host::MethodDef& definition);
// Every definition of the list, in its order.
void hashMethodDefs(host::IHashCalculator& hash, const std::vector<host::MethodDef>& definitions);
// The low byte of the flags, the root's descriptor and the descriptors of
// the three lists in order; children take no part.
std::array<std::uint8_t, 16> digestModuleList(const host::ModuleDefsAnswer& answer, host::IModuleIdResolver& resolver);

}  // namespace zorvcore
