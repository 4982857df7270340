// The URL query text of parameters, as the stream service builds it.
#pragma once
#include "core/Params.h"
#include "host/Services.h"

namespace zorvcore {

void buildStreamQueryText(core::WString& result, const core::ParamMap& params, host::CharConverter converter);

}  // namespace zorvcore
