// The platform's manager of external data processors and reports.
//
// An external object is a file of this platform's own form: UTF-8 JSON of at
// most kMaxExternalObjectFileSize bytes, one object with the members
//   "format"        "zorv-external-object" (required)
//   "formatVersion" 1 (required; the only version there is)
//   "kind"          "report" or "processing" (required)
//   "name"          the object's name, an identifier: a letter or "_", then
//                   letters, digits and "_" (Latin or Cyrillic letters), at
//                   most 80 characters (required)
//   "version"       the object's release as its author names it, a text (optional)
//   "synonym"       its presentation, texts by language code (optional)
// and no others, for example
//   {"format": "zorv-external-object", "formatVersion": 1, "kind": "report",
//    "name": "SalesAnalysis", "version": "1.2.0", "synonym": {"en": "Sales analysis"}}
// The object's version (ObjectVersion) is the SHA-1 of the file's bytes: the
// same file connected twice has the same version.
//
// The manager only describes what it connects: the form holds no code, and
// the manager runs nothing of the files it reads (runsUploadedCode answers
// false). It records each connected object for the context's seance; a new
// connection of an object of the same kind and name (names compare without
// regard to case) replaces the older one. A seance's records go when the
// seance ends (forgetSeance). A refused file raises backend::ExtMDException
// with flag 1 and the text service's text of a refused connection.
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ExternalObjectServices.h"
#include "PlatformServices.h"
#include "components/Backend.h"
#include "coreqx/EvpDigest.h"
#include "host/InfoBase.h"

namespace host {

namespace {

constexpr std::string_view kFormatMarker = "zorv-external-object";
constexpr std::int64_t kFormatVersion = 1;
constexpr std::size_t kMaxNameLength = 80;

// What the platform knows of a kind of external objects.
struct KindDescription {
    Guid kindId;
    Guid rightId;
    std::string_view fileKind;         // the "kind" member
    std::u16string_view typeNames[2];  // the metadata type's name in the platform's languages
};

constexpr KindDescription kKinds[] = {
    {kExternalReportKindId, kUseExternalReportsRightId, "report", {u"ExternalReport", u"ВнешнийОтчёт"}},
    {kExternalDataProcessorKindId,
     kUseExternalDataProcessorsRightId,
     "processing",
     {u"ExternalDataProcessor", u"ВнешнийОбработчикДанных"}},
};

const KindDescription* kindOf(const Guid& kindId) {
    for (const KindDescription& kind : kKinds)
        if (kind.kindId == kindId) return &kind;
    return nullptr;
}

// Refuses the connection: the reason as the text service words a refused connection.
[[noreturn]] void refuse(const WString& reason) {
    WString text = reason;
    if (const auto texts = core::createObject<IExternalObjectTextService>(IExternalObjectTextService::clsid))
        text = texts->text(kExternalObjectNotConnected, reason);
    throw backend::ExtMDException(text, nullptr, 1);
}

[[noreturn]] void refuseMember(std::string_view member) {
    refuse(substitute(platformText("IDS_EXTERNAL_OBJECT_BAD_MEMBER", u"the member \"%s\" is missing or not valid"),
                      {WString::fromUtf8(member)}));
}

bool isNameCharacter(char16_t c, bool first) {
    const bool letter =
        (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || (c >= u'\u0400' && c <= u'\u04FF');
    return letter || (!first && c >= u'0' && c <= u'9');
}

bool isName(const WString& name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!isNameCharacter(name[i], i == 0)) return false;
    return true;
}

// The whole file, from its start; refused beyond the bound.
std::string readFile(core::IRandomAccessStream* file) {
    const auto tooLarge = [] {
        refuse(substitute(platformText("IDS_EXTERNAL_OBJECT_TOO_LARGE", u"the file is larger than %s bytes"),
                          {core::toWString(static_cast<std::uint64_t>(kMaxExternalObjectFileSize))}));
    };
    if (file->size() > kMaxExternalObjectFileSize) tooLarge();
    file->seek(0);
    std::string bytes = core::read_at_most(file, kMaxExternalObjectFileSize);
    if (bytes.size() > kMaxExternalObjectFileSize) tooLarge();
    return bytes;
}

// What a file describes.
struct FileObject {
    std::string kind;
    WString name;
};

FileObject parseFile(const std::string& bytes) {
    const nlohmann::json root = nlohmann::json::parse(bytes, nullptr, false);
    const auto format = root.is_object() ? root.find("format") : root.end();
    if (!root.is_object() || format == root.end() || !format->is_string() ||
        format->get<std::string>() != kFormatMarker)
        refuse(platformText("IDS_EXTERNAL_OBJECT_NOT_AN_OBJECT", u"the file is not an external object"));
    for (const auto& member : root.items()) {
        const std::string& key = member.key();
        if (key != "format" && key != "formatVersion" && key != "kind" && key != "name" && key != "version" &&
            key != "synonym")
            refuse(substitute(platformText("IDS_EXTERNAL_OBJECT_UNKNOWN_MEMBER",
                                           u"the file has a member \"%s\" that external objects do not have"),
                              {WString::fromUtf8(key.substr(0, 64))}));
    }
    const auto version = root.find("formatVersion");
    if (version == root.end() || !version->is_number_integer()) refuseMember("formatVersion");
    if (version->get<std::int64_t>() != kFormatVersion)
        refuse(substitute(
            platformText("IDS_EXTERNAL_OBJECT_FORMAT_VERSION", u"the file's format version %s is not supported"),
            {core::toWString(version->get<std::int64_t>())}));
    FileObject object;
    const auto kind = root.find("kind");
    if (kind == root.end() || !kind->is_string()) refuseMember("kind");
    object.kind = kind->get<std::string>();
    if (std::none_of(std::begin(kKinds), std::end(kKinds),
                     [&](const KindDescription& k) { return k.fileKind == object.kind; }))
        refuseMember("kind");
    const auto name = root.find("name");
    if (name == root.end() || !name->is_string()) refuseMember("name");
    object.name = WString::fromUtf8(name->get<std::string>());
    if (!isName(object.name)) refuseMember("name");
    if (const auto release = root.find("version"); release != root.end() && !release->is_string())
        refuseMember("version");
    if (const auto synonym = root.find("synonym"); synonym != root.end()) {
        if (!synonym->is_object()) refuseMember("synonym");
        for (const auto& text : synonym->items())
            if (!text.value().is_string()) refuseMember("synonym");
    }
    return object;
}

ObjectVersion versionOf(const std::string& bytes) {
    core::EvpDigest digest(EVP_sha1());
    digest.add(bytes.data(), bytes.size());
    return digest.value<20>();
}

class MetadataObjectType final : public core::Counted<IMetadataObjectType> {
public:
    explicit MetadataObjectType(const KindDescription& kind) : kind_(kind) {}
    // Languages the platform has no name in get the English one.
    WString getTypeName(std::uint32_t languageIndex) override {
        return WString(kind_.typeNames[languageIndex < std::size(kind_.typeNames) ? languageIndex : 0]);
    }

private:
    const KindDescription& kind_;
};

class ExternalObjectConnection final : public core::Counted<IExternalObjectConnection> {
public:
    ExternalObjectConnection(const KindDescription& kind, WString name, const ObjectVersion& version)
        : kind_(kind), name_(std::move(name)), version_(version) {}
    WString getName() override { return name_; }
    ObjectVersion getVersion() override { return version_; }
    ComPtr<core::IUnknown> getMetadataObject() override {
        return core::makeObject<MetadataObjectType, core::IUnknown>(kind_);
    }

private:
    const KindDescription& kind_;
    WString name_;
    ObjectVersion version_;
};

class ExternalObjectManager final : public core::Counted<IExternalObjectManager> {
public:
    ComPtr<IExternalObjectConnection> connect(IInfoBaseContext* context, const ExternalObjectKind& kind,
                                              const core::URL& url, core::IRandomAccessStream* file, const WString&,
                                              bool, const WString&, std::int32_t) override {
        const Guid seance = context ? context->currentSeanceId() : core::kNullGuid;
        if (seance.isNull())
            refuse(platformText("IDS_EXTERNAL_OBJECT_NO_SESSION", u"the request belongs to no session"));
        const KindDescription* description = kindOf(kind.kindId);
        if (!description || description->rightId != kind.rightId)
            refuse(
                platformText("IDS_EXTERNAL_OBJECT_UNKNOWN_KIND", u"the platform has no such kind of external objects"));
        if (!file) refuse(platformText("IDS_EXTERNAL_OBJECT_NOT_AN_OBJECT", u"the file is not an external object"));
        const std::string bytes = readFile(file);
        const FileObject object = parseFile(bytes);
        if (object.kind != description->fileKind)
            refuse(
                description->kindId == kExternalReportKindId
                    ? platformText("IDS_EXTERNAL_OBJECT_NOT_A_REPORT", u"the file holds a data processor, not a report")
                    : platformText("IDS_EXTERNAL_OBJECT_NOT_A_PROCESSING",
                                   u"the file holds a report, not a data processor"));
        ExternalObjectRecord record{description->kindId, object.name, versionOf(bytes),
                                    WString(description->typeNames[0]), url.toString()};
        {
            std::lock_guard lock(mutex_);
            std::vector<ExternalObjectRecord>& records = records_[seance];
            std::erase_if(records, [&](const ExternalObjectRecord& r) {
                return r.kindId == record.kindId && r.name.equalsNoCase(record.name);
            });
            if (records.size() >= kMaxExternalObjectsPerSeance)
                refuse(substitute(platformText("IDS_EXTERNAL_OBJECT_TOO_MANY",
                                               u"the session already has %s external objects connected"),
                                  {core::toWString(static_cast<std::uint64_t>(records.size()))}));
            records.push_back(record);
        }
        return core::makeObject<ExternalObjectConnection, IExternalObjectConnection>(*description, record.name,
                                                                                     record.version);
    }

    std::vector<ExternalObjectRecord> connectedObjects(const Guid& seanceId) override {
        std::lock_guard lock(mutex_);
        const auto it = records_.find(seanceId);
        return it == records_.end() ? std::vector<ExternalObjectRecord>() : it->second;
    }

    bool runsUploadedCode() override { return false; }

    void forgetSeance(const Guid& seanceId) override {
        std::lock_guard lock(mutex_);
        records_.erase(seanceId);
    }

private:
    std::mutex mutex_;
    std::map<Guid, std::vector<ExternalObjectRecord>> records_;  // by seance; guarded by mutex_
};

}  // namespace

ComPtr<IExternalObjectManager> createExternalObjectManager() {
    return core::makeObject<ExternalObjectManager, IExternalObjectManager>();
}

}  // namespace host
