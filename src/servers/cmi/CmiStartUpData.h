// The start-up data of the main window, which the start data and the
// interface updates share, and the settings text of a request's options.
#pragma once
#include <cstdint>

#include "host/CommandInterface.h"
#include "host/InfoBase.h"

namespace zorvcore {

// Fills the record from the command-interface object: the start handler,
// the first fragments (for the start page's options, with the start flag),
// the pictures of the start point and of the navigation items of the first
// fragments, the second fragments and the shortcuts. Without an object the
// record stays as it was made.
void fillCmiStartUpData(host::ICommandInterface* commandInterface, host::ClientCmiStartUpData& data,
                        std::uint8_t startFlag);

// The user's settings text for the options; empty when the command-interface
// object is missing or keeps no settings.
core::WString getCmiSettingsText(host::IInfoBaseContext* infoBase, const host::CmiOptions& options);

// A new start-data service; an internal failure when the runtime has none.
core::ComPtr<host::ICmiStartDataService> getCmiStartDataService();

}  // namespace zorvcore
