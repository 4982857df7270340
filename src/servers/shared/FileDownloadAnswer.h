// The answer of the file servers to a GET of one file that the temporary
// storage hands out: not modified, whole or a byte range, the file's bytes
// or their hex-pair text, with the file name fitted to the user agent.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "host/Application.h"
#include "host/Files.h"
#include "host/Http.h"
#include "zorv/Request.h"

namespace zorvcore {

using core::NString;
using core::WString;

// When an answer with an entity tag may be 304 (never when ranged).
enum class NotModifiedCheck { kAlways, kUnlessAttachment };

// What a server's download does beside the common steps.
struct DownloadVariant {
    bool describeCall = false;     // System / GetFile is the current call while the answer is made
    bool storageFlag = true;       // handed to ITempStorageService::getFile
    bool allowRanges = false;      // a Range header is served
    bool hexPairBody = false;      // the body is the hex-pair text of the bytes
    std::uint16_t entityTagFlags = host::kCachePolicyKeepByEntityTagForVersion;  // entity tag without age
    NotModifiedCheck notModifiedCheck = NotModifiedCheck::kAlways;
    bool freshPolicyWhenNotModified = false;  // a 304 carries the policy of a tag without age
    bool compress = true;                      // content encoding negotiated
    bool composeByUtility = false;  // Content-Disposition by IHttpUtility (with the locale), else appendDownloadFileName
    WString locale;
    // Overrides of what the storage tells; empty: the storage's.
    WString fileName;
    WString mimeType;
    bool attachment = false;  // the disposition becomes "attachment"
};

// Fetches the file of the address and writes the whole answer; raises
// PontrelException (400 for a malformed Range, 404/403 for file errors).
void writeFileDownloadAnswer(zorv::IRequestContext* context, const WString& address,
                             const std::vector<WString>& acceptTypes, const DownloadVariant& variant);

// Appends "; filename..." to the disposition in the form the user agent
// reads. Control characters are dropped; in the quoted forms quotes and
// backslashes are escaped; the extended form is percent-encoded.
void appendDownloadFileName(NString& disposition, const WString& fileName, const WString& userAgent);

// One byte range of a file: its first position and length.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};
enum class ByteRangeResult { kMalformed, kUnsatisfiable, kSatisfiable };

// Reads the first range of a Range header value ("bytes=a-b", "bytes=a-",
// "bytes=-n") against a file of `totalSize` bytes; a satisfiable range is
// clipped to the file.
ByteRangeResult parseByteRange(std::string_view value, std::uint64_t totalSize, ByteRange& range);

// Writes the hex-pair text of at most `limit` bytes (0: 4294967295) of the
// source to the writer in blocks; releases both references before it
// returns. The result is the number of source bytes read.
std::uint64_t copyStreamAsHexPairs(core::ComPtr<core::IRandomAccessStream>& source, std::uint64_t limit,
                                   core::ComPtr<host::ITextStreamWriter>& writer);

// Copies at most `limit` bytes (the maximum: all) from the current position
// of a random-access or input stream, or from the start of a binary value,
// into the body, in blocks; the number of bytes copied.
std::uint64_t copyStreamBytes(core::IUnknown* source, core::IRandomAccessStream* body, std::uint64_t limit);

// The cache policy of a downloaded file: by its maximum age, else by its
// entity tag (`entityTagFlags`), else kept and revalidated.
host::ResponseCachePolicy downloadCachePolicy(const host::FileDownloadInfo& info, std::uint16_t entityTagFlags);

// The web client sends no application name, or its own ("WebClient" in any letter case).
bool isWebClientRequest(host::IHttpRequest* request);

// The status of a file error kind: 404 for a missing file or address or a
// failed storage, 403 for a refused one, 0 for any other.
std::int32_t mapFileErrorToStatus(std::int32_t errorKind);

}  // namespace zorvcore
