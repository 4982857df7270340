/*
 * Builds a settings source that holds no user data and answers with the form-creation parameter
 * made from it. The schema, settings and composer parts go into the source, then the source and an
 * items object go into the parameter, which is written as one typed value. All objects are made
 * and wired before the answer is started, so a failed creation leaves as an assertion failure
 * while no document is open yet.
 */
#include "servers/dlist/SettingsSourceParamCommand.h"

#include <vector>

#include "answers/CallDescriptionScope.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "host/Desktop.h"
#include "host/DynamicLists.h"

namespace zorvcore {
namespace {

// A new runtime object of the class; an internal failure when the process cannot make it.
template <class I>
core::ComPtr<I> makeRuntimeObject(const core::Guid& clsid) {
    auto object = core::createObject<I>(clsid);
    if (!object) throwAssertionFailure("runtimeObject != nullptr");
    return object;
}

}  // namespace

void SettingsSourceParamCommand::getEmptyASSParam(zorv::IRequestContext* context) {
    CallDescriptionScope description(serverCallDescriptions().createNamePair(u"dlist", u"getEmptyASSParam"));

    const auto source = makeRuntimeObject<host::ISettingsSource>(host::ISettingsSource::clsid);
    const auto schema = makeRuntimeObject<host::IDataCompositionPart>(host::IDataCompositionPart::schemaClsid);
    const auto settings = makeRuntimeObject<host::IDataCompositionPart>(host::IDataCompositionPart::settingsClsid);
    const auto composer = makeRuntimeObject<host::IDataCompositionPart>(host::IDataCompositionPart::composerClsid);
    // Apart from the kind, the three new parts and the closing true, the arguments are null, empty
    // or zero: nothing of the request enters the source.
    source->initialize(host::ISettingsSource::kDynamicListKind, nullptr, WString(), composer.get(), settings.get(),
                       core::Guid(), 0, 0, std::vector<WString>(), schema.get(), true);

    const auto items = makeRuntimeObject<host::IUserSettingsItems>(host::IUserSettingsItems::clsid);
    {
        std::vector<WString> names;
        items->listItems(names);
    }

    const auto factory = makeRuntimeObject<host::ISettingsSourceParamFactory>(host::ISettingsSourceParamFactory::clsid);
    // The factory's object is asked for the form-creation interface; without it the call must end
    // here, because initialize would run through a null pointer.
    const auto param = core::query<host::ISettingsSourceFormCreationParam>(factory->createParam(true).get());
    if (!param) throwAssertionFailure("settingsSourceParam != nullptr");
    param->initialize(true, core::Guid(), source.get(), items.get());

    startAnswer(context, 200);
    ResponseDocument document(context);
    infoBaseSerializer(context)->writeTypedValue(
        document.writer(), document.serialization(), host::Value(core::ComPtr<core::IUnknown>(param.get())), 1,
        WString(namespaces::kDynamicList), u"ULSettingsSourceFormCreationParam", 1, 2);
    document.close();
}

}  // namespace zorvcore
