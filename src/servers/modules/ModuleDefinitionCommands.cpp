/*
 * Answers what a client may call: the list of client modules, or the method definitions of one
 * module when the query has `id`. Both ways first collect the data and its digest, then choose a
 * cache policy, and then let answerTagged compare the digest with the tag the client holds. A 304
 * therefore saves writing and sending the document, but not collecting it.
 */
#include "servers/modules/ModuleDefinitionCommands.h"

#include "answers/HexDigest.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "answers/TextUtilities.h"
#include "errors/PontrelException.h"
#include "servers/shared/ClientMethodDefinitions.h"
#include "servers/shared/ModuleRequest.h"

namespace zorvcore {

namespace {

// The first policy lets the client keep the answer for the long maximum age; the second has a
// maximum age of 0 and relies on the entity tag.
const ResponseCachePolicy kKeptPolicy(host::kCachePolicyImmutableForVersion, host::kImmutableMaxAge);
const ResponseCachePolicy kRevalidatedPolicy(host::kCachePolicyImmutableByEntityTagForVersion, 0);

// 304 when the client holds the tag; else 200 and the document `name` that `write` fills.
template <class Write>
void answerTagged(zorv::IRequestContext* context, const ClientMethodDefinitions::Digest& digest,
                  const ResponseCachePolicy& policy, std::u16string_view name, Write&& write) {
    // The digest in hex is the entity tag, and it goes out with the 304 as well as with the 200,
    // as does the policy.
    const WString tag = digestToHex(digest);
    // HTTP sends the tag in quotes while the digest text has none, so "ab12" in quotes has to
    // become ab12 before the two can be equal.
    if (unquoteString(context->getRequest()->getIfNoneMatch()) == tag)
        return startAnswer(context, 304, &tag, &policy);
    startAnswer(context, 200, &tag, &policy);
    writeDocument(context, namespaces::kModules, name, std::forward<Write>(write));
}

}  // namespace

void ModuleDefinitionCommands::defs(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (path.next()) throw PontrelException(PontrelException::kNotFound, request);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const core::ParamMap& parameters = request->getQueryParameters();

    if (!parameters.has(u"id")) {
        host::ModuleDefsAnswer answer;
        const auto digest = ClientMethodDefinitions::listClientModuleDescriptors(infoBase, answer);
        // Only the presence of both parameters counts here; their values are not compared. An
        // address that carries the versions changes along with them, so its answer can be kept.
        const bool kept = parameters.has(u"sysver") && parameters.has(u"confver");
        return answerTagged(context, digest, kept ? kKeptPolicy : kRevalidatedPolicy, u"ModulesDef",
                            [&](ResponseDocument& document, host::ICallSerializers& serializers) {
                                ModuleRequest::modulesSerializer(serializers)
                                    ->writeModulesDef(infoBaseSerializer(context).get(), document.writer(),
                                                      document.serialization(), answer);
                            });
    }

    const host::MethodRef ref = ModuleRequest::requireModuleRef(context);
    auto serializers = callSerializers(context);
    auto serializer = ModuleRequest::modulesSerializer(*serializers);
    std::vector<host::MethodDef> definitions;
    // Starts as zeros and is filled by the call below together with the definitions, so the tag
    // belongs to exactly the list that is written.
    ClientMethodDefinitions::Digest digest{};
    ClientMethodDefinitions::collectClientMethodDefs(digest, infoBase, request, *serializer, ref, false, definitions);
    // For one module the version comes from the reference instead of `confver`. Without a version
    // in it, or without `sysver`, the answer has to be revalidated.
    const bool kept = parameters.has(u"sysver") && ref.version != host::kNullObjectVersion;
    answerTagged(context, digest, kept ? kKeptPolicy : kRevalidatedPolicy, u"MethodDefs",
                 [&](ResponseDocument& document, host::ICallSerializers&) {
                     serializer->writeMethodDefs(infoBaseSerializer(context).get(), document.writer(),
                                                 document.serialization(), definitions);
                 });
}

}  // namespace zorvcore
