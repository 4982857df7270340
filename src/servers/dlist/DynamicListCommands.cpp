#include "servers/dlist/DynamicListCommands.h"

#include <string_view>
#include <utility>
#include <vector>

#include "answers/CallDescriptionScope.h"
#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "answers/TermPair.h"
#include "errors/PontrelException.h"
#include "host/DynamicLists.h"
#include "servers/dlist/DynamicListRuntime.h"
#include "servers/shared/ContextObjectResolver.h"

namespace zorvcore {
namespace {

constexpr TermPair kDynamicListTerm{u"DynamicList", u"ДинамическийСписок"};
constexpr TermPair kGetDataTerm{u"GetData", u"ПолучитьДанные"};

struct Prefix {
    const char16_t* prefix;
    std::u16string_view namespacePath;
};
// Declared on every answer, in this order.
constexpr Prefix kListPrefixes[] = {
    {u"dl", namespaces::kDynamicList},
    {u"dcsset", namespaces::kDataCompositionSettings},
    {u"dcscor", u"/8.1/data-composition-system/core"},
};
// Declared as well when the list's object has user-interface data.
constexpr Prefix kUiPrefixes[] = {
    {u"qelui", u"/8.1/data/ui"},
    {u"win", u"/8.1/data/ui/colors/windows"},
    {u"web", u"/8.1/data/ui/colors/web"},
    {u"sys", u"/8.1/data/ui/fonts/system"},
};

// What both commands take before they read their body: the reader, the
// call serializers with the dynamic-list serializer they keep, the
// data-object source and the reading context, which carries the resolver of
// the seance's named objects so that the serializer finds the list's form.
class ListRequest {
public:
    explicit ListRequest(zorv::IRequestContext* context)
        : context_(context),
          reader_(openRequestXmlReader(context)),
          serializers_(callSerializers(context)),
          serializer_(dynamicListSerializer(*serializers_)),
          source_(keboSource(context)),
          parent_(serializationParent(context)),
          reading_(KeboSerializationContext::FactorySource{}, reader_.get(), parent_.get()),
          resolver_(ContextObjectResolver::create(context->getInfoBaseContext())) {
        if (!reader_) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
        reading_.registerInterface(host::IContextObjectResolver::iid,
                                   static_cast<host::IContextObjectResolver*>(resolver_.get()));
    }

    xml2::IXmlReader* reader() const { return reader_.get(); }
    kebo::IKeboSerializationContext* reading() { return &reading_; }
    host::ICallSerializers* serializers() const { return serializers_.get(); }
    host::IDynamicListSerializer* serializer() const { return serializer_; }
    core::ComPtr<host::IDataObjectFactory> infoBaseSerializer() const { return fetchSerializer(source_.get()); }

    // Current until the scope ends: the access to the list's attribute,
    // described from the object the list was found through.
    core::ComPtr<zorv::IServerCallDescription> accessDescription(core::IUnknown* object, const core::NString& name,
                                                                 const std::vector<WString>& path) const {
        std::uint32_t language = 0;
        if (auto* process = core::current_process()) language = process->currentLanguageIndex();
        const auto provider = core::query<host::INamedObjectProvider>(object);
        return serverCallDescriptions().createAttributeAccess(context_->getInfoBaseContext(), provider.get(),
                                                              kDynamicListTerm, name.toWString(), path,
                                                              termString(kGetDataTerm, language));
    }

private:
    zorv::IRequestContext* context_;
    core::ComPtr<xml2::IXmlReader> reader_;
    core::ComPtr<host::ICallSerializers> serializers_;
    host::IDynamicListSerializer* serializer_;
    core::ComPtr<host::IKeboSource> source_;
    core::ComPtr<kebo::IKeboSerializationContext> parent_;
    KeboSerializationContext reading_;
    core::ComPtr<ContextObjectResolver> resolver_;
};

// The object reports user-interface data when its host's provider answers a data object.
bool hasUiData(core::IUnknown* object) {
    const auto source = core::query<host::IUiHostSource>(object);
    if (!source) return false;
    core::ComPtr<core::IUnknown> host;
    source->getUiHost(host);
    const auto uiHost = core::query<host::IUiHost>(host.get());
    const auto provider = uiHost ? core::query<host::IUiProvider>(uiHost->getUiProvider().get()) : nullptr;
    return provider && provider->getUiObject();
}

}  // namespace

void DynamicListCommands::query(zorv::IRequestContext* context) {
    ListRequest list(context);
    host::DynamicListQueryRequest request;
    list.serializer()->readQueryRequest(list.infoBaseSerializer().get(), list.reader(), list.reading(), request, true);
    if (request.path.empty() || !request.contextObject) throw PontrelException(PontrelException::kBadRequest);

    CallDescriptionScope description(list.accessDescription(request.contextObject.get(), request.name, request.path));
    const auto service = requireDynamicListService(context->getRequest());
    host::DynamicListQueryResult result;
    {
        std::vector<host::Value> keys;
        service->getData(request, result, nullptr, nullptr, false, keys, false, false);
    }

    startAnswer(context, 200);
    ResponseDocument document(context);
    document.begin(list.serializers(), namespaces::kWs, u"DynamicListDSAnswer");
    for (const Prefix& prefix : kListPrefixes) document.declarePrefix(list.serializers(), prefix.prefix, prefix.namespacePath);
    if (hasUiData(request.contextObject.get()))
        for (const Prefix& prefix : kUiPrefixes) document.declarePrefix(list.serializers(), prefix.prefix, prefix.namespacePath);
    list.serializer()->writeQueryAnswer(list.infoBaseSerializer().get(), document.writer(), document.serialization(),
                                        result, request.withSettings);
    document.end(list.serializers());
}

// A list is named as for a query: without its object or path there is
// nothing to keep the settings of (400, before any description or call).
void DynamicListCommands::saveSettings(zorv::IRequestContext* context) {
    ListRequest list(context);
    host::DynamicListSaveRequest request;
    list.serializer()->readSaveSettingsRequest(list.infoBaseSerializer().get(), list.reader(), list.reading(), request);
    if (request.path.empty() || !request.contextObject) throw PontrelException(PontrelException::kBadRequest);

    CallDescriptionScope description(list.accessDescription(request.contextObject.get(), request.name, request.path));
    {
        const auto service = requireDynamicListService(context->getRequest());
        service->saveSettings(request);
    }
    startAnswer(context, 200);
}

}  // namespace zorvcore
