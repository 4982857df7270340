/*
 * Answers two requests by copying a distribution file into temporary storage and returning one
 * text value that tells the client where it lies. Both handlers take the same path: they check the
 * method and the path, read the query, require a session, find the file's URL, open it as a
 * stream, and pass that stream with a text-building callback to a shared routine. A missing
 * required parameter, service or file ends in 404, while a storage failure ends in 406. The two
 * answers differ only in the text their callbacks build.
 */
#include "servers/root/DistributionCommands.h"

#include <string_view>
#include <utility>

#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "core/Url.h"
#include "errors/PontrelException.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/ZorvModule.h"
#include "servers/root/RootCommandSupport.h"

namespace zorvcore {
namespace {

// A distribution file by URL, positioned at its start; 404 when it does not
// open as a random-access file.
core::ComPtr<core::IRandomAccessStream> openDistributionFile(const core::URL& url, host::IHttpRequest* request) {
    auto* files = core::file_system();
    // Without a file-system service `file` stays null and the request ends in the same 404 as a
    // file that gives no random access.
    core::ComPtr<core::IUnknown> file = files ? files->openFile(url, core::IFileSystem::kOpenRead) : nullptr;
    auto stream = core::query<core::IRandomAccessStream>(file.get());
    if (!stream) throw PontrelException(PontrelException::kNotFound, request);
    stream->seek(0);
    return stream;
}

// Puts a distribution file into the seance's temporary storage under a new
// key and answers the text that `compose` makes of its address and key, as
// one data-object value. A storage failure answers 406.
template <class Compose>
void answerStoredDistribution(zorv::IRequestContext* context, core::IRandomAccessStream* file,
                              const WString& targetMimeType, Compose&& compose) {
    auto value = core::create_binary_data_val(file);
    try {
        const Guid key = core::create_UUID();
        WString address;
        // Storing comes before the answer is started, so a storage failure can still be turned
        // into a bare 406. It also has to precede `compose`, which needs the address that this
        // call fills in.
        requiredService<host::ITempStorageService>().putValue(context->getInfoBaseContext(), address, key, value.get(),
                                                         targetMimeType);
        startAnswer(context, 200);
        // The key is made for this one request, so a cached answer would hand out the key of an
        // earlier entry.
        context->getResponse()->setCachePolicy(ResponseCachePolicy(host::kCachePolicyNoStoreNoCache, 0));
        ResponseDocument document(context);
        auto serializers = callSerializers(context);
        auto valueSerializer = serializers->getCommonSerializer(document.typeFactory());
        auto text = core::create_text_value(compose(address, core::to_string(key)));
        document.factory()->writeValue(document.writer(), document.serialization(), text.get(),
                                            valueSerializer.get(), 0);
        document.close();
    } catch (const host::TempStorageException&) {
        // Only storage failures are turned into a status here; other exceptions pass out to the
        // caller.
        context->getResponse()->setStatus(PontrelException::kNotAcceptable);
    }
}

}  // namespace

void DistributionCommands::addin(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireMethod(context, {host::kMethodGet});
    requireNoFurtherSegment(path, context);
    WString location, os, client, name, version, targetMimeType;
    // These three must be present. The results of the three reads that follow are ignored, so a
    // missing "name", "version" or "targetMimeType" is no error.
    if (!queryParameter(request, u"location", location) || !queryParameter(request, u"os", os) ||
        !queryParameter(request, u"client", client))
        throw PontrelException(PontrelException::kNotFound, request);
    queryParameter(request, u"name", name);
    queryParameter(request, u"version", version);
    queryParameter(request, u"targetMimeType", targetMimeType);
    requireSession(context);

    // A platform without add-in distributions knows no add-in.
    auto* resolver = core::queryService<host::IAddInResolver>();
    core::URL url;
    // The start value 4 adds no suffix to the answer; "&com" and "&native" appear only when `kind`
    // is 1 or 2 after the resolver has run.
    std::int32_t kind = 4;
    // `client` is tested last, so a present but empty value still reaches the resolver and then
    // ends in 404 even if the add-in was found.
    if (!resolver || !resolver->resolveAddIn(name, location, url, os, client, kind, 3, version) || client.empty())
        throw PontrelException(PontrelException::kNotFound, request);
    auto file = openDistributionFile(url, request);
    answerStoredDistribution(context, file.get(), targetMimeType, [&](const WString& address, const WString& key) {
        // With address A, os "Win32", client C, kind 2 and key K the text is "A&Win32&C&native&K";
        // with kind 4 it is "A&Win32&C&K". The key stays last in both.
        WString text = address + u"&" + os + u"&" + client;
        if (kind == 1) text += u"&com";
        if (kind == 2) text += u"&native";
        return text + u"&" + key;
    });
}

void DistributionCommands::agent(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireMethod(context, {host::kMethodGet});
    requireNoFurtherSegment(path, context);
    WString os, targetMimeType;
    if (!queryParameter(request, u"os", os)) throw PontrelException(PontrelException::kNotFound, request);
    queryParameter(request, u"targetMimeType", targetMimeType);
    requireSession(context);
    std::int32_t code = 0;
    auto* agents = core::queryService<host::IAgentUrlService>();
    // `code` is meaningful only after agentPlatformCode returned true, so this test has to come
    // before getAgentUrl.
    if (!agentPlatformCode(os, code) || !agents) throw PontrelException(PontrelException::kNotFound, request);
    core::URL url;
    agents->getAgentUrl(url, code);
    auto file = openDistributionFile(url, request);
    // The name comes from the URL the opened stream reports, not from the one that was asked for.
    const WString fileName = core::URL(file->getUrl()).fileName();
    answerStoredDistribution(context, file.get(), targetMimeType, [&](const WString& address, const WString& key) {
        // The field between the first two ampersands is left empty: address A, file name F and key
        // K give "A&&F&K".
        return address + u"&&" + fileName + u"&" + key;
    });
}

bool DistributionCommands::agentPlatformCode(const WString& os, std::int32_t& code) {
    // Whole names are compared, so "Linux i686 on x86_64" gets 2 like plain "Linux i686", not the
    // 3 of "Linux x86_64". "win64" in any letter case gives 1.
    static constexpr std::pair<std::u16string_view, std::int32_t> kPlatforms[] = {
        {u"Win32", 0},        {u"Win64", 1},    {u"Linux i686", 2}, {u"Linux i686 on x86_64", 2},
        {u"Linux x86_64", 3}, {u"MacIntel", 5},
    };
    for (const auto& [name, value] : kPlatforms)
        if (os.equalsNoCase(name)) {
            code = value;
            return true;
        }
    return false;
}

}  // namespace zorvcore
