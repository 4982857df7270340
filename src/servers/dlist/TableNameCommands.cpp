/*
 * Answers two lookups in the runtime's table-name service. One takes a UUID and a category from
 * the query and returns plain text; the other reads a table description from the XML body and
 * returns a document. Both finish the lookup before they touch the response.
 */
#include "servers/dlist/TableNameCommands.h"

#include <algorithm>
#include <limits>

#include "answers/KeboSerializationContext.h"
#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "errors/PontrelException.h"
#include "host/DynamicLists.h"
#include "host/Files.h"
#include "servers/dlist/DynamicListRuntime.h"

namespace zorvcore {
namespace {

host::ITableNameService& tableNames() { return requiredService<host::ITableNameService>(); }

}  // namespace

void TableNameCommands::tableName(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    WString text;
    // The variable text serves both parameters in turn. Each parse runs only when its own
    // parameter was found, so the text of id is never read as a category.
    const Guid id = queryParameter(request, u"id", text) ? tableId(text) : Guid();
    const std::uint32_t category = queryParameter(request, u"cat", text) ? tableCategory(text) : 0;

    WString name;
    tableNames().getTableName(name, id, category);

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    writeTextBody(response, name, u"text/plain");
}

Guid TableNameCommands::tableId(std::u16string_view text) {
    Guid id;
    // A failed parse returns a fresh null UUID, so nothing half-read in id gets out.
    if (!core::from_string(text, id)) return Guid();
    return id;
}

std::uint32_t TableNameCommands::tableCategory(std::u16string_view text) {
    // The parse is 64 bits wide and capped before the cast: 4294967296 becomes 4294967295, where a
    // bare cast would wrap it to 0, the value of an absent category.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(core::string_toui64(text), std::numeric_limits<std::uint32_t>::max()));
}

void TableNameCommands::tableInfo(zorv::IRequestContext* context) {
    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
    auto serializers = callSerializers(context);
    host::IDynamicListSerializer* serializer = dynamicListSerializer(*serializers);
    auto source = keboSource(context);
    host::TableInfoRequest table;
    bool presentation = false;
    {
        // The inner block ends the reading context and its parent before the lookup; table and
        // presentation are declared outside because they are needed after it.
        auto parent = serializationParent(context);
        KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader.get(), parent.get());
        serializer->readTableInfoRequest(fetchSerializer(source.get()).get(), reader.get(), &reading, table,
                                         presentation);
    }
    Guid typeId, listFormId;
    std::uint32_t category = 0;
    bool known = false;
    WString text;
    tableNames().getTableInfo(table, typeId, category, listFormId, known, presentation, text);

    startAnswer(context, 200);
    ResponseDocument document(context);
    // An unknown table still answers 200: known travels inside the document instead of changing
    // the status.
    serializer->writeTableInfo(fetchSerializer(source.get()).get(), document.writer(), document.serialization(), typeId,
                               category, listFormId, known, text);
    document.close();
}

}  // namespace zorvcore
