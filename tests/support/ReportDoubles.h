// The report servers (pdf, representablebatch, querywizard, geoscheme, eds)
// in-process on the request road, against a recording call target: each of
// its report operations logs its name (and what it was given) into one event
// log and answers what the test set. The call serializers are the
// platform's, so request bodies are read and answers written as the running
// server reads and writes them.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RoadFixture.h"
#include "coreqx/Counted.h"
#include "host/Desktop.h"
#include "host/Registry.h"
#include "host/ReportDocuments.h"
#include "host/RequestServices.h"
#include "servers/eds/PontrelExternalDataSourceServerImpl.h"
#include "servers/geoscheme/PontrelGeoSchemeServerImpl.h"
#include "servers/pdf/PontrelPdfServerImpl.h"
#include "servers/querywizard/PontrelQueryWizardServerImpl.h"
#include "servers/representablebatch/PontrelRepresentableBatchServerImpl.h"

namespace zorvtest {

using ReportLog = std::vector<std::string>;

// A geographical-scheme result: a structure value of one property whose
// writing is logged ("written"), with or without the data interface
// (whose open and close are logged).
class RecordingGeoSchemeResult : public core::Counted<host::IValueStructure, host::IGeoSchemeData> {
public:
    // Only a reference to the log is kept, so the log must outlive every holder of this result.
    RecordingGeoSchemeResult(ReportLog& log, bool withData) : log(log), withData(withData) {}
    core::Result queryInterface(const core::Guid& iid, void** out) override {
        // The class derives from IGeoSchemeData in either case, so the base query would grant it.
        // Refusing it here, with the out pointer nulled when there is one, is what makes a result
        // without data. The flag is read on each query, so a test may change it later.
        if (iid == host::IGeoSchemeData::iid && !withData) {
            if (out) *out = nullptr;
            return core::kNoInterface;
        }
        return Counted::queryInterface(iid, out);
    }
    void insert(const WString&, const host::Value&) override {}
    bool property(const WString&, host::Value&) override { return false; }
    // Counting the properties is taken as the sign of writing: each call adds one "written", so a
    // caller that counts twice logs it twice. The entry count and at() must agree: one property,
    // at index 0.
    std::uint32_t count() override {
        log.push_back("written");
        return 1;
    }
    // Any index but 0 ends the listing and leaves the name and value as they were.
    bool at(std::uint32_t index, WString& name, host::Value& value) override {
        if (index) return false;
        name = u"Area";
        value = host::Value(core::ComPtr<core::IUnknown>(core::create_text_value(u"North").get()));
        return true;
    }
    // Together with count() these show the order of use: data opened, written and closed gives
    // "open", "written", "close" in the log.
    void open() override { log.push_back("open"); }
    void close() override { log.push_back("close"); }

    ReportLog& log;
    bool withData;
};

// The call target's report operations, logged with the current call
// description at the time of the call ("current none" when there is none).
class RecordingReportCallTarget : public TestObject<host::ICallTarget> {
public:
    // The registry is taken as a reference to the fixture's pointer, because that pointer is still
    // null when the target is built as a member and is set only when the host starts.
    RecordingReportCallTarget(ReportLog& log, host::IResourceRegistry*& registry) : log(log), registry(registry) {}
    ComPtr<core::IUnknown> getManagedApplication() override { return nullptr; }

    // The log entry is the operation's name and its arguments parted by spaces: document "a" and
    // name "b" give "writeAttachments a b". Each operation answers its own fixed text, so an
    // answer shows which operation made it.
    void writeAttachments(const host::PdfAttachmentsParameters& p, WString& result) override {
        logged("writeAttachments " + p.document.toUtf8() + " " + p.name.toUtf8());
        result = u"attached";
    }
    void writeAttachmentsDeletion(const host::PdfAttachmentsParameters& p, WString& result) override {
        logged("writeAttachmentsDeletion " + p.document.toUtf8() + " " + p.name.toUtf8());
        result = u"deleted";
    }
    // Only the document of the result is set; its other fields stay as the caller passed them.
    void writeSignature(const host::PdfSignatureParameters& p, host::PdfSignatureResult& result) override {
        logged("writeSignature " + p.document.toUtf8() + " " + p.signer.toUtf8());
        result.document = u"signed";
    }
    void getAttachments(const host::PdfDocumentParameters& p, ComPtr<core::IUnknown>& result) override {
        logged("getAttachments " + p.document.toUtf8());
        result = text(u"attachments");
    }
    // The assignment replaces whatever the list held with a single text value.
    void verifySignatures(const host::PdfVerifyParameters& p, host::DataObjectList& result) override {
        logged("verifySignatures " + p.document.toUtf8() + " " + p.certificate.toUtf8());
        result = {text(u"valid")};
    }
    void getSignatureDescriptions(const host::PdfDocumentParameters& p, ComPtr<core::IUnknown>& result) override {
        logged("getSignatureDescriptions " + p.document.toUtf8());
        result = text(u"descriptions");
    }
    // It takes the same parameters as the attachment operations, but only the document is logged.
    void writeRepresentationObject(const host::PdfAttachmentsParameters& p, WString& result) override {
        logged("writeRepresentationObject " + p.document.toUtf8());
        result = u"represented";
    }
    // The three printing operations log the batch's mode as a decimal number, so mode 2 gives
    // "print 2".
    void print(const host::PrintBatchParameters& p, WString& result) override {
        logged("print " + std::to_string(p.mode));
        result = u"printed";
    }
    void writeFileForPrinting(const host::PrintBatchParameters& p, host::DataObjectList& files) override {
        logged("writeFileForPrinting " + std::to_string(p.mode));
        files = {text(u"for printing")};
    }
    void writeFile(const host::PrintBatchParameters& p, host::DataObjectList& files) override {
        logged("writeFile " + std::to_string(p.mode));
        files = {text(u"file")};
    }
    void ConnectToExternalDataProcessor() override { logged("ConnectToExternalDataProcessor"); }
    // Points are logged by their count and the query itself is not logged: scheme "Map" with two
    // points and options 3 gives "queryGeoScheme Map 2 3". The answer is whatever geoSchemeResult
    // holds at that moment.
    void queryGeoScheme(ComPtr<core::IUnknown>& result, const host::GeoSchemeQuery&, const WString& schemeName,
                        const std::vector<host::GeoSchemeQueryEntry>& points, std::uint32_t options) override {
        logged("queryGeoScheme " + schemeName.toUtf8() + " " + std::to_string(points.size()) + " " +
               std::to_string(options));
        result = geoSchemeResult;
    }
    // The brackets make an empty name visible: it is logged as "connect []".
    void connectExternalDataSource(const WString& name) override { logged("connect [" + name.toUtf8() + "]"); }
    void disconnectExternalDataSource(const WString& name) override { logged("disconnect [" + name.toUtf8() + "]"); }

    static ComPtr<core::IUnknown> text(const WString& value) {
        return ComPtr<core::IUnknown>(core::create_text_value(value).get());
    }

    ReportLog& log;
    host::IResourceRegistry*& registry;
    // What the calls saw as the current call description, in order.
    std::vector<std::string> currentCalls;
    // Null until the test sets it, and a null result is then what queryGeoScheme answers.
    ComPtr<core::IUnknown> geoSchemeResult;

private:
    // Adds one entry to the log and one to currentCalls. The two match by index only while nothing
    // else writes to the log; a RecordingGeoSchemeResult sharing it adds entries that have no
    // counterpart in currentCalls.
    void logged(std::string entry) {
        log.push_back(std::move(entry));
        // The registry is used here without a check, so operations may be called only while the
        // host runs. The current call is asked for at this moment because it belongs to the
        // request being served.
        const auto current = core::query<zorv::IServerCallDescription>(registry->getCurrentCall().get());
        currentCalls.push_back(current ? current->getText(0).toUtf8() : "none");
    }
};

// The platform's call-target service with the recording call target.
class ReportCallTargetService : public TestObject<host::ICallTargetService> {
public:
    // The platform's service is held by a counted pointer, but the target by a plain one: the
    // target must outlive this service.
    ReportCallTargetService(host::ICallTargetService* platform, host::ICallTarget* target)
        : platform_(platform), target_(target) {}
    // The context is ignored: every infobase gets the same recording target.
    ComPtr<core::IUnknown> getCallTarget(host::IInfoBaseContext*) override {
        return ComPtr<core::IUnknown>(static_cast<host::ICallTarget*>(target_));
    }
    ComPtr<core::IUnknown> getCallSerializers(host::IInfoBaseContext* context) override {
        return platform_->getCallSerializers(context);
    }

private:
    ComPtr<host::ICallTargetService> platform_;
    host::ICallTarget* target_;
};

// Runs requests through the five report servers. SetUp replaces the platform's call-target service
// with one that wraps it, command() sends the requests, and the test then reads the log and
// target.currentCalls.
class ReportServersFixture : public RoadFixture {
protected:
    void SetUp() override {
        // The base must come first: it creates the registry that bindServer uses and the
        // connection that startSeance uses.
        RoadFixture::SetUp();
        bindServer<zorvcore::PontrelPdfServerImpl>(u"/qorib/pdf");
        bindServer<zorvcore::PontrelRepresentableBatchServerImpl>(u"/qorib/representablebatch");
        bindServer<zorvcore::PontrelQueryWizardServerImpl>(u"/qorib/querywizard");
        bindServer<zorvcore::PontrelGeoSchemeServerImpl>(u"/qorib/geoscheme");
        bindServer<zorvcore::PontrelExternalDataSourceServerImpl>(u"/qorib/eds");
        // command() sends every request under this seance, so it must exist before the first one.
        startSeance();
        // The platform's service is fetched before the wrapper is registered under the same
        // interface id; fetched afterwards, the lookup could find the wrapper itself.
        auto* platform = processObject->queryService<host::ICallTargetService>();
        ASSERT_NE(platform, nullptr);
        // The wrapper is an optional because the platform's service it needs is known only once
        // the host runs.
        targets.emplace(platform, &target);
        // The process gets the address of a fixture member. That holds because TearDown stops the
        // host before the members are destroyed.
        processObject->registerService(host::ICallTargetService::iid, &*targets);
    }

    // A request of the session; POSTs carry a fresh synchronisation id.
    Answer command(const std::string& method, const std::string& target, const std::optional<std::string>& body = {}) {
        std::vector<std::pair<std::string, std::string>> headers;
        // The id is raised before use, so the first POST carries 1 and the next 2; requests of
        // other methods neither carry nor use up an id.
        if (method == "POST") headers.emplace_back("zorv-request-sync-id", std::to_string(++syncId));
        // An empty string still counts as a body and gets the content type; only an absent one
        // goes without.
        if (body) headers.emplace_back("Content-Type", "text/xml");
        return send(method, target, seance, std::move(headers), body);
    }

    // Declared before the target, which refers to it, so it is also destroyed after it.
    ReportLog log;
    RecordingReportCallTarget target{log, registry};
    std::optional<ReportCallTargetService> targets;
    int syncId = 0;
};

}  // namespace zorvtest
