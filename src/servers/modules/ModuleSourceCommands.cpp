/*
 * Sends the text of a module, or a single line of it, as plain text. Both commands take the module
 * reference from the request, pass it through requireServable and only then fetch the text, an
 * order that must stay so that a refused module's text is never read. They differ in caching: a
 * whole text may be kept when its reference is stable, a line is not stored.
 */
#include "servers/modules/ModuleSourceCommands.h"

#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "core/Numeric.h"
#include "core/Text.h"
#include "errors/PontrelException.h"
#include "servers/shared/ModuleRequest.h"

namespace zorvcore {

namespace {

// Used for whole texts, and the one after it for single lines.
const ResponseCachePolicy kSourcePolicy(host::kCachePolicyKeepForVersion, host::kImmutableMaxAge);
const ResponseCachePolicy kLinePolicy(host::kCachePolicyNoStoreNoCache, 0);

// The `line` parameter as a number; 0 when absent or not wholly a number.
std::size_t requestedLine(host::IHttpRequest* request) {
    WString text;
    if (!request->getQueryParameters().get(u"line", text)) return 0;
    // The parser reports how many characters it used, and the number counts only when it used them
    // all: "12" gives 12, while "12a" stops after 2 of 3 characters and gives 0. Lines are
    // numbered from 1, so 0 names none.
    std::size_t consumed = 0;
    const std::uint64_t line = core::string_toui64(text, &consumed);
    return consumed == text.size() ? static_cast<std::size_t>(line) : 0;
}

}  // namespace

void ModuleSourceCommands::requireServable(zorv::IRequestContext* context, const host::MethodRef& ref) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    host::IMetadataViewService& views = ModuleRequest::metadataViews();
    const auto found = ModuleRequest::moduleLookup().findModule(infoBase, ref);
    // Looks in the metadata of the module that was found, or in the root of the infobase's
    // metadata when none was found.
    const auto view = views.getMetadataView(found ? found.get() : infoBase->getMetadataRoot().get());
    if (!view || !view->hasClass(host::kCommonModuleMetadataClassId)) return;
    const auto info =
        core::query<host::ICommonModuleInfo>(view->findObject(host::kCommonModuleMetadataClassId, ref.firstId).get());
    // One client flag is enough to pass. The refusal is a 404, the same answer as for a path that
    // does not exist.
    if (info && !info->hasClientFlagA() && !info->hasClientFlagB())
        throw PontrelException(PontrelException::kNotFound, context->getRequest());
}

WString ModuleSourceCommands::moduleText(zorv::IRequestContext* context, const host::MethodRef& ref) {
    WString text;
    callTarget(context)->getModuleText(text, context->getInfoBaseContext(), ref, 0);
    return text;
}

void ModuleSourceCommands::writeText(zorv::IRequestContext* context, const WString& text) {
    writeTextBody(context->getResponse(), text, u"text/plain");
}

void ModuleSourceCommands::src(PathSegmentIterator& path, zorv::IRequestContext* context) {
    if (path.next()) throw PontrelException(PontrelException::kNotFound, context->getRequest());
    const host::MethodRef ref = ModuleRequest::requireModuleRef(context);
    requireServable(context, ref);
    const WString text = moduleText(context, ref);
    // A module of a named source without a version may change under the same reference.
    const bool keep = ref.firstText.empty() || ref.version != host::kNullObjectVersion;
    // Without a policy of its own the answer is started with a null pointer, and no entity tag is
    // given in either case.
    startAnswer(context, 200, nullptr, keep ? &kSourcePolicy : nullptr);
    writeText(context, text);
}

void ModuleSourceCommands::srcLine(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    const host::MethodRef ref = ModuleRequest::requireModuleRef(context);
    requireServable(context, ref);
    core::TextManager lines;
    lines.setText(moduleText(context, ref));
    WString line;
    if (!lines.getLine(requestedLine(request), line)) throw PontrelException(PontrelException::kNotFound, request);
    // The line feed has to go first: "abc" with CR LF loses LF and then CR. In the other order the
    // CR would not be last when tested and would stay.
    if (!line.empty() && line.back() == u'\n') line.pop_back();
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    startAnswer(context, 200);
    context->getResponse()->setCachePolicy(kLinePolicy);
    writeText(context, line);
}

}  // namespace zorvcore
