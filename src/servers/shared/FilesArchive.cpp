/*
 * Turns a client's URL-encoded JSON list into file entries, and packs the values behind such
 * entries into one ZIP archive in the temporary storage. The list is read token by token, with a
 * small state machine holding the place in the array. Packing fetches each value by its location,
 * cleans and numbers its name, and adds binary data or text to a temporary file, which is stored
 * once complete. File and ZIP64 exceptions raised while packing become request exceptions in the
 * outer function.
 */
#include "servers/shared/FilesArchive.h"

#include <map>
#include <set>

#include "answers/PlatformObjects.h"
#include "answers/TermPair.h"
#include "core/Streams.h"
#include "core/Url.h"
#include "core/Value.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/Login.h"
#include "module/ModuleLog.h"
#include "module/ZorvModule.h"
#include "servers/shared/FormsText.h"

namespace zorvcore {
namespace {

using core::WString;

constexpr const char* kLoggerName = "FilesArchive";
constexpr TermPair kUndefinedType{u"Undefined", u"Неопределено"};
constexpr std::u16string_view kUntitledEntry = u"untitled";

core::RODE_LoggerBase& logger() { return core::RODE_LoggerBase::get(kLoggerName); }

bool isControl(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Matches on the first two characters only, so "C:report.txt" counts as well as a bare "C:".
bool isDriveLetter(std::u16string_view segment) {
    return segment.size() >= 2 && segment[1] == u':' &&
           ((segment[0] >= u'a' && segment[0] <= u'z') || (segment[0] >= u'A' && segment[0] <= u'Z'));
}

// The entry name without control characters, drive letter, leading
// separators, "." and ".." segments: a relative path inside the archive.
WString safeEntryName(const WString& name) {
    WString kept;
    // Backslashes become slashes before the split, so that Windows paths fall into the same
    // segments: "C:\docs\..\a.txt" ends as "docs/a.txt". A ".." is dropped, not resolved against
    // the segment before it.
    for (char16_t c : name)
        if (!isControl(c)) kept.push_back(c == u'\\' ? u'/' : c);
    WString result;
    std::size_t start = 0;
    bool first = true;
    // The bound includes the size itself, so an empty name or a trailing slash yields one last
    // empty segment, which is skipped; start then moves past the size and ends the loop.
    while (start <= kept.size()) {
        std::size_t end = kept.find(u'/', start);
        if (end == WString::npos) end = kept.size();
        std::u16string_view segment(kept.data() + start, end - start);
        if (first && isDriveLetter(segment)) segment.remove_prefix(2);
        first = false;
        if (!segment.empty() && segment != u"." && segment != u"..") {
            if (!result.empty()) result.push_back(u'/');
            result.append(segment);
        }
        start = end + 1;
    }
    // A name with nothing left, such as "../..", still needs an entry name.
    return result.empty() ? WString(kUntitledEntry) : result;
}

// Names repeated in one archive get "(n)" before their extension; every
// name given out is remembered, so that a made name never meets a given one.
class EntryNames {
public:
    // The first use of a name passes unchanged; a second "a.txt" becomes "a(1).txt", or "a(2).txt"
    // when "a(1).txt" is already taken.
    WString take(const WString& wanted) {
        WString name = wanted;
        if (taken_.count(name)) {
            const std::size_t point = wanted.rfind(u'.');
            const std::size_t slash = wanted.rfind(u'/');
            // A point before the last slash belongs to a folder: a repeated "v1.2/readme" becomes
            // "v1.2/readme(1)".
            const bool extension = point != WString::npos && (slash == WString::npos || point > slash);
            // The count is kept per wanted name, so a later repeat goes on from the last number
            // tried instead of starting at 1.
            std::uint32_t& count = counts_[wanted];
            do {
                const WString number = u"(" + core::toWString(static_cast<std::uint64_t>(++count)) + u")";
                name = extension ? wanted.substr(0, point) + number + wanted.substr(point) : wanted + number;
            } while (taken_.count(name));
        }
        taken_.insert(name);
        return name;
    }

private:
    std::map<WString, std::uint32_t> counts_;
    std::set<WString> taken_;
};

core::ComPtr<host::IFileEntry> newFileEntry() {
    auto entry = core::createObject<host::IFileEntry>(host::IFileEntry::clsid);
    if (!entry) throwAssertionFailure("fileEntry != nullptr");
    return entry;
}

// A temporary file holding the text in UTF-8, positioned at its start.
core::ComPtr<core::IRandomAccessStream> textEntryFile(const WString& text) {
    auto file = core::create_unnamed_temp_file();
    core::ComPtr<host::ITextStreamFactory> factory;
    createTextStreamFactory(factory);
    if (!factory) throwAssertionFailure("textStreamFactory != nullptr");
    factory->openWriter(file.get(), host::kUtf8EncodingName, true);
    auto writer = core::query<host::ITextStreamWriter>(factory.get());
    if (!writer) throwAssertionFailure("textStreamWriter != nullptr");
    writer->write(text);
    // Closing comes before the flush and the rewind, so that the file is handed out with its text
    // complete.
    writer->close();
    file->flush();
    file->seek(0);
    return file;
}

// The exception passes to buildFilesArchive, which carries only its description over into the
// request exception.
[[noreturn]] void refuseUndefined(const WString& location) {
    const WString text = formsText("IDS_INVALID_VALUE_TYPE_TRANSFORM_TO_FILE") + u" (" +
                         termString(kUndefinedType, processLanguageIndex()) + u")";
    throw core::FileException(core::kFileErrorInvalidValue, location, text, __LINE__, __FILE__);
}

bool writeAndStoreArchive(host::IZipWriter* zip, const core::Guid& storageId, zorv::IRequestContext* context,
                          const FileEntryList& entries, WString& address) {
    auto* storage = core::queryService<host::ITempStorageService>();
    auto* binaryData = core::queryService<host::IBinaryDataService>();
    if (!storage || !binaryData) throwAssertionFailure("tempStorageService && binaryDataService");
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();

    auto archive = core::create_unnamed_temp_file();
    zip->open(archive.get(), WString(), WString(), 0, 0, 0, 0);
    EntryNames names;
    for (const auto& entry : entries) {
        WString name, location;
        entry->getFields(name, location);
        core::ComPtr<core::IUnknown> value;
        storage->getValue(infoBase, location, value, nullptr);
        // One location without a value stops the whole archive; nothing has been stored yet, since
        // the store call comes last.
        if (!value) refuseUndefined(location);
        if (auto binary = core::query<core::IBinaryDataValue>(value.get())) {
            auto data = binary->getStream();
            // A value skipped here or below takes no name, so it leaves no gap in the numbering of
            // repeats.
            if (!data) continue;
            zip->addEntry(data.get(), names.take(safeEntryName(name)));
        } else if (WString text; host::Value(value).getText(text)) {
            auto file = textEntryFile(text);
            zip->addEntry(file.get(), names.take(safeEntryName(name)));
        }
    }
    // A ZIP file ends with its directory, so finish must come before the file is flushed, rewound
    // and made into the stored value.
    zip->finish();
    archive->flush();
    archive->seek(0);
    auto stored = core::create_binary_data_val(archive.get());
    return binaryData->store(infoBase, address, storageId, stored.get());
}

}  // namespace

// For [{"name":"a","location":"b"}] the states run Start, InList, InObject, then AfterMemberName
// and back for each member, and InList again until the closing bracket returns true. An empty
// array is accepted; entries appended before a failure stay in the list.
bool deserializeMessage(const WString& files, FileEntryList& entries) {
    auto source = core::create_memory_stream();
    core::write_all(source.get(), core::url_decode(files, false).toUtf8());
    source->seek(0);
    auto text = core::createObject<json::ITextReader>(json::ITextReader::clsid);
    auto reader = core::createObject<json::IJsonReader>(json::IJsonReader::clsid);
    if (!text || !reader) throwAssertionFailure("jsonReader != nullptr");
    text->open(source.get(), u"utf-8");
    reader->open(text.get());

    enum class State { Start, InList, InObject, AfterMemberName } state = State::Start;
    WString member, name, location;
    while (reader->read()) {
        const json::JsonTokenType token = reader->tokenType();
        switch (state) {
        case State::Start:
            if (token != json::kTokenStartArray) return false;
            state = State::InList;
            break;
        case State::InList:
            if (token == json::kTokenEndArray) return true;
            if (token != json::kTokenStartObject) return false;
            // Cleared for each object, so that one lacking a member is refused instead of
            // inheriting the previous object's value.
            name.clear();
            location.clear();
            state = State::InObject;
            break;
        case State::InObject:
            if (token == json::kTokenPropertyName) {
                member = reader->propertyName();
                state = State::AfterMemberName;
                break;
            }
            if (token != json::kTokenEndObject || name.empty() || location.empty()) return false;
            {
                auto entry = newFileEntry();
                entry->setFields(name, location);
                entries.push_back(std::move(entry));
            }
            state = State::InList;
            break;
        case State::AfterMemberName:
            // Only scalars may follow a member name; a nested object or array refuses the list
            // even under an unknown member.
            if (token != json::kTokenString && token != json::kTokenNumber && token != json::kTokenBoolean &&
                token != json::kTokenNull)
                return false;
            // Unknown members are logged and skipped; a member given twice keeps the later value.
            if (member == u"name")
                name = reader->stringValue();
            else if (member == u"location")
                location = reader->stringValue();
            else
                logKeyValueString(logger(), core::LogLevel::Warning, u"deserializeMessage", u"propName", member);
            state = State::InObject;
            break;
        }
    }
    // Reached when the tokens run out before the array closes.
    return false;
}

bool buildFilesArchive(const core::Guid& storageId, zorv::IRequestContext* context, const FileEntryList& entries,
                       WString& address) {
    auto zip = core::createObject<host::IZipWriter>(host::IZipWriter::clsid);
    if (!zip) return false;
    try {
        return writeAndStoreArchive(zip.get(), storageId, context, entries, address);
    } catch (const ext::ZIP64Exception& e) {
        throw PontrelException(PontrelException::kConflict, context->getRequest(), formsText("IDS_FILES_ARCHIVEERROR"),
                               exceptionObject(e));
    } catch (const core::FileException& e) {
        throw PontrelException(0, context->getRequest(), e.description());
    }
}

}  // namespace zorvcore
