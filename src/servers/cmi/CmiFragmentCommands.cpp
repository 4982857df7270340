/*
 * Answers two kinds of GET: interface fragments picked by a section, options or name query, and
 * the function menu picked by a filter or a fragment identifier. Both hash the state of the
 * requesting user into an entity tag, so that a client whose copy still holds gets a 304 without a
 * body; a commands query with sysver goes without the tag. In commands the tags are compared here,
 * before any fragment is fetched. In funcMenu the menu service receives the hash calculator and
 * the client's tag and decides by itself.
 */
#include "servers/cmi/CmiFragmentCommands.h"

#include "answers/HexDigest.h"
#include "answers/NamespacePaths.h"
#include "answers/PlatformObjects.h"
#include "answers/ResponseDocument.h"
#include "answers/TextUtilities.h"
#include "errors/PontrelException.h"
#include "servers/cmi/CmiRequest.h"
#include "servers/cmi/CmiStartUpData.h"
#include "servers/cmi/CmiStateDigest.h"

namespace zorvcore {

namespace {

// The fragment request a `commands` query holds.
enum class FragmentRequest { kSection, kOptions, kName };

core::ComPtr<host::IHashCalculator> requiredHashCalculator() {
    auto hash = createHashCalculator();
    if (!hash) throwAssertionFailure("hashCalculator != nullptr");
    return hash;
}

// A GET without further segments; 405, then 404.
void requireBareGet(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    if (path.next()) throw PontrelException(PontrelException::kNotFound, request);
}

// Feeds the state digest of the request's user into the calculator.
void addStateDigest(zorv::IRequestContext* context, host::IHashCalculator& hash) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    auto target = callTarget(context);
    ContextInfoRecord record;
    infoBase->getContextInfo(record);
    computeCmiStateDigest(infoBase, target.get(), record, hash);
}

core::ComPtr<host::ICmiFuncMenuService> getCmiFuncMenuService() {
    auto service = core::createObject<host::ICmiFuncMenuService>(host::ICmiFuncMenuService::clsid);
    if (!service) throwAssertionFailure("funcMenuService != nullptr");
    return service;
}

}  // namespace

void CmiFragmentCommands::commands(PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireBareGet(path, context);
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const core::ParamMap& query = request->getQueryParameters();
    auto serializers = callSerializers(context);
    auto serializer = CmiRequest::cmiSerializer(*serializers);

    // The presence of sysver counts, not its value. With it there is no state digest, no
    // If-None-Match check and no tag, and the answer goes out under the immutable policy.
    const bool tagged = !query.has(u"sysver");
    auto hash = requiredHashCalculator();
    if (tagged) addStateDigest(context, *hash);

    host::SectionRequest section;
    host::CmiOptions options;
    host::NameRequest name;
    // Each branch below sets the kind or throws, so the later switch never reads it unset. A query
    // that several readers would accept goes to the first of them: section, then options, then
    // name.
    FragmentRequest kind;
    if (serializer->readSectionRequest(query, section)) {
        kind = FragmentRequest::kSection;
    } else if (serializer->readOptionsRequest(query, options)) {
        kind = FragmentRequest::kOptions;
        // The settings text must enter the hash before getDigest closes the tag. Section and name
        // requests add nothing of their own, so for one user in one state their tags are equal and
        // only the URL tells the answers apart.
        if (tagged) hash->addText(getCmiSettingsText(infoBase, options));
    } else if (serializer->readNameRequest(query, name)) {
        kind = FragmentRequest::kName;
    } else {
        throw PontrelException(PontrelException::kNotFound, request);
    }
    WString tag;
    if (tagged) {
        tag = digestToHex(hash->getDigest());
        // The header carries the tag in quotes while digestToHex gives it bare, so a header of
        // "ab12" matches the tag ab12 only once unquoted.
        if (unquoteString(request->getIfNoneMatch()) == tag)
            return startAnswer(context, 304, &tag, &CmiRequest::revalidatePolicy());
    }

    host::CmiFragments fragments;
    std::uint32_t count = 1;
    if (auto commandInterface = CmiRequest::commandInterface(infoBase)) {
        switch (kind) {
            case FragmentRequest::kSection: commandInterface->getFragmentsForSection(section, fragments); break;
            case FragmentRequest::kOptions: commandInterface->getFragmentsForOptions(options, fragments, count); break;
            case FragmentRequest::kName: commandInterface->getFragmentsForName(name, fragments); break;
        }
    }
    // Only the options call receives count; sections and names are written with 1.
    if (kind != FragmentRequest::kOptions) count = 1;

    // A missing command interface and an empty result both end in 204. A tagged 204 carries its
    // tag too, so an empty answer can be revalidated like a full one.
    const std::int32_t status = fragments.empty() ? 204 : 200;
    if (tagged)
        startAnswer(context, status, &tag, &CmiRequest::revalidatePolicy());
    else
        startAnswer(context, status, nullptr, &CmiRequest::immutablePolicy());
    if (fragments.empty()) return;
    writeDocument(context, namespaces::kCmi, u"Fragment", [&](auto& document, auto&) {
        serializer->writeFragments(document.factory(), document.writer(), document.serialization(), fragments, count);
    });
}

void CmiFragmentCommands::funcMenu(PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireBareGet(path, context);
    host::IHttpRequest* request = context->getRequest();
    const core::ParamMap& query = request->getQueryParameters();

    WString filter;
    const bool filtered = query.get(u"filter", filter);
    core::Guid fragmentId{};
    // A filter takes precedence, and fragment is then not read at all. Without a filter, a
    // fragment that is absent, malformed or the null identifier answers 400.
    if (!filtered) {
        WString text;
        if (!query.get(u"fragment", text) || !core::from_string(text, fragmentId) || fragmentId.isNull())
            throw PontrelException(PontrelException::kBadRequest, request);
    }
    auto serializers = callSerializers(context);
    auto serializer = CmiRequest::cmiSerializer(*serializers);

    auto service = getCmiFuncMenuService();
    service->attach(CmiRequest::commandInterface(context->getInfoBaseContext()).get());
    auto hash = requiredHashCalculator();
    // The pair holds a pointer to the calculator, so the state digest added on the next line still
    // reaches the service; it has to be in before either getMenu call. The tag field enters with
    // the client's tag, and the same field is sent with the 304 or the 200.
    host::MenuTagPair tags{hash.get(), unquoteString(request->getIfNoneMatch())};
    addStateDigest(context, *hash);

    // The service answers no fragment while the client's tag is still valid.
    core::ComPtr<host::ICmiMenuFragment> fragment;
    if (filtered)
        service->getMenuByFilter(fragment, filter, tags);
    else
        service->getMenuById(fragment, fragmentId, tags);
    if (!fragment) return startAnswer(context, 304, &tags.tag, &CmiRequest::revalidatePolicy());

    startAnswer(context, 200, &tags.tag, &CmiRequest::revalidatePolicy());
    // Unlike commands, this asks for no named root element, so the serializer writes the whole
    // document and close has to be called here.
    ResponseDocument document(context);
    serializer->writeMenuFragment(document.factory(), document.writer(), document.serialization(), fragment.get());
    document.close();
}

}  // namespace zorvcore
