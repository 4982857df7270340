// The regular handler of call-target commands, run against doubles of the
// request context, the call serializers, a resource serializer, the call
// target and the data-object source, over the platform's XML reader and
// writer: one event log tells what was taken and released, and in which order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestObjects.h"
#include "XmlStreams.h"
#include "answers/KeboSerializationContext.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "components/Kebo.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "host/ManagedForms.h"
#include "host/Registry.h"
#include "host/Services.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvtest {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using zorvcore::CallTargetCommand;
using Log = std::vector<std::string>;

// Where records and results tell of their construction and destruction.
thread_local Log* tracedLog = nullptr;

// Runs CallTargetCommand types against doubles and compares what they log with the expected order
// of steps. The doubles share the fixture's one log: they add a line when the handler asks them
// for something, and Logged adds one when the last reference handed out comes back. Records and
// results report through Trace, which logs its own construction and destruction to the log that
// tracedLog points at. The doubles are members of the fixture and keep one reference of their own,
// so a count of 1 means that the handler has returned all it took. run() empties the log first, so
// a list begins with the command's first step.
struct Trace {
    // The pointer is not checked: a traced object may only live between SetUp(), which sets it,
    // and TearDown(), which clears it.
    explicit Trace(const char* name) : name(name) { tracedLog->push_back(name); }
    ~Trace() { tracedLog->push_back(std::string(name) + " destroyed"); }
    // Without copy and move, the record and the result cannot be copied or moved either. The
    // handler must build them in place, and one pair of entries stands for one object.
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    const char* name;
};

struct TestRecord {
    // Declared first, so it is built before the other members and destroyed after them.
    Trace trace{"record"};
    WString text;
    // The call target copies this value when it is called. Finding 7 there shows that the handler
    // did not zero the record or leave it unset.
    int defaulted = 7;
};

struct TestResult {
    Trace trace{"result"};
    WString text;
};

// A test object that logs "<name> released" when the last reference it
// handed out comes back.
template <class... Is>
class Logged : public TestObject<Is...> {
public:
    Logged(Log& log, std::string name) : log(&log), name(std::move(name)) {}
    // With the fixture's own reference a count of 1 is the resting state. A count going 1, 2, 3,
    // 2, 1 logs one release, at the last step, so short-lived extra references in between leave no
    // trace. An object taken again later logs again.
    std::uint32_t release() override {
        const std::uint32_t left = TestObject<Is...>::release();
        if (left == 1) log->push_back(name + " released");
        return left;
    }
    // True while someone besides the fixture has a reference. The serializer doubles ask this
    // during a call, when the handler must still be holding the factory it passed.
    bool held() const { return this->references > 1; }
    bool allReturned() const { return this->references == 1; }

    Log* log;
    std::string name;
};

// The shape the commands below use for a resource serializer: factory, stream and context first,
// then the record to fill or the result to write. The iid is needed because the getter returns an
// IUnknown that has to be queried.
struct ITestSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("3E51A0C7-6D28-4B94-8F1A-C2E7D905B463");
    virtual void readQuery(host::IDataObjectFactory* factory, xml2::IXmlReader* reader,
                           kebo::IKeboSerializationContext* context, TestRecord& record) = 0;
    virtual void writeAnswer(host::IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                             kebo::IKeboSerializationContext* context, const TestResult& result) = 0;
};

// One method for each form of call the handler supports: with a record, with an extra argument,
// with a yes or no, without a record, and with an object or a text as the result.
struct ITestCallTarget : host::ICallTarget {
    static constexpr Guid iid = core::guid("A7C4E913-0B5D-4F62-9E38-D61F2B8A07C5");
    virtual void answer(const TestRecord& record, TestResult& result) = 0;
    virtual void answerWithExtra(const TestRecord& record, TestResult& result, int extra) = 0;
    virtual bool answerIfAny(const TestRecord& record, TestResult& result) = 0;
    virtual void answerWithoutRecord(TestResult& result) = 0;
    virtual void answerObject(ComPtr<core::IUnknown>& result) = 0;
    virtual void answerText(const TestRecord& record, WString& result) = 0;
};

// A further interface of the serialisation parent, to tell that a context stands under it.
constexpr Guid kParentMarkerIid = core::guid("5B0E7F21-C4A3-4D86-9127-E8F3A60D4B19");

// The thread's current call, logged as its description's text.
class CurrentCallRegistry : public TestObject<host::IResourceRegistry> {
public:
    explicit CurrentCallRegistry(Log& log) : log_(log) {}
    void bind(const WString&, zorv::IPontrelServer*) override {}
    void unbind(ComPtr<zorv::IPontrelServer>&, const WString&) override {}
    bool find(const WString&, ComPtr<zorv::IPontrelServer>&, WString&) override { return false; }
    WString setBaseLocation(const WString&) override { return {}; }
    WString getBaseLocation() override { return {}; }
    // The new call is stored before the entry is made, so the line names the state after the
    // change. Clearing it logs "current none".
    void setCurrentCall(core::IUnknown* call) override {
        current_ = ComPtr<core::IUnknown>(call);
        log_.push_back("current " + currentText());
    }
    ComPtr<core::IUnknown> getCurrentCall() override { return current_; }
    ComPtr<core::IUnknown> getDefaultSerializationParent() override { return {}; }
    void setClientVersion(const core::Version&) override {}
    core::Version getClientVersion() override { return {}; }
    void afterCall() override {}

    // Used for the log and also by the call target, which notes the description that is current
    // while it runs. An object that is no server call description counts as "none".
    std::string currentText() {
        auto description = core::query<zorv::IServerCallDescription>(current_.get());
        return description ? description->getText(0).toUtf8() : "none";
    }

private:
    Log& log_;
    ComPtr<core::IUnknown> current_;
};

// A type factory and its holder, as a reader or writer hands them to a
// serialisation context; released when the context ends.
class TestTypeFactory : public Logged<kebo::IKeboTypeFactory, kebo::ITypeFactoryHolder> {
public:
    using Logged::Logged;
    bool findType(const WString&, const WString&, Guid&) override { return false; }
    // Holder and factory are one object, so one count covers both, and a test can compare the
    // factory found in a context with the double by address.
    ComPtr<kebo::IKeboTypeFactory> getTypeFactory() override { return ComPtr<kebo::IKeboTypeFactory>(this); }
};

// The platform's reader of the request body, with a type factory of the test.
class TestReader : public Logged<xml2::IXmlReader, kebo::IFactorySource> {
public:
    TestReader(Log& log, TestTypeFactory& types) : Logged(log, "reader"), types_(types) {}
    // Giving back the last reference also drops the platform's reader and with it the hold on the
    // request body. The double itself stays and gets a new inner reader at the next request. The
    // entry in the log comes first.
    std::uint32_t release() override {
        const std::uint32_t left = Logged::release();
        if (left == 1) inner.reset();
        return left;
    }
    std::int32_t lineNumber() override { return inner->lineNumber(); }
    std::int32_t columnNumber() override { return inner->columnNumber(); }
    bool read() override { return inner->read(); }
    xml2::XmlNodeType nodeType() override { return inner->nodeType(); }
    WString localName() override { return inner->localName(); }
    WString namespaceUri() override { return inner->namespaceUri(); }
    WString value() override { return inner->value(); }
    bool isEmptyElement() override { return inner->isEmptyElement(); }
    std::int32_t depth() override { return inner->depth(); }
    bool getAttribute(const WString& n, const WString& u, WString& v) override { return inner->getAttribute(n, u, v); }
    WString readElementText() override { return inner->readElementText(); }
    ComPtr<kebo::ITypeFactoryHolder> getTypeFactoryHolder() override {
        return ComPtr<kebo::ITypeFactoryHolder>(&types_);
    }

    // Set by TestStreamService before the reader is handed out and null again once it is back. The
    // forwarding methods do not check it, so they may be called only in between.
    ComPtr<xml2::IXmlReader> inner;

private:
    TestTypeFactory& types_;
};

// The platform's writer of the answer's body, with a type factory of the
// test; letting it go finishes the document.
class TestWriter : public Logged<xml2::IXmlWriter, kebo::IFactorySource> {
public:
    TestWriter(Log& log, TestTypeFactory& types) : Logged(log, "writer"), types_(types) {}
    std::uint32_t release() override {
        const std::uint32_t left = Logged::release();
        // The body is complete only after this step, so a test may read the answer's text once the
        // handler has returned, not while a writer is still held.
        if (left == 1) inner.reset();
        return left;
    }
    void writeStartElement(const WString& n, const WString& u) override { inner->writeStartElement(n, u); }
    void writeAttribute(const WString& n, const WString& v) override { inner->writeAttribute(n, v); }
    void writeNamespace(const WString& p, const WString& u) override { inner->writeNamespace(p, u); }
    void writeText(const WString& text) override { inner->writeText(text); }
    void writeEndElement() override { inner->writeEndElement(); }
    void close() override { inner->close(); }
    ComPtr<kebo::ITypeFactoryHolder> getTypeFactoryHolder() override {
        return ComPtr<kebo::ITypeFactoryHolder>(&types_);
    }

    ComPtr<xml2::IXmlWriter> inner;

private:
    TestTypeFactory& types_;
};

// Keeps the status and the body and ignores headers, content type and cookies. Only the status
// makes a log entry, which is what places it between the call and the preparation of the answer.
class TestResponse : public TestObject<host::IHttpResponse> {
public:
    explicit TestResponse(Log& log) : log_(log) {}
    void setStatus(std::uint32_t value) override {
        status = value;
        log_.push_back("status " + std::to_string(value));
    }
    std::uint32_t getStatus() override { return status; }
    void setContentType(const WString&, const WString&) override {}
    void setContentEncoding(std::uint32_t) override {}
    void setCachePolicy(const host::ResponseCachePolicy&) override {}
    void setHeader(const char*, const WString&) override {}
    void setHeaderNarrow(const char*, const core::NString&) override {}
    void setHeaderById(std::uint32_t, const core::NString&) override {}
    void setHeaderValueById(std::uint32_t, const WString&) override {}
    void addHeaderById(std::uint32_t, const core::NString&) override {}
    void setCookie(const WString&, const WString&, const WString&, std::int32_t) override {}
    void setNamedValue(const WString&, const WString&) override {}
    // Stream and writer lead to the same memory stream, so bodyText() sees what the writer
    // produced.
    ComPtr<core::IRandomAccessStream> getBodyStream() override { return body; }
    ComPtr<core::IOutputStream> getBodyWriter() override { return core::query<core::IOutputStream>(body.get()); }

    std::string bodyText() {
        // Writing leaves the position at the end; without the rewind the text would come back
        // empty.
        body->seek(0);
        return core::read_all(body.get());
    }

    // 0 stands for no status set. The failure tests rely on it, and run() puts it back before each
    // command.
    std::uint32_t status = 0;
    ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();

private:
    Log& log_;
};

// Opens the test's reader and writer over the platform's XML streams; logs
// the preparation of the answer.
class TestStreamService : public TestObject<host::IStreamService> {
public:
    TestStreamService(Log& log, TestReader& reader, TestWriter& writer) : log_(log), reader_(reader), writer_(writer) {}
    ComPtr<xml2::IXmlReader> openRequestReader(core::IUnknown*, host::IHttpRequest* request) override {
        ComPtr<core::IRandomAccessStream> body = request->getBody();
        // An absent and an empty body are treated alike: no reader, and no entry in the log. The
        // test of a request without a body relies on both.
        if (!body || body->size() == 0) return nullptr;
        log_.push_back("reader");
        reader_.inner = host::createXmlBodyReader(std::move(body), 1 << 20);
        return ComPtr<xml2::IXmlReader>(&reader_);
    }
    ComPtr<xml2::IXmlWriter> openResponseWriter(core::IUnknown*, host::IHttpRequest*,
                                                host::IHttpResponse* response) override {
        log_.push_back("writer");
        // The writer is made over the response's current body stream, so run() has to replace that
        // stream before the command starts, not later.
        writer_.inner = host::createXmlBodyWriter(response->getBodyWriter());
        return ComPtr<xml2::IXmlWriter>(&writer_);
    }
    void prepareResponse(host::IHttpResponse*, std::uint32_t, std::uint64_t, const WString&, const WString* entityTag,
                         const host::ResponseCachePolicy* policy) override {
        log_.push_back("prepare");
        // The pointers are kept as they are, not what they point to. A test compares addresses:
        // null for a command without policy, the address of kTestPolicy for one that has it.
        preparedTag = entityTag;
        preparedPolicy = policy;
    }
    void writeExceptionResponse(host::IHttpResponse*, const core::Exception&) override {}
    std::int32_t getRequestSyncId(host::IHttpRequest*, bool&) override { return -1; }
    void getRequestSessionId(host::IHttpRequest*, Guid&) override {}
    WString getLocaleName(const core::NString&) override { return {}; }
    bool onRequestStart(host::IHttpRequest*, host::IHttpResponse*) override { return false; }
    void onRequestEnd(host::IHttpRequest*, host::IHttpResponse*) override {}
    void buildQueryText(WString&, const core::ParamMap&, host::CharConverter) override {}

    const WString* preparedTag = nullptr;
    const host::ResponseCachePolicy* preparedPolicy = nullptr;

private:
    Log& log_;
    TestReader& reader_;
    TestWriter& writer_;
};

// One fetched infobase serializer; it writes simple values.
class TestInfoBaseSerializer : public Logged<host::IDataObjectFactory> {
public:
    using Logged::Logged;
    void writeValue(xml2::IXmlWriter* writer, kebo::IKeboSerializationContext* context, core::IUnknown* value,
                    core::IUnknown* valueSerializer, std::int32_t flags) override {
        log->push_back("writeValue");
        // The context is questioned during the call, because the handler ends it soon after. What
        // it finds is noted as plain pointers for later comparison by address.
        written = {writer, context->findInterface(kebo::IKeboTypeFactory::iid), context->findInterface(kParentMarkerIid),
                   ComPtr<core::IUnknown>(value), valueSerializer, flags};
        writer->writeStartElement(u"value", {});
        // A value with a text is written as that text; any other object leaves the element empty.
        // So the text command gives "fields as text" inside the element, and the object command an
        // empty element.
        if (auto text = core::query<core::IValue>(value)) writer->writeText(text->getTextValue());
        writer->writeEndElement();
    }
    struct Written {
        xml2::IXmlWriter* writer = nullptr;
        core::IUnknown* contextTypes = nullptr;  // of the writing context
        core::IUnknown* contextParentMarker = nullptr;
        // This one is a counted reference and keeps the result alive. It must be reset before a
        // test checks that the result's references have come back.
        ComPtr<core::IUnknown> value;
        core::IUnknown* valueSerializer = nullptr;
        // -1 until a call fills it, so an expected 0 must have come from the handler.
        std::int32_t flags = -1;
    };
    // Empty until writeValue() has run, which lets a test tell "not called" from "called with
    // nulls".
    std::optional<Written> written;
};

// The data-object source: every getSerializer hands out a new serializer.
class TestKeboSource : public Logged<host::IKeboSource> {
public:
    explicit TestKeboSource(Log& log) : Logged(log, "keboSource") {}
    // The size is read before the new entry counts, so the first serializer is number 1. The
    // vector holds pointers, and therefore a serializer handed out keeps its address when the
    // vector grows. They live until run() clears the list.
    ComPtr<host::IDataObjectFactory> getSerializer() override {
        auto& made = fetched.emplace_back(
            std::make_unique<TestInfoBaseSerializer>(*log, "infoBaseSerializer " + std::to_string(fetched.size() + 1)));
        log->push_back(made->name);
        return ComPtr<host::IDataObjectFactory>(made.get());
    }
    Result queryInterface(const Guid& iid, void** out) override {
        const Result result = Logged::queryInterface(iid, out);
        // Only a successful request for IKeboSource is logged, which marks the moment the handler
        // takes its reference.
        if (iid == host::IKeboSource::iid && core::succeeded(result)) log->push_back(name);
        return result;
    }
    std::vector<std::unique_ptr<TestInfoBaseSerializer>> fetched;
};

// What the request context hands out as the data-object source: the source
// answers IKeboSource through an object of its own, so that the log tells the
// handler's reference apart from the ones the stream service is given.
class KeboSourceIdentity : public TestObject<core::IUnknown> {
public:
    explicit KeboSourceIdentity(TestKeboSource& source) : source_(source) {}
    Result queryInterface(const Guid& iid, void** out) override {
        // The reference for IKeboSource is counted by the source, not by this object. That is why
        // the return of the handler's reference shows as "keboSource released", while the count
        // here covers only the identity.
        if (iid == host::IKeboSource::iid) return source_.queryInterface(iid, out);
        return TestObject::queryInterface(iid, out);
    }

private:
    TestKeboSource& source_;
};

class TestSerializer : public Logged<ITestSerializer> {
public:
    explicit TestSerializer(Log& log) : Logged(log, "resourceSerializer") {}
    void readQuery(host::IDataObjectFactory* factory, xml2::IXmlReader* reader, kebo::IKeboSerializationContext* context,
                   TestRecord& record) override {
        // Logged and noted before a possible exception, so "read" stands in the log of a failed
        // read too.
        log->push_back("read");
        readWith = factory;
        // The cast holds because the factories come from TestKeboSource, which makes no other
        // type. The answer is stored as a flag, since after the call the handler has let the
        // factory go and held() would be false.
        readFactoryHeld = static_cast<TestInfoBaseSerializer*>(factory)->held();
        readingTypes = context->findInterface(kebo::IKeboTypeFactory::iid);
        readingParentMarker = context->findInterface(kParentMarkerIid);
        if (readFails) throw kebo::KeboException(kebo::kValueNotReadable, u"unreadable");
        // Steps over whatever stands before the root element. For the usual body the reader then
        // stops at query and the record's text becomes "fields". The loop also ends when the
        // document does.
        while (reader->read() && reader->nodeType() != xml2::XmlNodeType::Element) {
        }
        record.text = reader->readElementText();
    }
    void writeAnswer(host::IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                     kebo::IKeboSerializationContext* context, const TestResult& result) override {
        log->push_back("write");
        writtenWith = factory;
        writeFactoryHeld = static_cast<TestInfoBaseSerializer*>(factory)->held();
        writingTypes = context->findInterface(kebo::IKeboTypeFactory::iid);
        writingParentMarker = context->findInterface(kParentMarkerIid);
        // Thrown before anything is written, but after the factory was noted, so the test of a
        // failing write can still compare it.
        if (writeFails) throw kebo::KeboException(kebo::kValueNotWritable, u"unwritable");
        writer->writeStartElement(u"answer", {});
        writer->writeText(result.text);
        writer->writeEndElement();
    }

    bool readFails = false, writeFails = false;
    host::IDataObjectFactory *readWith = nullptr, *writtenWith = nullptr;
    bool readFactoryHeld = false, writeFactoryHeld = false;
    core::IUnknown *readingTypes = nullptr, *readingParentMarker = nullptr;
    core::IUnknown *writingTypes = nullptr, *writingParentMarker = nullptr;
};

class TestCallSerializers : public Logged<host::ICallSerializers> {
public:
    TestCallSerializers(Log& log, TestSerializer& serializer)
        : Logged(log, "callSerializers"), serializer_(serializer), common(log, "commonSerializer") {}
    // Both document calls are logged though no expected list contains them: a command that started
    // to use them would fail the comparison of the whole list.
    void beginDocument(xml2::IXmlWriter*, const host::DocumentType&) override { log->push_back("beginDocument"); }
    void endDocument(xml2::IXmlWriter*) override { log->push_back("endDocument"); }
    ComPtr<host::IRootSerializer> getRootSerializer() override { return nullptr; }
    ComPtr<host::IFormsSerializer> getFormsSerializer() override { return nullptr; }
    ComPtr<core::IUnknown> getCommonSerializer(kebo::IKeboTypeFactory* typeFactory) override {
        log->push_back("commonSerializer");
        // Remembered so that a test can see the common serializer was requested for the writer's
        // type factory and not for the reader's.
        commonTypes = typeFactory;
        return ComPtr<core::IUnknown>(&common);
    }
    // The resource serializer of the tests.
    ComPtr<core::IUnknown> getModulesSerializer() override {
        // Logs the request under the same name the serializer uses for its release, so that both
        // entries pair up in the lists.
        log->push_back("resourceSerializer");
        return ComPtr<core::IUnknown>(&serializer_);
    }

    kebo::IKeboTypeFactory* commonTypes = nullptr;

private:
    TestSerializer& serializer_;

public:
    Logged<core::IUnknown> common;  // the common serializer
};

class TestCallTarget : public Logged<ITestCallTarget> {
public:
    TestCallTarget(Log& log, CurrentCallRegistry& registry) : Logged(log, "callTarget"), registry_(registry) {}
    ComPtr<core::IUnknown> getManagedApplication() override { return nullptr; }
    void answer(const TestRecord& record, TestResult& result) override {
        // Read before the method writes its own text. Otherwise a result left over from an earlier
        // command could not be noticed.
        resultWasEmpty = result.text.empty();
        // May throw, and then the result stays as the handler made it.
        called(record);
        result.text = record.text + u" answered";
    }
    void answerWithExtra(const TestRecord& record, TestResult& result, int extra) override {
        called(record);
        // With 5 as the extra argument the text is "fields answered 5", which shows that the
        // argument of run() travels on to the call.
        result.text = record.text + u" answered " + core::toWString(static_cast<std::int64_t>(extra));
    }
    bool answerIfAny(const TestRecord& record, TestResult& result) override {
        called(record);
        // The result is filled even when the method answers false. An empty body then proves that
        // the handler went by the return value and not by the result.
        result.text = record.text + u" answered";
        return answers;
    }
    void answerWithoutRecord(TestResult& result) override {
        called(nullptr);
        result.text = u"answered without record";
    }
    void answerObject(ComPtr<core::IUnknown>& result) override {
        called(nullptr);
        // Hands out one more reference to the test's object. The handler has to give it back,
        // which the test checks on the object's own count.
        result = object;
    }
    void answerText(const TestRecord& record, WString& result) override {
        called(record);
        result = record.text + u" as text";
    }

    bool throws = false, answers = true;
    std::string descriptionDuringCall;
    int recordDefault = 0;
    bool resultWasEmpty = false;
    ComPtr<core::IUnknown> object;

private:
    // Notes the record's default and then goes on to the other overload, which nullptr selects. So
    // the entry and the possible exception are the same for calls with and without a record.
    void called(const TestRecord& record) {
        recordDefault = record.defaulted;
        called(nullptr);
    }
    void called(std::nullptr_t) {
        log->push_back("call");
        // Taken in the middle of the call, as the handler puts the former description back before
        // the test can look.
        descriptionDuringCall = registry_.currentText();
        // Comes after the entry, so a failed call still shows "call" in the log.
        if (throws) throw core::IllegalStateException("test", __LINE__, __FILE__, "the call failed");
    }
    CurrentCallRegistry& registry_;
};

// The request context of the tests: what it hands out is the doubles'.
class TestRequestContext : public TestObject<zorv::IRequestContext> {
public:
    TestRequestContext(Log& log, FakeHttpRequest& request, TestResponse& response, KeboSourceIdentity& keboSource,
                       zorvcore::KeboSerializationContext& parent, TestCallTarget& target,
                       TestCallSerializers& serializers)
        : log_(log),
          request_(request),
          response_(response),
          keboSource_(keboSource),
          parent_(parent),
          target_(target),
          serializers_(serializers) {}
    void getApplicationName(WString& name) override { name.clear(); }
    const WString& getRelativePath() override { return path_; }
    host::IHttpRequest* getRequest() override { return &request_; }
    host::IHttpResponse* getResponse() override { return &response_; }
    // Gives out the identity object, not the source. The handler has to query it for IKeboSource,
    // and that query is what the log shows.
    ComPtr<core::IUnknown> getKeboSource() override { return ComPtr<core::IUnknown>(&keboSource_); }
    ComPtr<core::IUnknown> getSerializationParent() override { return ComPtr<core::IUnknown>(&parent_); }
    void getCallTarget(ComPtr<core::IUnknown>& target) override {
        // Logged when the handler asks, so the place of this entry tells whether a command takes
        // its target before the serializers or after the record is read.
        log_.push_back("callTarget");
        target = ComPtr<core::IUnknown>(static_cast<ITestCallTarget*>(&target_));
    }
    void getCallSerializers(ComPtr<core::IUnknown>& serializers) override {
        log_.push_back("callSerializers");
        serializers = ComPtr<core::IUnknown>(static_cast<host::ICallSerializers*>(&serializers_));
    }
    const Guid& getSessionId() override { return session_; }
    host::IInfoBaseContext* getInfoBaseContext() override { return &infoBase_; }
    host::IInfoBaseContext* findInfoBaseContext() override { return &infoBase_; }

private:
    Log& log_;
    FakeHttpRequest& request_;
    TestResponse& response_;
    KeboSourceIdentity& keboSource_;
    zorvcore::KeboSerializationContext& parent_;
    TestCallTarget& target_;
    TestCallSerializers& serializers_;
    WString path_;
    Guid session_;
    InfoBaseContextStub infoBase_;
};

// At namespace scope because its address is part of constexpr options, which requires static
// storage. The test compares that very address.
const host::ResponseCachePolicy kTestPolicy(0x30, 60);

// The order of the handlers of the data-composition resource: a call
// description, the body read, the call target taken once the record is read.
struct DescribedCommand : CallTargetCommand<DescribedCommand, ITestSerializer, TestRecord, TestResult, ITestCallTarget> {
    // The getter returns an IUnknown, which the handler itself has to query for the serializer
    // type named in the base's arguments.
    static constexpr auto serializer = &host::ICallSerializers::getModulesSerializer;
    static constexpr auto read = &Serializer::readQuery;
    static constexpr auto call = &Target::answer;
    static constexpr auto write = &Serializer::writeAnswer;
    // The two parts are joined with a dot: the description reads "dcs.getChildFields". A command
    // without them leaves the current call as it is.
    static constexpr Options options{.descriptionResource = u"dcs", .descriptionCommand = u"getChildFields"};
};

// The call target taken before the serializers, a cache policy, an extra
// argument of the call, a serializer getter that answers the serializer itself.
struct TargetFirstCommand
    : CallTargetCommand<TargetFirstCommand, ITestSerializer, TestRecord, TestResult, ITestCallTarget> {
    // Here the query is done in the getter, and the result is already an ITestSerializer. The
    // events are the same as for a getter that returns an IUnknown.
    static constexpr auto serializer = [](host::ICallSerializers* serializers) {
        return core::query<ITestSerializer>(serializers->getModulesSerializer().get());
    };
    static constexpr auto read = &Serializer::readQuery;
    static constexpr auto call = &Target::answerWithExtra;
    static constexpr auto write = &Serializer::writeAnswer;
    // With the target taken before the serializers it is also released after them, as the lists of
    // this command show.
    static constexpr Options options{.callTarget = CallTargetTaken::BeforeSerializers, .cachePolicy = &kTestPolicy};
};

struct WithoutBodyCommand : CallTargetCommand<WithoutBodyCommand, ITestSerializer, void, TestResult, ITestCallTarget> {
    static constexpr auto serializer = &host::ICallSerializers::getModulesSerializer;
    // The record type is void, so the call gets the target and the result alone. The command has
    // no read member and asks for no reader.
    static constexpr auto call = [](ITestCallTarget* target, TestResult& result) { target->answerWithoutRecord(result); };
    static constexpr auto write = &Serializer::writeAnswer;
};

struct MaybeCommand : CallTargetCommand<MaybeCommand, ITestSerializer, TestRecord, TestResult, ITestCallTarget> {
    static constexpr auto serializer = &host::ICallSerializers::getModulesSerializer;
    static constexpr auto read = &Serializer::readQuery;
    // Returns bool, in contrast to the other calls. That return value chooses between 200 with a
    // body and 204 without one.
    static constexpr auto call = &Target::answerIfAny;
    static constexpr auto write = &Serializer::writeAnswer;
};

struct ObjectCommand : CallTargetCommand<ObjectCommand, void, void, ComPtr<core::IUnknown>, ITestCallTarget> {
    // Neither serializer nor record: the method only fills a pointer. No getter, read or write
    // member is needed, as the simple result is written as a value.
    static constexpr auto call = &Target::answerObject;
    static constexpr Options options{.simpleResult = true};
};

struct TextCommand : CallTargetCommand<TextCommand, ITestSerializer, TestRecord, WString, ITestCallTarget> {
    static constexpr auto serializer = &host::ICallSerializers::getModulesSerializer;
    static constexpr auto read = &Serializer::readQuery;
    static constexpr auto call = &Target::answerText;
    // Combines both ways: the record is read with the resource serializer, while the answer is
    // written as a single value, so the command has no write member.
    static constexpr Options options{.descriptionResource = u"dcs", .descriptionCommand = u"getText",
                                     .simpleResult = true};
};

class CallTargetCommandTest : public ::testing::Test {
protected:
    // Registers the services the handler looks up through the process and puts a marker interface
    // into the parent context. A context that finds the marker must have been made under that
    // parent. The default body gives the record the text "fields".
    void SetUp() override {
        tracedLog = &log;
        process.addService(host::IResourceRegistry::iid, &registry);
        process.addService(host::IStreamService::iid, &streams);
        parent.registerInterface(kParentMarkerIid, &parentMarker);
        withBody("<query>fields</query>");
    }
    // The log is a member and goes away with the fixture, so the thread's pointer must not keep
    // its address.
    void TearDown() override { tracedLog = nullptr; }

    void withBody(const std::string& text) {
        request.body = nullptr;
        // An empty text leaves the request without any body stream, which is how a request without
        // a body is made.
        if (text.empty()) return;
        request.body = core::create_memory_stream();
        core::write_all(request.body.get(), text);
        // Writing leaves the position at the end, and a reader started there would find nothing.
        request.body->seek(0);
    }
    // Makes a description current before the handler runs.
    void installPrevious() {
        // The fixture keeps its own reference, so a test can compare the call that is current
        // afterwards with this one by address.
        previous = zorvcore::serverCallDescriptions().createText(u"previous");
        registry.setCurrentCall(previous.get());
    }
    // Runs the command on a fresh answer, the request body read from its start.
    template <class Command, class... Extra>
    void run(Extra... extra) {
        // Needed when one test runs several commands on the same body: the former run has read it
        // to the end.
        if (request.body) request.body->seek(0);
        response.body = core::create_memory_stream();
        response.status = 0;
        // Makes the numbering of the infobase serializers start at 1 again. It also means a test
        // must look at them before the next run.
        keboSource.fetched.clear();
        // Removes the entries of the preparation as well, such as the "current previous" of
        // installPrevious().
        log.clear();
        Command::run(&context, extra...);
    }
    // Every reference the handler took has come back.
    void expectAllReturned() {
        EXPECT_TRUE(target.allReturned());
        EXPECT_TRUE(callSerializers.allReturned());
        EXPECT_TRUE(serializer.allReturned());
        EXPECT_TRUE(keboSource.allReturned());
        EXPECT_TRUE(reader.allReturned());
        EXPECT_TRUE(writer.allReturned());
        EXPECT_TRUE(readerTypes.allReturned());
        EXPECT_TRUE(writerTypes.allReturned());
        EXPECT_TRUE(callSerializers.common.allReturned());
        for (auto& fetched : keboSource.fetched) EXPECT_TRUE(fetched->allReturned()) << fetched->name;
        // The identity object is not a Logged one, so its count is compared directly.
        EXPECT_EQ(keboIdentity.references, 1);
    }

    // Declared before the doubles, which keep a reference to it, and therefore destroyed after
    // them. The order of the others matters too: the type factories come before reader and writer,
    // these before the stream service, and the context that refers to the rest comes near the end.
    Log log;
    TestProcess process;
    // Makes the test's process the current one while the fixture lives, so that the handler finds
    // the services registered in SetUp().
    ScopedProcess scope{&process};
    CurrentCallRegistry registry{log};
    TestTypeFactory readerTypes{log, "readerTypes"};
    TestTypeFactory writerTypes{log, "writerTypes"};
    TestReader reader{log, readerTypes};
    TestWriter writer{log, writerTypes};
    TestStreamService streams{log, reader, writer};
    FakeHttpRequest request;
    TestResponse response{log};
    TestKeboSource keboSource{log};
    KeboSourceIdentity keboIdentity{keboSource};
    TestObject<core::IUnknown> parentMarker;
    zorvcore::KeboSerializationContext parent;
    TestSerializer serializer{log};
    TestCallSerializers callSerializers{log, serializer};
    TestCallTarget target{log, registry};
    TestRequestContext context{log, request, response, keboIdentity, parent, target, callSerializers};
    ComPtr<zorv::IServerCallDescription> previous;
};

TEST_F(CallTargetCommandTest, TakesAndReleasesInTheOrderOfItsSteps) {
    struct Case {
        const char* name;
        std::function<void()> run;
        // Things are given back in the reverse order of taking. The first command takes the
        // reader, the serializers, the source, the record and the target, and lets them go from
        // target to reader; its description ends last. In the second the target was taken right
        // after the reader, so it goes right before it. The command without a body shows no
        // reader, and its first infobase serializer is already the one for writing.
        std::vector<std::string> events;
        const char* body;
        const host::ResponseCachePolicy* policy;
    } cases[] = {
        {"description, target after the record",
         [this] { run<DescribedCommand>(); },
         {"current dcs.getChildFields", "reader", "callSerializers", "resourceSerializer", "resourceSerializer released",
          "keboSource", "record", "infoBaseSerializer 1", "read", "infoBaseSerializer 1 released", "callTarget",
          "result", "call", "status 200", "prepare", "writer", "infoBaseSerializer 2", "write",
          "infoBaseSerializer 2 released", "writerTypes released", "writer released", "result destroyed",
          "callTarget released", "readerTypes released", "record destroyed", "keboSource released",
          "callSerializers released", "reader released", "current none"},
         "<answer>fields answered</answer>", nullptr},
        {"target before the serializers",
         [this] { run<TargetFirstCommand>(5); },
         {"reader", "callTarget", "callSerializers", "resourceSerializer", "resourceSerializer released", "keboSource",
          "record", "infoBaseSerializer 1", "read", "infoBaseSerializer 1 released", "result", "call", "status 200",
          "prepare", "writer", "infoBaseSerializer 2", "write", "infoBaseSerializer 2 released", "writerTypes released",
          "writer released", "result destroyed", "readerTypes released", "record destroyed", "keboSource released",
          "callSerializers released", "callTarget released", "reader released"},
         "<answer>fields answered 5</answer>", &kTestPolicy},
        {"no body",
         [this] { run<WithoutBodyCommand>(); },
         {"callSerializers", "resourceSerializer", "resourceSerializer released", "keboSource", "callTarget", "result",
          "call", "status 200", "prepare", "writer", "infoBaseSerializer 1", "write", "infoBaseSerializer 1 released",
          "writerTypes released", "writer released", "result destroyed", "callTarget released", "keboSource released",
          "callSerializers released"},
         "<answer>answered without record</answer>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        // The whole list is compared in order, so a step too many fails just like one that is
        // absent.
        EXPECT_THAT(log, ElementsAreArray(c.events));
        EXPECT_EQ(response.status, 200u);
        EXPECT_THAT(response.bodyText(), HasSubstr(c.body)) << "the writer's release finished the document";
        // None of these commands gives an entity tag; the policy is the only thing that differs in
        // the preparation of their answers.
        EXPECT_EQ(streams.preparedTag, nullptr);
        EXPECT_EQ(streams.preparedPolicy, c.policy);
        EXPECT_EQ(serializer.writingTypes, &static_cast<kebo::IKeboTypeFactory&>(writerTypes));
        EXPECT_EQ(serializer.writingParentMarker, &parentMarker) << "the writing context stands under the parent";
        expectAllReturned();
    }
    // The reading context of the two body commands.
    EXPECT_EQ(serializer.readingTypes, &static_cast<kebo::IKeboTypeFactory&>(readerTypes));
    // Still holds what the second command left there, as the last row never reads a body.
    EXPECT_EQ(serializer.readingParentMarker, &parentMarker);
    EXPECT_EQ(target.recordDefault, 7) << "the record is made with its defaults";
    // Noted by answer(), which only the first command calls.
    EXPECT_TRUE(target.resultWasEmpty) << "the result is made empty";
}

TEST_F(CallTargetCommandTest, AFailedReadNeverReachesTheCallTargetAndReleasesEverything) {
    struct Case {
        const char* name;
        std::function<void()> run;
        // No "result" and no "call" appear, because both come after the read. The second command
        // has already taken its target by then and must give it back without having used it.
        std::vector<std::string> events;
    } cases[] = {
        {"description, target after the record",
         [this] { run<DescribedCommand>(); },
         {"current dcs.getChildFields", "reader", "callSerializers", "resourceSerializer", "resourceSerializer released",
          "keboSource", "record", "infoBaseSerializer 1", "read", "infoBaseSerializer 1 released",
          "readerTypes released", "record destroyed", "keboSource released", "callSerializers released",
          "reader released", "current previous"}},
        {"target before the serializers",
         [this] { run<TargetFirstCommand>(5); },
         {"reader", "callTarget", "callSerializers", "resourceSerializer", "resourceSerializer released", "keboSource",
          "record", "infoBaseSerializer 1", "read", "infoBaseSerializer 1 released", "readerTypes released",
          "record destroyed", "keboSource released", "callSerializers released", "callTarget released",
          "reader released"}},
    };
    // Something has to be current beforehand. Otherwise, restoring the former description could
    // not be told from simply clearing it.
    installPrevious();
    serializer.readFails = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.run(), kebo::KeboException);
        EXPECT_THAT(log, ElementsAreArray(c.events));
        // Nothing was sent yet, so whoever catches the exception can still choose the status.
        EXPECT_EQ(response.status, 0u) << "no status is set";
        EXPECT_EQ(response.bodyText(), "") << "nothing is written";
        EXPECT_EQ(registry.getCurrentCall().get(), previous.get()) << "the previous description is current again";
        expectAllReturned();
    }
}

TEST_F(CallTargetCommandTest, EachSerializerCallGetsAFreshlyFetchedSerializerReleasedRightAfter) {
    // Both outcomes have to release the second serializer; with a failing write this happens while
    // the exception passes through.
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "the write fails" : "the write succeeds");
        serializer.writeFails = writeFails;
        if (writeFails) {
            EXPECT_THROW(run<DescribedCommand>(), kebo::KeboException);
        } else {
            run<DescribedCommand>();
        }

        // Two even when the write fails, since the serializer is fetched before the call that
        // throws. The ASSERT guards the indexing below.
        ASSERT_EQ(keboSource.fetched.size(), 2u) << "one fetch for each call of the resource serializer";
        EXPECT_EQ(serializer.readWith, keboSource.fetched[0].get());
        EXPECT_EQ(serializer.writtenWith, keboSource.fetched[1].get());
        EXPECT_TRUE(serializer.readFactoryHeld && serializer.writeFactoryHeld) << "held while the serializer runs";
        for (const char* op : {"read", "write"}) {
            auto at = std::find(log.begin(), log.end(), op);
            ASSERT_NE(at, log.end()) << op;
            ASSERT_NE(at + 1, log.end());
            // Looks at the direct neighbours: the fetch must stand right before the call and the
            // release right after it, with nothing in between. The check above makes sure that a
            // following entry exists.
            EXPECT_EQ(*(at - 1), (op == std::string("read") ? "infoBaseSerializer 1" : "infoBaseSerializer 2"));
            EXPECT_EQ(*(at + 1), (op == std::string("read") ? "infoBaseSerializer 1 released"
                                                             : "infoBaseSerializer 2 released"))
                << "released right after the call of " << op;
        }
        expectAllReturned();
    }
}

TEST_F(CallTargetCommandTest, AFalseAnswerOfTheCallGives204WithoutBody) {
    struct Case {
        bool answers;
        std::uint32_t status;
        // For a false answer the preparation still follows the status, but no writer is opened and
        // no second infobase serializer is fetched. The result is destroyed unused.
        std::vector<std::string> events;
        const char* body;
    } cases[] = {
        {false, 204,
         {"reader", "callSerializers", "resourceSerializer", "resourceSerializer released", "keboSource", "record",
          "infoBaseSerializer 1", "read", "infoBaseSerializer 1 released", "callTarget", "result", "call", "status 204",
          "prepare", "result destroyed", "callTarget released", "readerTypes released", "record destroyed",
          "keboSource released", "callSerializers released", "reader released"},
         ""},
        {true, 200,
         {"reader", "callSerializers", "resourceSerializer", "resourceSerializer released", "keboSource", "record",
          "infoBaseSerializer 1", "read", "infoBaseSerializer 1 released", "callTarget", "result", "call", "status 200",
          "prepare", "writer", "infoBaseSerializer 2", "write", "infoBaseSerializer 2 released", "writerTypes released",
          "writer released", "result destroyed", "callTarget released", "readerTypes released", "record destroyed",
          "keboSource released", "callSerializers released", "reader released"},
         "<answer>fields answered</answer>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        target.answers = c.answers;
        run<MaybeCommand>();
        EXPECT_THAT(log, ElementsAreArray(c.events));
        EXPECT_EQ(response.status, c.status);
        // An empty expected text needs the exact comparison, because a substring check for it
        // would accept any body.
        if (*c.body) {
            EXPECT_THAT(response.bodyText(), HasSubstr(c.body));
        } else {
            EXPECT_EQ(response.bodyText(), "");
        }
        expectAllReturned();
    }
}

TEST_F(CallTargetCommandTest, TheDescriptionIsCurrentDuringTheCallAndThePreviousOneAfterwards) {
    struct Case {
        const char* name;
        bool previousInstalled;
        bool callThrows;
        // False runs a command without a description. The call then sees whatever was current
        // before, and nothing is set or put back.
        bool described;
    } cases[] = {
        {"no previous, success", false, false, true},
        {"no previous, the call throws", false, true, true},
        {"a previous one, success", true, false, true},
        {"a previous one, the call throws", true, true, true},
        {"a command without description, the call throws", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, since the former row may have left its description. With previous
        // null too, the later comparison by address also works for the rows without one.
        registry.setCurrentCall(nullptr);
        previous = nullptr;
        if (c.previousInstalled) installPrevious();
        target.throws = c.callThrows;
        auto handle = [&] {
            if (c.described) run<DescribedCommand>();
            else run<TargetFirstCommand>(1);
        };
        if (c.callThrows) {
            EXPECT_THROW(handle(), core::IllegalStateException);
        } else {
            handle();
        }

        const std::string before = c.previousInstalled ? "previous" : "none";
        EXPECT_EQ(target.descriptionDuringCall, c.described ? "dcs.getChildFields" : before);
        // Holds for success and exception, with and without a description. This is the main rule:
        // a command leaves the current call as it found it.
        EXPECT_EQ(registry.getCurrentCall().get(), previous.get());
        if (c.described) {
            EXPECT_EQ(log.back(), "current " + before) << "the description ends last";
        }
        if (c.callThrows) {
            EXPECT_EQ(response.status, 0u) << "a failed call leaves the status to the caller";
            EXPECT_EQ(response.bodyText(), "");
            // A writer that had been opened would have started a document, and the caller could no
            // longer answer the failure with one of its own.
            EXPECT_EQ(std::count(log.begin(), log.end(), "writer"), 0);
        }
        expectAllReturned();
    }
}

TEST_F(CallTargetCommandTest, ASimpleResultIsWrittenAsOneValueWithTheCommonSerializer) {
    TestObject<core::IUnknown> resultObject;
    // Adds a second reference to the object. It is dropped at the end, before the object's count
    // is checked.
    target.object = ComPtr<core::IUnknown>(&resultObject);
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string body;
    } cases[] = {
        {"a data object", [this] { withBody(""), run<ObjectCommand>(); }, "<value/>"},
        {"a text", [this] { withBody("<query>fields</query>"), run<TextCommand>(); },
         "<value>fields as text</value>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        // The end of the log is the same for both commands except for the number of the
        // serializer. The object command reads nothing and writes with number 1, the text command
        // has used number 1 for reading and writes with number 2.
        const std::vector<std::string> tail = {
            "status 200", "prepare", "writer", "infoBaseSerializer " + std::to_string(keboSource.fetched.size()),
            "commonSerializer", "writeValue", "commonSerializer released",
            "infoBaseSerializer " + std::to_string(keboSource.fetched.size()) + " released", "writerTypes released",
            "writer released"};
        // Finds the entries as one unbroken run, so nothing may come between them, while what
        // stands before and after is left open.
        EXPECT_NE(std::search(log.begin(), log.end(), tail.begin(), tail.end()), log.end())
            << ::testing::PrintToString(log);
        EXPECT_EQ(std::count(log.begin(), log.end(), "write"), 0) << "no resource serializer writes";

        // Guards back(), which needs a list that is not empty.
        ASSERT_FALSE(keboSource.fetched.empty());
        const auto& written = keboSource.fetched.back()->written;
        ASSERT_TRUE(written);
        EXPECT_EQ(written->writer, static_cast<xml2::IXmlWriter*>(&writer));
        EXPECT_EQ(written->contextTypes, &static_cast<kebo::IKeboTypeFactory&>(writerTypes));
        EXPECT_EQ(written->contextParentMarker, &parentMarker);
        // The value goes to the infobase serializer together with the common serializer; the one
        // of the resource takes no part, even for the command that read its record with it.
        EXPECT_EQ(written->valueSerializer, &callSerializers.common);
        EXPECT_EQ(written->flags, 0);
        EXPECT_EQ(callSerializers.commonTypes, &static_cast<kebo::IKeboTypeFactory&>(writerTypes))
            << "the common serializer of the writer's type factory";
        if (c.name == std::string("a data object")) {
            EXPECT_EQ(written->value.get(), &resultObject);
        } else {
            EXPECT_EQ(core::query<core::IValue>(written->value.get())->getTextValue(), u"fields as text");
        }
        EXPECT_THAT(response.bodyText(), HasSubstr(c.body));
        EXPECT_EQ(response.status, 200u);
        // Drops the reference the double keeps to the result, or the count at the end would stay
        // above 1.
        keboSource.fetched.back()->written.reset();
        expectAllReturned();
    }
    target.object = nullptr;
    // Only the test's own reference is left. A higher number would mean that the handler kept the
    // object it got from the call.
    EXPECT_EQ(resultObject.references, 1) << "the result's reference is given back";
}

TEST_F(CallTargetCommandTest, ACommandThatReadsABodyRefusesARequestWithoutOne) {
    installPrevious();
    withBody("");
    try {
        run<DescribedCommand>();
        // Reached only if the command returns normally, and then fails the test. An exception of
        // another type is not caught here and fails it as well.
        ADD_FAILURE() << "no exception";
    } catch (const zorvcore::PontrelException& e) {
        EXPECT_EQ(e.getStatus(), 400);
    }
    // The refusal comes before any serializer or target is asked for. The former description is
    // back nevertheless, and the absent "reader" entry shows that the stream service gave no
    // reader.
    EXPECT_THAT(log, ElementsAreArray({"current dcs.getChildFields", "current previous"}));
    EXPECT_EQ(response.status, 0u);
    expectAllReturned();
}

}  // namespace
}  // namespace zorvtest
