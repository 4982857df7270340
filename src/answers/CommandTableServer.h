// Resource servers that dispatch on the "cmd" query parameter: a static
// table of {request method, command name, member-function handler}, sorted
// by name without regard to case when the server is made. A server declares
// `static const Entry kCommands[];`, defines the table after the class and
// its constructor after the table: `Server::Server() : CommandTableServer(kCommands) {}`
// (also for a server derived from CountedCommandTableServer).
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/Params.h"
#include "errors/PontrelException.h"
#include "module/ComponentGlue.h"
#include "zorv/Request.h"

namespace zorvcore {

template <class Server>
struct CommandEntry {
    std::uint32_t method;
    std::uint32_t reserved;
    const char16_t* name;  // null ends the table
    void (Server::*handler)(zorv::IRequestContext* context);
};

// The answer to a request without "cmd" at a server without default handler.
[[noreturn]] void throwMissingCommand(zorv::IRequestContext* context);
[[noreturn]] void throwCommandNotImplemented(zorv::IRequestContext* context);

// `Object` is the lifetime of the server object: UncountedObject (created by
// createNotAggregatable, ended through IDestroyable) or CountedObject
// (reference-counted, aggregatable, created by createAggregatable).
template <class Server, template <class...> class Object = UncountedObject>
class CommandTableServer : public Object<zorv::IPontrelServer> {
public:
    using Entry = CommandEntry<Server>;

    // The table is taken in its order up to its first row without name; a
    // row is placed before the rows whose names are not ordered before it,
    // so of two names that differ only in case the later row comes first.
    explicit CommandTableServer(std::span<const Entry> table) {
        for (const Entry& row : table) {
            if (!row.name) break;
            auto at = std::lower_bound(commands_.begin(), commands_.end(), &row, [](const Entry* a, const Entry* b) {
                return core::compareNoCase(a->name, b->name) < 0;
            });
            commands_.insert(at, &row);
        }
    }

    void handleRequest(zorv::IRequestContext* context) override { dispatch(context); }

    std::size_t commandCount() const { return commands_.size(); }
    const Entry* commandAt(std::size_t i) const { return commands_[i]; }

protected:
    // A server that also serves paths without a command overrides both.
    virtual bool hasDefaultHandler() const { return false; }
    virtual void defaultHandler(zorv::IRequestContext*) {}

private:
    void dispatch(zorv::IRequestContext* passed) {
        auto context = core::query<zorv::IRequestContext>(passed);
        if (!context) throw PontrelException(PontrelException::kForbidden);
        host::IHttpRequest* request = context->getRequest();

        WString command;
        if (!request->getQueryParameters().get(u"cmd", command)) {
            if (!hasDefaultHandler()) throwMissingCommand(context.get());
            if (!context->findInfoBaseContext()) throw PontrelException(PontrelException::kNotAcceptable, request);
            return defaultHandler(context.get());
        }
        command = core::url_decode(command);
        auto at = std::lower_bound(commands_.begin(), commands_.end(), command, [](const Entry* e, const WString& name) {
            return core::compareNoCase(e->name, name) < 0;
        });
        if (at == commands_.end() || core::compareNoCase(command, (*at)->name) != 0)
            throw PontrelException(PontrelException::kNotImplemented, request);
        const Entry& entry = **at;
        if (request->getMethod() != entry.method) throw PontrelException(PontrelException::kMethodNotAllowed, request);
        if (!context->findInfoBaseContext()) throw PontrelException(PontrelException::kNotAcceptable, request);
        (static_cast<Server*>(this)->*entry.handler)(context.get());
    }

    std::vector<const Entry*> commands_;
};

// The reference-counted, aggregatable command-table server.
template <class Server>
using CountedCommandTableServer = CommandTableServer<Server, CountedObject>;

}  // namespace zorvcore
