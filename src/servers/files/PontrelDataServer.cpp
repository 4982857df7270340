/*
 * Serves downloads whose address is the request's own URL. Parameters meant for this server are
 * taken out of the address first, and the rest is handed to writeFileDownloadAnswer with the
 * settings of the answer. The command table is empty, so the class works through its default GET
 * handler.
 */
#include "servers/files/PontrelDataServer.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/files/FileAddressQuery.h"
#include "servers/shared/FileDownloadAnswer.h"

namespace zorvcore {

ZORV_CLASS_RECORD(dataServer, &CLSID_PontrelDataServer, &createNotAggregatable<PontrelDataServer>,
                  core::kClassKindUncounted)

const PontrelDataServer::Entry PontrelDataServer::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

// No POST handler is given, so a POST without cmd is answered as a method not allowed.
PontrelDataServer::PontrelDataServer() : FileServerDispatch(kCommands, &PontrelDataServer::downloadDataFile) {}

void PontrelDataServer::downloadDataFile(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    // The client's own parameters do not name the file: the address is the
    // path with the other parameters.
    core::ParamMap others = request->getQueryParameters();
    // Presence is what counts, so base64=0 also switches the encoding on. The checks must come
    // before the removals below, which erase what they look for.
    const bool hexPairs = others.has(u"base64");
    const bool anyOwn = hexPairs || others.has(u"rnd") || others.has(u"seanceId");
    others.remove(u"base64");
    others.remove(u"rnd");
    others.remove(u"seanceId");
    WString address;
    if (!anyOwn) {
        // With none of the three parameters present the URL is taken as it came. Otherwise it is
        // rebuilt: /f?rnd=7&v=2 becomes /f?v=2, and /f?rnd=7 becomes /f.
        address = request->getUrl();
    } else {
        address = request->getPath();
        const WString query = reencodedQueryText(others);
        if (!query.empty()) address += u"?" + query;
    }
    DownloadVariant variant;
    variant.describeCall = true;
    variant.allowRanges = true;
    // Despite the parameter's name, base64 asks for a body of hex pairs, two characters for each
    // byte.
    variant.hexPairBody = hexPairs;
    variant.entityTagFlags = host::kCachePolicyKeepByEntityTag;
    writeFileDownloadAnswer(context, address, request->getAcceptTypes(), variant);
}

}  // namespace zorvcore
