// The state that the command interface's cached answers depend on, fed into
// a hash calculator: the entity tags of the start-up data, the fragments and
// the function menu are digests of it.
#pragma once
#include "host/InfoBase.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace zorvcore {

// Feeds, in this order: the owner modules' version; the record's identifier
// that follows its identifier list (id3); the identifiers of the modules the
// record's context sees; the functional options of the interface (name, a
// 4-byte type code, the value's bytes by type); the interface-state UUID.
// Without owner modules or interface state their null values are fed; a
// call target without options for the interface adds none.
void computeCmiStateDigest(host::IInfoBaseContext* infoBase, host::ICallTarget* target,
                           const host::ContextInfoRecord& record, host::IHashCalculator& hash);

}  // namespace zorvcore
