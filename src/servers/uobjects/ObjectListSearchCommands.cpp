/*
 * Runs a list search in two requests. The start searches the list and either completes a small
 * result on the spot or leaves the found entries in the search-result store under seance and
 * search id. The fetch then works from that store alone, so it reads its record without a resolver
 * and neither synchronises nor keeps a list.
 */
#include "servers/uobjects/ObjectListSearchCommands.h"

#include "errors/PontrelException.h"
#include "servers/uobjects/ObjectListRequest.h"

namespace zorvcore {

namespace {

// A result of at most this many found entries is answered at once.
constexpr std::size_t kMostEntriesAnswered = 99;

}  // namespace

void ObjectListSearchCommands::asynchSearchStart(zorv::IRequestContext* context) {
    ObjectListRequest request(context);
    host::ObjectListSearchStartRequest record;
    request.read(&host::IObjectListSerializer::readSearchStartRequest, record, request.resolver());
    host::IContextObject& list = request.requireList(record.list);
    list.sync();
    auto objectList = request.requireObjectList(request.walk(list, record.path).get());
    core::IValue* value = record.value.as<core::IValue>().get();

    host::FoundEntries entries;
    host::ObjectListSearchAnswer answer;
    answer.rows = objectList->searchRows(record.settings, value, entries);
    // With no found entries left over, the rows from searchRows are the whole result.
    answer.complete = entries.empty();
    // With 99 entries their rows are fetched now and the answer is complete; with 100 the answer
    // carries only the rows of searchRows, stays incomplete and the entries go to the store.
    if (!entries.empty() && entries.size() <= kMostEntriesAnswered) {
        std::vector<std::uint32_t> ids;
        ids.reserve(entries.size());
        for (const host::FoundEntry& entry : entries) ids.push_back(entry.id);
        const host::RowNumbers fetched = objectList->fetchFoundRows(record.settings, value, ids);
        // The fetched rows follow those searchRows gave, which keep their place at the front.
        answer.rows.insert(answer.rows.end(), fetched.begin(), fetched.end());
        answer.complete = true;
    }
    // Kept before the answer is finished: a client never hears of a result
    // that the store does not hold.
    request.answerActedOn(&host::IObjectListSerializer::writeSearchAnswer, answer, list, record.listName, [&] {
        // This runs after the answer is written and the list kept, but before the document is
        // closed. The entries can be moved out because nothing reads them afterwards.
        if (!answer.complete)
            requiredService<host::ISearchResultStore>().put(request.infoBase()->currentSeanceId(), record.searchId,
                                                            std::move(entries));
    });
}

void ObjectListSearchCommands::asynchSearchFetch(zorv::IRequestContext* context) {
    ObjectListRequest request(context);
    host::ObjectListSearchFetchRequest record;
    request.read(&host::IObjectListSerializer::readSearchFetchRequest, record);

    auto& store = requiredService<host::ISearchResultStore>();
    // The seance id comes from the request's infobase context, not from the record, and matches
    // the key the start stored under.
    const core::Guid seance = request.infoBase()->currentSeanceId();
    host::ObjectListSearchAnswer answer;
    // A discard reads no rows: the client gets an answer marked complete.
    if (record.discard) {
        store.discard(seance, record);
        answer.complete = true;
    } else if (!store.fetch(seance, record, answer)) {
        // Another seance's search, or one already fetched, discarded or dropped.
        throw PontrelException(PontrelException::kNotFound, context->getRequest());
    }

    // The answer starts only after the store has replied, so a failed fetch can still end as a
    // 404.
    startAnswer(context, 200);
    ResponseDocument document(context);
    request.write(&host::IObjectListSerializer::writeSearchAnswer, document, answer);
    document.close();
}

}  // namespace zorvcore
