/*
 * Serves type information as XML documents, choosing the answer from the path segments left in the
 * iterator. A segment that parses as an id leads to an object created for that type, while the
 * bare paths give the whole type system or the whole set of views. Data is mostly gathered before
 * startAnswer, so that a refusal can still choose its own status. Caching rests either on a
 * long-lived policy or on an entity tag made from the digest of the content.
 */
#include "servers/root/TypeCommands.h"

#include <string_view>
#include <vector>

#include "answers/HexDigest.h"
#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "answers/TextUtilities.h"
#include "core/Params.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/RequestServices.h"
#include "module/ZorvModule.h"
#include "servers/root/RootCommandSupport.h"

namespace zorvcore {
namespace {


// The caching of the type system's answers: a client that names the versions
// it knows may keep the answer for a year, any other revalidates by tag.
ResponseCachePolicy typesCachePolicy(host::IHttpRequest* request) {
    const core::ParamMap& params = request->getQueryParameters();
    // Only the presence of the two parameters counts, not their values; with just one of them the
    // client gets the revalidating policy.
    if (params.has(u"sysver") && params.has(u"types")) return kYearPolicy;
    return ResponseCachePolicy(host::kCachePolicyImmutableByEntityTagForVersion, 0);
}

// The object of a configuration type made by the process with the type id
// as its class id. Only ids the type-information service knows are used, so
// that no class id from the URL creates anything else; 404 otherwise.
template <class I>
core::ComPtr<I> createTypeObject(const Guid& typeId, host::IHttpRequest* request) {
    WString name, presentation;
    requiredService<host::ITypeInformationService>().getTypeNames(typeId, name, presentation);
    core::ComPtr<I> object;
    // One non-empty text is enough to show that the id is known. If both are empty nothing is
    // created, and object stays null and ends in the same 404 as a failed creation.
    if (!name.empty() || !presentation.empty()) object = core::createObject<I>(typeId);
    if (!object) throw PontrelException(PontrelException::kNotFound, request);
    return object;
}

}  // namespace

void TypeCommands::types(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (path.next()) {
        Guid typeId;
        // The id is tried first; a segment that is no id must be "view", and anything else gives
        // 404.
        if (core::from_string(path.segment(), typeId)) {
            requireMethod(context, {host::kMethodGet});
            requireSession(context);
            // Created before startAnswer, so an unknown id can still be answered with 404.
            auto type = createTypeObject<host::ITypeObject>(typeId, request);
            host::TypeSetRecord record{typeId, {}, {}};
            requiredService<host::ITypeInformationService>().getTypeNames(typeId, record.text1, record.text2);
            startAnswer(context, 200, nullptr, &kYearPolicy);
            writeDocument(context, namespaces::kCore, u"TypeSet", [&](auto& document, auto& serializers) {
                serializers.getRootSerializer()->writeTypeSet(document.factory(), document.writer(),
                                                               document.serialization(), record, type->getDescription());
            });
            return;
        }
        // Handed on before any method check, because typeViews accepts POST as well as GET.
        if (path.segment() == u"view") return typeViews(path, context);
        throw PontrelException(PontrelException::kNotFound, request);
    }

    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    // The flag goes to both computeMCDigest and getTypeSystem, so the digest compared with the
    // client's tag is asked for in the same way as the one sent out.
    const bool getMCDigest = request->getQueryParameters().has(u"getMCDigest");
    const ResponseCachePolicy policy = typesCachePolicy(request);
    auto info = applicationInfo(context);
    // A client that has the current type system gets 304 without it being built.
    const WString clientTag = unquoteString(request->getIfNoneMatch());
    WString currentTag;
    // Without a tag from the client there is nothing to compare, and the separate digest
    // computation is skipped.
    if (!clientTag.empty()) {
        host::Digest16 digest{};
        info->computeMCDigest(digest, getMCDigest);
        currentTag = hexDigest(digest);
        if (clientTag == currentTag) return startAnswer(context, 304, &currentTag, &policy);
    }
    host::TypesAnswer answer;
    info->getTypeSystem(answer, getMCDigest);
    // Taken from the answer itself, so the tag sent belongs to the content sent, even if a digest
    // was computed above.
    currentTag = hexDigest(answer.digest);
    // The tag is passed on only when the chosen policy carries the entity-tag flag.
    startAnswer(context, 200, (policy.flags & host::kCacheByEntityTag) ? &currentTag : nullptr, &policy);
    writeDocument(context, namespaces::kCore, u"TypeSystem", [&](auto& document, auto& serializers) {
        serializers.getRootSerializer()->writeTypeSystem(document.factory(), document.writer(), document.serialization(),
                                                          answer);
    });
}

void TypeCommands::typeViews(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (!path.next()) {
        const std::uint32_t method = request->getMethod();
        if (method != host::kMethodGet && method != host::kMethodPost)
            throw PontrelException(PontrelException::kMethodNotAllowed, request);
        requireSession(context);
        auto info = applicationInfo(context);
        host::TypeViewMap views(8);
        views.max_load_factor(1.0f);
        host::Digest16 digest{};
        if (method == host::kMethodGet) {
            // Digest and views come from one call, so a 304 here saves the writing and the
            // transfer but not the building of the views.
            info->getTypeViews(digest, views);
            const ResponseCachePolicy policy = typesCachePolicy(request);
            const WString currentTag = hexDigest(digest);
            if (unquoteString(request->getIfNoneMatch()) == currentTag)
                return startAnswer(context, 304, &currentTag, &policy);
            startAnswer(context, 200, &currentTag, &policy);
        } else {
            // A POST names the wanted types in its body; a request for which no reader can be
            // opened is refused with 400.
            auto reader = openRequestXmlReader(context);
            if (!reader) throw PontrelException(PontrelException::kBadRequest, request);
            auto source = context->getKeboSource();
            // The context is given a raw pointer to the source, which the local above keeps alive
            // while the ids are read.
            KeboSerializationContext reading(KeboSerializationContext::ValueSource{}, source.get(),
                                             serializationParent(context).get());
            std::vector<Guid> typeIds;
            callSerializers(context)->getRootSerializer()->readTypeIds(
                core::query<host::IDataObjectFactory>(source.get()).get(), reader.get(), &reading, typeIds);
            info->getTypeViewsFor(digest, typeIds, views);
            // The answer depends on the posted ids, and it goes out with neither tag nor cache
            // policy.
            startAnswer(context, 200);
        }
        // The views are a document of their own: no frame around them.
        ResponseDocument document(context);
        callSerializers(context)->getRootSerializer()->writeTypeViews(document.factory(), document.writer(),
                                                                      document.serialization(), views);
        // Closed explicitly, so that a failure while the last bytes are written surfaces here and
        // not during destruction.
        document.close();
        return;
    }

    Guid typeId;
    if (!core::from_string(path.segment(), typeId)) throw PontrelException(PontrelException::kNotFound, request);
    if (!path.next()) {
        requireSession(context);
        auto view = createTypeObject<host::ITypeView>(typeId, request);
        WString text;
        view->getViewText(text);
        startAnswer(context, 200, nullptr, &kYearPolicy);
        // The text is the whole content of a single XML Schema string element, so no resource
        // serializer is needed.
        writeDocument(context, namespaces::kXmlSchema, u"string", [&](auto& document, auto&) {
            document.writer()->writeText(text);
        });
        return;
    }
    // The iterator moves on only if the segment is "values"; "types/view/<id>/values/x" is then
    // refused because another segment follows.
    if (path.segment() != u"values" || path.next()) throw PontrelException(PontrelException::kNotFound, request);
    requireSession(context);
    auto enumeration = createTypeObject<host::IEnumerationObject>(typeId, request);
    WString language;
    context->getInfoBaseContext()->getLanguageSetting(language);
    std::vector<WString> presentations;
    const std::int32_t count = enumeration->getCount();
    // The index picks the value whose presentation is fetched, so the list keeps the enumeration's
    // order. A count of 0 gives an empty list, which is still answered with 200.
    for (std::int32_t index = 0; index < count; ++index) {
        auto presentation = core::query<host::IEnumPresentation>(enumeration.get());
        if (!presentation) throwAssertionFailure("enumPresentation != nullptr");
        WString text;
        presentation->getPresentation(text, index, language);
        presentations.push_back(std::move(text));
    }
    // Started only after the loop, so a failure while collecting the presentations comes before
    // any of the answer.
    startAnswer(context, 200, nullptr, &kYearPolicy);
    writeDocument(context, namespaces::kCore, u"EnumPresentations", [&](auto& document, auto& serializers) {
        serializers.getRootSerializer()->writeEnumPresentations(document.factory(), document.writer(),
                                                                 document.serialization(), presentations);
    });
}

void TypeCommands::sysenums(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    // A further segment is refused with kMethodNotAllowed, even before the method itself is
    // checked.
    if (path.next()) throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    startAnswer(context, 200, nullptr, &kYearPolicy);
    ResponseDocument document(context);
    auto serializers = callSerializers(context);
    auto enums = core::createObject<host::ISysEnumsWriter>(host::ISysEnumsWriter::clsid);
    if (!enums) throwAssertionFailure("sysEnumsWriter != nullptr");
    // The frame is opened and closed by hand with the same serializers, because the content comes
    // from a separate writer object that works directly on the document's XML writer.
    document.begin(serializers.get(), namespaces::kCore, u"SysEnums");
    enums->writeSysEnums(document.writer());
    document.end(serializers.get());
}

}  // namespace zorvcore
