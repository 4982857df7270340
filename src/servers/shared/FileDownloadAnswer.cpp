/*
 * Answers a download by fetching the file from the temporary storage, then settling range, cache
 * validation, headers and body in that order. Each early stage can end the answer: a file error or
 * bad range raises an exception, an unsatisfiable range or a matching entity tag sets its status
 * and returns without a body. The choice between whole and partial is made once and then steers
 * status, compression, the Content-Range header and the copy limit. The helpers for ranges, file
 * names, cache policy and copying keep no state between calls.
 */
#include "servers/shared/FileDownloadAnswer.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "answers/CallDescriptionScope.h"
#include "answers/RequestValues.h"
#include "answers/ResponseCompression.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "answers/TextUtilities.h"
#include "answers/XmlValueText.h"
#include "answers/PlatformObjects.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/ExtensionHeaders.h"
#include "core/Value.h"
#include "host/Http.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

constexpr std::size_t kCopyBlockSize = 16384;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kHexPairDefaultLimit = 4294967295u;
constexpr std::string_view kRangeUnitPrefix = "bytes=";
constexpr std::string_view kAttachment = "attachment";


// "extract" trimmed as a boolean; true without the parameter.
bool extractFlag(host::IHttpRequest* request) {
    WString value;
    if (!queryParameter(request, u"extract", value)) return true;
    return parseBooleanText(value.trimmed());
}


// Takes plain digits only, without sign or blanks. On failure the value may hold the digits read
// so far, so it counts only when the result is true.
bool readDecimal(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since the product itself could wrap. 18446744073709551615
        // passes; with a final 6 the value 1844674407370955161 exceeds (maximum - 6) / 10 =
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// Line breaks are among the dropped characters, so the name stays within one header line.
WString withoutControls(const WString& text) {
    WString cleaned;
    cleaned.reserve(text.size());
    for (char16_t c : text)
        if (!isControl(c)) cleaned += c;
    return cleaned;
}

// The UTF-8 name as the inside of a quoted string.
std::string quotedStringContent(const WString& name) {
    std::string quoted;
    for (char c : name.toUtf8()) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// The last position is inclusive, hence the minus one: first 500 and length 500 of 1000 give
// "bytes 500-999/1000". The length must be at least 1, which a satisfiable range guarantees.
std::string contentRange(const ByteRange& range, std::uint64_t total) {
    return "bytes " + std::to_string(range.first) + "-" +
           std::to_string(range.first + range.length - 1) + "/" + std::to_string(total);
}

}  // namespace

ResponseCachePolicy downloadCachePolicy(const host::FileDownloadInfo& info, std::uint16_t entityTagFlags) {
    std::uint16_t flags;
    if (info.entityTag.empty())
        flags = info.maxAge == 0 ? host::kCachePolicyKeep : host::kCachePolicyKeepForVersion;
    else
        flags = info.maxAge != 0 ? host::kCachePolicyKeepForVersion : entityTagFlags;
    return ResponseCachePolicy(flags, info.maxAge);
}

bool isWebClientRequest(host::IHttpRequest* request) {
    WString application;
    if (!request->getHeader(host::headers::kApplicationName, application)) return true;
    return application.equalsNoCase(u"WebClient");
}

std::uint64_t copyStreamBytes(core::IUnknown* source, core::IRandomAccessStream* body, std::uint64_t limit) {
    core::ComPtr<core::IRandomAccessStream> file;
    // A binary value is asked for first and read through its own stream; the source is queried as
    // a stream only if it is no binary value.
    if (auto binary = core::query<core::IBinaryDataValue>(source))
        file = binary->getStream();
    else
        file = core::query<core::IRandomAccessStream>(source);
    auto input = file ? nullptr : core::query<core::IInputStream>(source);
    // A source of none of the three kinds, a null one included if the query finds nothing, copies
    // no bytes and raises no error.
    if (!file && !input) return 0;
    char block[kCopyBlockSize];
    std::uint64_t copied = 0;
    while (copied < limit) {
        // The last block asks only for what is left: a limit of 20000 reads up to 16384 bytes,
        // then 3616. The minimum is taken in 64 bits before narrowing, so a huge limit is not cut
        // off.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlockSize, limit - copied));
        const std::size_t read = file ? file->read(block, wanted) : input->read(block, wanted);
        // The source may end before the limit; the caller learns this only from the returned
        // count.
        if (read == 0) break;
        body->write(block, read);
        copied += read;
    }
    return copied;
}

std::int32_t mapFileErrorToStatus(std::int32_t errorKind) {
    switch (errorKind) {
    case core::kFileErrorNotFound:
    case core::kFileErrorPathNotFound:
    case core::kFileErrorStorageFailed:
        return PontrelException::kNotFound;
    case core::kFileErrorAccessDenied:
        return PontrelException::kForbidden;
    default:
        return 0;
    }
}

// The range is written only when the result is satisfiable; on the other results the caller's
// fields stay unchanged.
ByteRangeResult parseByteRange(std::string_view value, std::uint64_t totalSize, ByteRange& range) {
    if (!value.starts_with(kRangeUnitPrefix)) return ByteRangeResult::kMalformed;
    std::string_view spec = value.substr(kRangeUnitPrefix.size());
    // Further ranges after a comma are ignored: "bytes=0-9,20-29" is read as 0-9.
    spec = trimBlanks(spec.substr(0, spec.find(',')));
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return ByteRangeResult::kMalformed;
    const std::string_view firstText = spec.substr(0, dash), lastText = spec.substr(dash + 1);
    std::uint64_t first = 0, last = 0;
    if (firstText.empty()) {
        // The last n bytes.
        if (!readDecimal(lastText, last)) return ByteRangeResult::kMalformed;
        // Zero last bytes, or an empty file, leave nothing to send: the syntax is valid, so this
        // is not malformed.
        if (last == 0 || totalSize == 0) return ByteRangeResult::kUnsatisfiable;
        // A suffix longer than the file means the whole file: "-500" of 200 bytes gives first 0
        // and length 200.
        range.length = std::min(last, totalSize);
        range.first = totalSize - range.length;
        return ByteRangeResult::kSatisfiable;
    }
    if (!readDecimal(firstText, first)) return ByteRangeResult::kMalformed;
    if (lastText.empty()) {
        // An open end becomes the largest position and is clipped to the file below.
        last = kUnlimited;
    } else if (!readDecimal(lastText, last) || last < first) {
        // An end before the start, as in "9-5", is malformed whatever the file's size.
        return ByteRangeResult::kMalformed;
    }
    // Also catches an empty file, so that totalSize - 1 below cannot wrap around.
    if (first >= totalSize) return ByteRangeResult::kUnsatisfiable;
    range.first = first;
    // Both ends are inclusive. For 1000 bytes, "0-499" gives 499 - 0 + 1 = 500, and "900-" gives
    // 999 - 900 + 1 = 100.
    range.length = std::min(last, totalSize - 1) - first + 1;
    return ByteRangeResult::kSatisfiable;
}

void appendDownloadFileName(NString& disposition, const WString& fileName, const WString& userAgent) {
    const WString name = withoutControls(fileName);
    // The tests run in order, so an agent that names both MSIE and WebKit gets this form, the only
    // one with the name as unencoded UTF-8.
    if (userAgent.find(u"MSIE") != WString::npos) {
        disposition += "; filename=\"" + quotedStringContent(name) + "\"";
    } else if (userAgent.find(u"WebKit") != WString::npos) {
        disposition += "; filename=\"" + core::url_encode(name).toUtf8() + "\"";
    } else {
        disposition += "; filename*=utf-8'en'" + core::url_encode(name).toUtf8();
    }
}

std::uint64_t copyStreamAsHexPairs(core::ComPtr<core::IRandomAccessStream>& source, std::uint64_t limit,
                                   core::ComPtr<host::ITextStreamWriter>& writer) {
    // Local ownership empties the caller's pointers at once and releases both objects on every way
    // out, exceptions included.
    core::ComPtr<core::IRandomAccessStream> in = std::move(source);
    core::ComPtr<host::ITextStreamWriter> out = std::move(writer);
    source.reset();
    writer.reset();
    if (limit == 0) limit = kHexPairDefaultLimit;
    unsigned char block[kCopyBlockSize];
    std::u16string text;
    std::uint64_t copied = 0;
    while (copied < limit) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlockSize, limit - copied));
        const std::size_t read = in->read(block, wanted);
        if (read == 0) break;
        // Two characters for each byte read; resizing to a short last block keeps characters of
        // the block before out of the output.
        text.resize(read * 2);
        for (std::size_t i = 0; i < read; ++i) {
            // High nibble as a signed byte shifted arithmetically: '(' to '/' for 0x80 to 0xFF.
            text[2 * i] = static_cast<char16_t>(u'0' + (static_cast<std::int8_t>(block[i]) >> 4));
            // The low nibble runs from '0' to '?' and uses no letters: 0x3A becomes "3:" and 0xFA
            // becomes "/:".
            text[2 * i + 1] = static_cast<char16_t>(u'0' + (block[i] & 0x0F));
        }
        out->write(text);
        copied += read;
    }
    out->close();
    return copied;
}

void writeFileDownloadAnswer(zorv::IRequestContext* context, const WString& address,
                             const std::vector<WString>& acceptTypes, const DownloadVariant& variant) {
    // Declared at function level so that the description lasts until the answer is finished, not
    // just through the branch that creates it.
    std::optional<CallDescriptionScope> description;
    if (variant.describeCall) description.emplace(serverCallDescriptions().createTermPair(terms::System, terms::GetFile));
    host::IHttpRequest* request = context->getRequest();
    host::IHttpResponse* response = context->getResponse();
    const bool webClient = isWebClientRequest(request);
    const bool extract = extractFlag(request);

    host::FileDownloadInfo info;
    core::ComPtr<core::IUnknown> stream;
    try {
        stream = requiredService<host::ITempStorageService>().getFile(
            context->getInfoBaseContext(), address, acceptTypes, info, request->getQueryParameters(), webClient,
            request->getUserAgent(), variant.storageFlag, extract);
    } catch (const core::FileException& e) {
        // Only file errors of the fetch are turned into a status here; other exceptions pass on
        // unchanged.
        throw PontrelException(mapFileErrorToStatus(e.errorKind()), request, {}, e.exceptionObject());
    }
    // Null when the stream offers no random access. Ranges need its size and seek, and the
    // hex-pair copy takes this pointer.
    auto file = core::query<core::IRandomAccessStream>(stream.get());

    NString rangeHeader;
    // Where ranges are not allowed the header is not even read, and the file goes out whole.
    const bool ranged = variant.allowRanges && request->getHeaderById(host::kHeaderRange, rangeHeader);
    // A missing stream is let through: it is answered with headers alone further down.
    if ((ranged || variant.hexPairBody) && stream && !file)
        throw PontrelException(PontrelException::kBadRequest, request);
    ByteRange range;
    std::uint64_t total = 0;
    if (ranged && file) {
        total = file->size();
        switch (parseByteRange(rangeHeader, total, range)) {
        case ByteRangeResult::kMalformed:
            throw PontrelException(PontrelException::kBadRequest, request);
        case ByteRangeResult::kUnsatisfiable:
            response->setStatus(host::kStatusRangeNotSatisfiable);
            response->setHeaderById(host::kHeaderContentRange, "bytes */" + std::to_string(total));
            return;
        case ByteRangeResult::kSatisfiable:
            break;
        }
    }
    const bool partial = ranged && file;

    const ResponseCachePolicy policy = downloadCachePolicy(info, variant.entityTagFlags);
    const NString disposition = variant.attachment ? NString(kAttachment) : info.disposition;
    const WString* entityTag = info.entityTag.empty() ? nullptr : &info.entityTag;
    // The kUnlessAttachment check skips this answer for attachments, so they are sent whole even
    // when the tags match. The request's tag is unquoted first because the storage's tag is
    // compared without quotes.
    if (entityTag && !partial &&
        (variant.notModifiedCheck == NotModifiedCheck::kAlways || disposition != kAttachment) &&
        unquoteString(request->getIfNoneMatch()) == info.entityTag) {
        response->setStatus(host::kStatusNotModified);
        const ResponseCachePolicy fresh(variant.entityTagFlags, 0);
        prepareResponse(request, response, entityTag, variant.freshPolicyWhenNotModified ? &fresh : &policy);
        return;
    }

    response->setStatus(partial ? host::kStatusPartialContent : host::kStatusOk);
    prepareResponse(request, response, entityTag, &policy);
    response->setContentType(variant.mimeType.empty() ? info.mimeType : variant.mimeType, info.charset);
    // A range names bytes of the file itself: it is never sent compressed.
    std::uint32_t encoding = host::kEncodingNone;
    if (variant.compress && !partial)
        encoding = negotiateResponseCompression(request->getAcceptEncoding(), request->getUserAgent());
    response->setContentEncoding(encoding);

    // The server's override comes first, then the storage's name, then "untitled", so the
    // disposition gets a name in each case.
    WString fileName = variant.fileName.empty() ? info.fileName : variant.fileName;
    if (fileName.empty()) fileName = u"untitled";
    NString dispositionValue;
    if (variant.composeByUtility) {
        dispositionValue = requiredService<host::IHttpUtility>().composeContentDisposition(
            disposition, fileName, variant.locale, request->getUserAgent());
    } else {
        dispositionValue = disposition;
        appendDownloadFileName(dispositionValue, fileName, request->getUserAgent());
    }
    response->setHeaderById(host::kHeaderContentDisposition, dispositionValue);

    if (partial) {
        // The copy starts at the current position, so the seek has to precede it; the range length
        // then limits it.
        file->seek(range.first);
        response->setHeaderById(host::kHeaderContentRange, contentRange(range, total));
    }
    // Status and headers are already set, so without a stream the answer simply has no body.
    if (!stream) return;
    auto body = response->getBodyStream();
    if (variant.hexPairBody) {
        core::ComPtr<host::ITextStreamFactory> factory;
        createTextStreamFactory(factory);
        if (!factory) throwAssertionFailure("text stream factory != nullptr");
        factory->openWriter(body.get(), host::kUtf8EncodingName, true);
        auto writer = factory.as<host::ITextStreamWriter>();
        if (!writer) throwAssertionFailure("text stream writer != nullptr");
        // The limit counts source bytes, so a range of 10 bytes writes 20 characters. For a whole
        // file, 0 selects the default limit.
        copyStreamAsHexPairs(file, partial ? range.length : 0, writer);
    } else {
        // Passes the stream as fetched, not the random-access pointer, so a source that can only
        // be read forward is also copied.
        copyStreamBytes(stream.get(), body.get(), partial ? range.length : kUnlimited);
    }
}

}  // namespace zorvcore
