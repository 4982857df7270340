// The commands of the spreadsheet-document resource that act on the
// document's view: its visual contents, the level its groups stand open
// to, and the addresses of its images.
#include "host/Charts.h"
#include "servers/grelt/GreltCommand.h"
#include "servers/grelt/PontrelGreltServerImpl.h"

namespace zorvcore {

namespace {

using S = host::IGreltSerializer;

// The call serializers' chart serializer; an internal failure when none.
core::ComPtr<host::IChartSerializer> chartSerializer(host::ICallSerializers* serializers) {
    // The pointer returned by getChartSerializer lives until the end of this statement, which is
    // long enough for query to take chart from it.
    auto chart = core::query<host::IChartSerializer>(serializers->getChartSerializer().get());
    if (!chart) throwAssertionFailure("chartSerializer != nullptr");
    return chart;
}

}  // namespace

// Reads through readWith instead of read because the serializer also needs the resolver and the
// stateChanged flag, which the short form has no place for.
void PontrelGreltServerImpl::getVisualContents(zorv::IRequestContext* context) {
    GreltRequest request(context, GreltResolver::Created);
    WString locale;
    // The locale comes from a request header, not from the body, so it travels beside the record
    // and is handed to the target as an argument of its own.
    request.request()->getHeader("Ovra-WebLocale", locale);
    host::GreltVisualContentsParams record;
    bool stateChanged = false;
    request.readWith([&](S& serializer, host::IDataObjectFactory* factory, xml2::IXmlReader* reader,
                         kebo::IKeboSerializationContext* reading, host::IContextObjectResolver* resolver) {
        serializer.readGetVisualContents(factory, reader, reading, record, 0, resolver, stateChanged);
    });
    host::GreltVisualContents contents;
    request.target().greltGetVisualContents(record, locale, contents);
    // The flag starts false and only the read can raise it. The document is refreshed and the
    // registry updated only when it was raised, after the target has used the record and before
    // the answer is written.
    if (stateChanged) {
        refreshGreltDocument(record.document.get());
        updateGreltRegistry(request.infoBase(), record, request.resolver());
    }
    request.answer([&](S& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
        const auto chart = chartSerializer(request.serializers());
        serializer.writeGetVisualContents(factory, document.writer(), document.serialization(), chart.get(),
                                          contents);
    });
}

// Changes the state of the document, so the document is refreshed on both sides of the call, and
// the registry is updated only after the second refresh.
void PontrelGreltServerImpl::openToLevel(zorv::IRequestContext* context) {
    GreltRequest request(context, GreltResolver::Created);
    host::GreltOpenToLevelParams record;
    // These values stand for whatever the reader leaves untouched: no id, level 0, and rows rather
    // than the other direction.
    record.id = core::kNullGuid;
    record.level = 0;
    record.rows = true;
    request.read(record, &S::readOpenToLevel);
    refreshGreltDocument(record.document.get());
    syncGreltDocument(record.document.get());
    core::ComPtr<core::IUnknown> state;
    request.target().greltOpenToLevel(record, state);
    refreshGreltDocument(record.document.get());
    updateGreltRegistry(request.infoBase(), record, request.resolver());
    // The second function synchronises the document as part of answering. Both functions capture
    // locals by reference, so they must run before this method returns.
    request.answer(
        [&](S& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
            serializer.writeOpenToLevel(factory, document.writer(), document.serialization(), state);
        },
        [&] { syncGreltDocument(record.document.get()); });
}

// Writes its answer by hand instead of through request.answer, because the addresses are written
// by the chart serializer and not by the spreadsheet one.
void PontrelGreltServerImpl::getImageURLs(zorv::IRequestContext* context) {
    GreltRequest request(context, GreltResolver::Created);
    host::GreltImageUrlsParams record;
    request.read(record, &S::readGetImageUrls);
    // The named object itself, resolved anew: the path is not walked.
    const auto second = ContextObjectResolver::create(request.infoBase());
    // Must come before the call on the target, which receives the same record.
    second->resolve(record.document, record.name);
    std::vector<WString> urls;
    request.target().greltGetImageURLs(record, urls);
    startAnswer(context, 200);
    ResponseDocument document(context);
    {
        // The inner block lets go of the chart serializer and the factory before the document is
        // closed.
        const auto chart = chartSerializer(request.serializers());
        auto factory = fetchSerializer(request.source());
        chart->writeImageUrls(factory.get(), document.writer(), document.serialization(), urls);
    }
    document.close();
}

}  // namespace zorvcore
