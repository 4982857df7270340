/*
 * Runs the two settings commands of the command interface. Each command reads a parameter record
 * from the request body, hands it to the settings object queried from the command-interface
 * object, and only then starts a 200 answer with a string document. A missing settings object is
 * no error: the call is skipped and the answer is still written. One set of call serializers, held
 * for the whole command, serves both the reading and the writing.
 */
#include "servers/cmi/CmiSettingsCommands.h"

#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "errors/PontrelException.h"
#include "servers/cmi/CmiRequest.h"

namespace zorvcore {

namespace {

// Reads a parameter record of the body with the command-interface serializer.
template <class Params, class Read>
void readParams(zorv::IRequestContext* context, host::ICmiSerializer& serializer, Params& params, Read read) {
    auto reader = openRequestXmlReader(context);
    // A null reader ends as a bad request here, before a settings call could see an unread record.
    if (!reader) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
    // Takes the raw reader pointer, so it is declared after the reader and destroyed before it.
    KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader.get(),
                                     serializationParent(context).get());
    (serializer.*read)(infoBaseSerializer(context).get(), reader.get(), &reading, params);
}

// The user's settings of the command-interface object; null when it has none.
core::ComPtr<host::ICmiSettings> cmiSettings(zorv::IRequestContext* context) {
    return core::query<host::ICmiSettings>(CmiRequest::commandInterface(context->getInfoBaseContext()).get());
}

}  // namespace

void CmiSettingsCommands::loadSettings(zorv::IRequestContext* context) {
    auto serializers = callSerializers(context);
    auto serializer = CmiRequest::cmiSerializer(*serializers);
    host::CmiLoadSettingsParams params;
    readParams(context, *serializer, params, &host::ICmiSerializer::readLoadSettingsParams);
    if (auto settings = cmiSettings(context)) settings->loadSettings(params);

    startAnswer(context, 200);
    writeDocument(context, namespaces::kXmlSchema, u"string", [&](auto& document, auto&) {
        // Writes the same record that was read and offered to the settings; without a settings
        // object it goes back just as it was read.
        serializer->writeSettingsResult(document.factory(), document.writer(), document.serialization(), params);
    });
}

void CmiSettingsCommands::saveSettings(zorv::IRequestContext* context) {
    auto serializers = callSerializers(context);
    auto serializer = CmiRequest::cmiSerializer(*serializers);
    host::CmiSaveSettingsParams params;
    readParams(context, *serializer, params, &host::ICmiSerializer::readSaveSettingsParams);
    // Without settings nothing is stored: the null UUID names it.
    core::Guid stored{};
    if (auto settings = cmiSettings(context)) settings->saveSettings(stored, params);

    startAnswer(context, 200);
    // The answer's text is whatever UUID the save call left in stored.
    writeDocument(context, namespaces::kXmlSchema, u"string",
                  [&](auto& document, auto&) { document.writer()->writeText(core::to_string(stored)); });
}

}  // namespace zorvcore
