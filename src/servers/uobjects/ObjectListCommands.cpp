/*
 * Answers a request for a list's fragment, a sort and a row search, each built on an
 * ObjectListRequest that opens the body and reads the record. Sort and find need a located list:
 * they synchronise it, walk the path to the target, act on that, and let answerActedOn write the
 * answer and keep the list. The fragment command instead starts its answer first and sends
 * whatever the path reached, logging an object that is no list.
 */
#include "servers/uobjects/ObjectListCommands.h"

#include "host/Login.h"
#include "servers/shared/NamedObjectResolver.h"
#include "servers/uobjects/ObjectListRequest.h"

namespace zorvcore {

namespace {

// Where a fragment of an object that is no list is reported.
constexpr int kNoListLine = 107;
constexpr const char* kNoListFile = "src/PontrelUObjectsServerImpl";

}  // namespace

void ObjectListCommands::getFragment(zorv::IRequestContext* context) {
    ObjectListRequest request(context);
    host::ObjectListFragmentRequest record;
    request.read(&host::IObjectListSerializer::readFragmentRequest, record, request.resolver());

    // The status is set before the name is resolved, so a path that leads nowhere does not become
    // a 404 here: walkPath gives null and the answer carries that.
    startAnswer(context, 200);
    ResponseDocument document(context);
    host::ObjectListFragment answer;
    answer.indexes = record.indexes;
    core::ComPtr<core::IUnknown> list;
    request.resolver()->resolve(list, record.listName);
    answer.object = walkPath(std::move(list), record.path);
    // The query is only a test. The answer is written either way, and without a log service the
    // mismatch goes unreported.
    if (!core::query<host::IObjectList>(answer.object.get())) {
        if (auto* log = core::queryService<host::IUserAgentInfoService>())
            log->logError(kUnknownNameSeverity, kNoListLine, kNoListFile,
                          request.infoBase()->getInfoBaseSessionId(), core::NString());
    }
    request.write(&host::IObjectListSerializer::writeFragment, document, answer);
    document.close();
}

void ObjectListCommands::sort(zorv::IRequestContext* context) {
    ObjectListRequest request(context);
    host::ObjectListSortRequest record;
    request.read(&host::IObjectListSerializer::readSortRequest, record, request.resolver());
    host::IContextObject& list = request.requireList(record.list);
    list.sync();
    // The path starts at the record's list, but the rows sorted are those of the object at its
    // end. Both temporaries live until the statement ends, so that object outlasts sortRows.
    request.requireObjectList(request.walk(list, record.path).get())->sortRows(record.fields, record.text);
    request.answerActedOn(&host::IObjectListSerializer::writeSortAnswer, record.list.get(), list, record.listName);
}

void ObjectListCommands::find(zorv::IRequestContext* context) {
    ObjectListRequest request(context);
    host::ObjectListFindRequest record;
    request.read(&host::IObjectListSerializer::readFindRequest, record, request.resolver());
    host::IContextObject& list = request.requireList(record.list);
    list.sync();
    // The row numbers are taken before answerActedOn synchronises the list a second time.
    const host::RowNumbers rows = request.requireObjectList(request.walk(list, record.path).get())
                                      ->findRows(record.settings, record.value.as<core::IValue>().get(), false);
    request.answerActedOn(&host::IObjectListSerializer::writeFindAnswer, rows, list, record.listName);
}

}  // namespace zorvcore
