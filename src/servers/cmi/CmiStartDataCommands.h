// The start-up data of the main window and the interface updates, which share its filling.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiStartDataCommands {
public:
    static void cmiStartData(zorv::IRequestContext* context, std::uint8_t startFlag);
    static void cmiUpdateInterface(zorv::IRequestContext* context, std::uint8_t startFlag);
    // The start flag the command-interface serializer reads of the query (false unless it says so).
    static std::uint8_t readStartFlag(zorv::IRequestContext* context);
};

}  // namespace zorvcore
