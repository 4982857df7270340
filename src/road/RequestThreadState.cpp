/*
 * Applies a request's base location and locale to the resource registry and the thread, and puts
 * the earlier values back; each apply step leaves things unchanged when its header or service is
 * missing.
 */
#include "road/RequestThreadState.h"

#include "host/ExtensionHeaders.h"
#include "host/Registry.h"
#include "host/Services.h"
#include "module/HostServices.h"

namespace zorvcore {

BaseLocationState applyBaseLocation(host::IHttpRequest* request) {
    BaseLocationState state;
    WString location;
    auto* registry = getResourceRegistry();
    if (registry && request->getHeader(host::headers::kBaseLocation, location)) {
        state.previous = registry->setBaseLocation(core::url_decode(location, false));
        state.set = true;
    }
    return state;
}

// The flag decides, not the text, so an empty previous location is restored too.
void restoreBaseLocation(const BaseLocationState& state) {
    if (!state.set) return;
    if (auto* registry = getResourceRegistry()) registry->setBaseLocation(state.previous);
}

void applyRequestLocale(const core::Locale&, host::IHttpRequest* request) {
    core::NString header;
    auto* streams = getStreamService();
    if (!streams || !request->getHeaderById(host::kHeaderAcceptLanguage, header)) return;
    WString name = streams->getLocaleName(header);
    // An empty name means no usable locale, and the thread keeps its own.
    if (!name.empty()) core::Thread::setResourceLocale(core::Locale(name));
}

void restoreResourceLocale(const core::Locale& saved) {
    if (core::Thread::resourceLocale().name() != saved.name()) core::Thread::setResourceLocale(saved);
}

}  // namespace zorvcore
