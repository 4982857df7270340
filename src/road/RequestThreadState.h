// The state of the thread that a request changes while it runs: the base
// location of the resource registry and the resource locale of the
// thread, taken from the request and given back whatever way it ends.
#pragma once
#include "core/Locale.h"
#include "core/Strings.h"
#include "host/Http.h"

namespace zorvcore {

using core::WString;

struct BaseLocationState {
    bool set = false;
    WString previous;
};
// The request's "Ovra-BaseLocation" (URL-decoded) as the registry's base location.
BaseLocationState applyBaseLocation(host::IHttpRequest* request);
void restoreBaseLocation(const BaseLocationState& state);
// The locale the stream service names for the request's Accept-Language.
void applyRequestLocale(const core::Locale& saved, host::IHttpRequest* request);
void restoreResourceLocale(const core::Locale& saved);

// Restores the thread state a request changed, whatever way it ends.
struct RequestThreadState {
    explicit RequestThreadState(host::IHttpRequest* request)
        : baseLocation(applyBaseLocation(request)), savedLocale(core::Thread::resourceLocale()) {
        applyRequestLocale(savedLocale, request);
    }
    ~RequestThreadState() {
        restoreResourceLocale(savedLocale);
        restoreBaseLocation(baseLocation);
    }
    RequestThreadState(const RequestThreadState&) = delete;
    RequestThreadState& operator=(const RequestThreadState&) = delete;

    BaseLocationState baseLocation;
    core::Locale savedLocale;
};

}  // namespace zorvcore
