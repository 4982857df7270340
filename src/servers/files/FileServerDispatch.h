// The request entry of the file servers: a command table for requests with
// "cmd", and without it default handlers by request method.
#pragma once
#include <span>

#include "answers/CommandTableServer.h"

namespace zorvcore {

using FileDefaultHandler = void (*)(zorv::IRequestContext* context);

// A request without "cmd" whose infobase context is there: GET runs `get`,
// POST runs `post` when the server has one, any other method answers 405.
void dispatchWithDefault(zorv::IRequestContext* context, FileDefaultHandler get, FileDefaultHandler post);

// A command-table server whose requests without "cmd" go to its defaults
// (the command table answers 403 without request context and 406 without
// infobase context first).
template <class Server>
class FileServerDispatch : public CommandTableServer<Server> {
public:
    using Entry = typename CommandTableServer<Server>::Entry;
    FileServerDispatch(std::span<const Entry> table, FileDefaultHandler get, FileDefaultHandler post = nullptr)
        : CommandTableServer<Server>(table), get_(get), post_(post) {}

protected:
    bool hasDefaultHandler() const override { return true; }
    void defaultHandler(zorv::IRequestContext* context) override { dispatchWithDefault(context, get_, post_); }

private:
    FileDefaultHandler get_;
    FileDefaultHandler post_;
};

}  // namespace zorvcore
