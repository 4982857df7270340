// The form server in-process on the request road, against recording doubles
// of the forms component, its serializer and the call target: every
// operation logs its name into one event log and runs the test's hook when
// one is set. The call serializers frame documents and write values as the
// platform's do (they are the real ones behind the recording forms serializer).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RoadFixture.h"
#include "StandInCallTargets.h"
#include "coreqx/Counted.h"
#include "host/CallFlagService.h"
#include "host/ManagedForms.h"
#include "host/RequestServices.h"
#include "servers/forms/PontrelLogFormServerImpl.h"

namespace zorvtest {

using FormsLog = std::vector<std::string>;
using core::Guid;
using core::NString;

// Puts the form server on the request road and lets a test script and watch what it talks to. A
// test fills hooks and answer members and sends a request through command; the server then meets a
// call target that hands out the application double, and a forms serializer whose writers leave a
// marker element in the body. The doubles append to one log owned by the fixture, so the order of
// steps across them reads as a single list. Set-up must fetch the platform's call target service
// before registering the replacement that wraps it. A derived fixture adds doubles for failure
// reports.
class RecordingManagedApplication : public TestObject<host::IManagedApplication> {
public:
    explicit RecordingManagedApplication(FormsLog& log) : log(log) {}
    void getLanguageTexts(const std::map<WString, WString>&, std::vector<WString>& texts) override { texts.clear(); }

    void createForm(ComPtr<core::IUnknown>& form, const host::LogFormCreateParam& param,
                    host::FormResult& result) override {
        // The entry is made before the hook runs, so a hook that throws still leaves proof that
        // the call arrived. The other hooked operations keep the same order.
        log.push_back("createForm");
        runHook(onCreateForm, form, param, result);
    }
    void createForms(std::vector<ComPtr<core::IUnknown>>& forms, const host::LogFormCreateParam& param,
                     std::vector<host::FormResult>& results) override {
        log.push_back("createForms");
        // Without a hook both vectors stay as the caller passed them; a test that needs forms in
        // the answer has to fill them in the hook.
        runHook(onCreateForms, forms, param, results);
    }
    void callWithoutContext(const host::CompositeID& formId, const host::Value& data, host::MethodCallRecord& call,
                            host::MethodCallAnswer& answer) override {
        log.push_back("callWithoutContext");
        runHook(onCallWithoutContext, formId, data, call, answer);
    }
    void callServer(host::FormCallRecord& record, host::MethodCallAnswer& answer) override {
        log.push_back("callServer");
        runHook(onCallServer, record, answer);
    }
    void getChoiceValues(host::FormChoiceQuery& query, host::FormChoiceAnswer& answer) override {
        log.push_back("getChoiceValues");
        // This hook is shared by the choice, enum choice and search operations and by
        // cancelSearch. It is not told which one called it, so a test that cares looks at the last
        // log entry.
        runHook(onChoice, query, answer);
    }
    void getEnumChoiceValues(host::FormChoiceQuery& query, host::FormChoiceAnswer& answer) override {
        log.push_back("getEnumChoiceValues");
        runHook(onChoice, query, answer);
    }
    void getSearchResult(host::FormChoiceQuery& query, host::FormChoiceAnswer& answer) override {
        log.push_back("getSearchResult");
        runHook(onChoice, query, answer);
    }
    void cancelSearch(host::FormChoiceQuery& query) override {
        log.push_back("cancelSearch");
        // Cancelling has no answer to give, but the shared hook takes one. The local object
        // satisfies the signature, and whatever the hook writes into it is dropped.
        host::FormChoiceAnswer unused;
        runHook(onChoice, query, unused);
    }
    void getEnumSearchResult(host::FormChoiceQuery& query, host::FormChoiceAnswer& answer) override {
        log.push_back("getEnumSearchResult");
        runHook(onChoice, query, answer);
    }
    void getTypeRestriction(host::FormElementQuery& query) override {
        log.push_back("getTypeRestriction");
        // The element operations share this one hook, which receives the query and nothing else. A
        // change the hook makes to the query is seen by the caller, as the query goes by
        // reference.
        runHook(onElement, query);
    }
    void getLayouter(host::FormElementQuery& query) override {
        log.push_back("getLayouter");
        runHook(onElement, query);
    }
    bool moveElement(core::IUnknown* form, const WString& dragged, const WString& to) override {
        // The two names follow the operation, separated by blanks: dragging A to B logs
        // "moveElement A B". The form itself is not logged; it reaches a test through the hook.
        log.push_back("moveElement " + dragged.toUtf8() + " " + to.toUtf8());
        // An empty std::function throws when called, so it is tested first. With no hook the move
        // counts as done and true is returned.
        return onMoveElement ? onMoveElement(form, dragged, to) : true;
    }
    void synchronize(host::FormElementQuery& query) override {
        log.push_back("synchronize");
        runHook(onElement, query);
    }
    void synchException(host::SynchExceptionParam& param, host::SynchExceptionResult& result) override {
        log.push_back("synchException");
        runHook(onSynchException, param, result);
    }
    void getTypeRestrictionProperties(host::FormElementQuery& query, host::FormElementAnswer& answer) override {
        log.push_back("getTypeRestrictionProperties");
        // The hook sees the query alone, so the answer goes back just as it came in.
        runHook(onElement, query);
        (void)answer;
    }
    // Here the answer comes before the query, the reverse of getTypeRestrictionProperties. The
    // answer, the presentations and the names are left untouched.
    void getElementsPresentation(host::FormElementAnswer& answer, host::FormElementQuery& query,
                                 std::map<WString, WString>& presentations, std::set<WString>& names) override {
        log.push_back("getElementsPresentation");
        runHook(onElement, query);
        (void)answer, (void)presentations, (void)names;
    }
    void clearUserSettings(host::FormElementQuery& query) override {
        log.push_back("clearUserSettings");
        runHook(onElement, query);
    }
    void saveElementSettings(host::FormElementQuery& query) override {
        log.push_back("saveElementSettings");
        runHook(onElement, query);
    }
    void findFormByUuid(ComPtr<core::IUnknown>& form, const Guid& uuid) override {
        // The UUID is logged in the spelling of core::to_string, so an expected entry should be
        // built with the same function rather than from a literal that may differ in case.
        log.push_back("findFormByUuid " + core::to_string(uuid).toUtf8());
        // foundForm is null until a test sets it, and that null overwrites whatever the caller
        // held, which plays the lookup that finds nothing.
        form = foundForm;
    }
    void findForm(ComPtr<core::IUnknown>& form, const host::CompositeID& formId, const host::CompositeID&) override {
        // The log carries just the object id of the form id. The number in that id and the whole
        // second id are left out, so two lookups that differ in those alone give equal entries.
        log.push_back("findForm " + core::to_string(formId.objectId).toUtf8());
        form = foundForm;
    }
    void getLayouterDescription(host::LayouterDescription& description, const host::CompositeID&,
                                const host::CompositeID&, const host::FormLayoutInputs& inputs,
                                std::map<WString, WString>&) override {
        log.push_back("getLayouterDescription");
        // The inputs are copied, because the caller's object may be gone by the time the test body
        // looks at them after the answer.
        lastInputs = inputs;
        description = layouter;
    }
    bool getDataDescriptions(const host::CompositeID&, const host::CompositeID&,
                             std::vector<ComPtr<core::IUnknown>>&) override {
        log.push_back("getDataDescriptions");
        // The vector is not filled; the return value alone tells the server whether descriptions
        // exist. With found left true the server goes on with an empty list.
        return found;
    }
    bool getMethodDescriptions(const host::CompositeID&,
                               std::vector<std::pair<host::MethodDef, host::MethodDef>>&) override {
        log.push_back("getMethodDescriptions");
        return found;
    }
    bool getDescriptions(const host::CompositeID&, const host::CompositeID&, const host::FormLayoutInputs& inputs,
                         host::FormDescriptions&, std::map<WString, WString>&) override {
        log.push_back("getDescriptions");
        // This is the same member that getLayouterDescription fills, so after a request that calls
        // both, the inputs of the later call remain.
        lastInputs = inputs;
        return found;
    }
    bool getModule(const host::CompositeID&, std::vector<std::pair<host::MethodRef, host::MethodRef>>&) override {
        log.push_back("getModule");
        return found;
    }
    void getBpPointValues(const Guid& typeId, host::IBpPointValueList* list) override {
        // The type id is part of the entry, and the hook gets the list itself, so a test adds its
        // point values by calling the list's own methods.
        log.push_back("getBpPointValues " + core::to_string(typeId).toUtf8());
        runHook(onBpPointValues, typeId, list);
    }
    void getFormattedDocumentPictureStore(ComPtr<core::IUnknown>& store,
                                          const host::PutFormattedDocumentPictureParam& param) override {
        log.push_back("getFormattedDocumentPictureStore");
        (void)param;
        // Hands out the store the test placed in pictureStore, or null if it placed none. The
        // parameter is not kept here; the serializer double records the one that gets written.
        store = pictureStore;
    }
    bool getDescriptionModules(const host::CompositeID&, std::vector<host::DescriptionModuleEntry>& modules) override {
        log.push_back("getDescriptionModules");
        modules = descriptionModules;
        // The success is fixed and does not follow found. A test that wants no modules leaves
        // descriptionModules empty.
        return true;
    }
    bool getDescriptionModulesByUuid(const Guid&, std::vector<host::DescriptionModuleEntry>& modules) override {
        log.push_back("getDescriptionModulesByUuid");
        modules = descriptionModules;
        return true;
    }
    void getTypesAvailability(const std::vector<Guid>& first, const std::vector<Guid>& second,
                              std::vector<bool>& answer) override {
        log.push_back("getTypesAvailability");
        // Gives one true for each id of both lists together: two ids in the first and three in the
        // second make five. assign drops anything the vector held before, so the size depends on
        // the arguments alone.
        answer.assign(first.size() + second.size(), true);
    }

    // Held by reference, so the log must outlive this object; the fixture ensures that by
    // declaring the log before its doubles.
    FormsLog& log;
    Hook<ComPtr<core::IUnknown>&, const host::LogFormCreateParam&, host::FormResult&> onCreateForm;
    Hook<std::vector<ComPtr<core::IUnknown>>&, const host::LogFormCreateParam&, std::vector<host::FormResult>&>
        onCreateForms;
    Hook<const host::CompositeID&, const host::Value&, host::MethodCallRecord&, host::MethodCallAnswer&>
        onCallWithoutContext;
    Hook<host::FormCallRecord&, host::MethodCallAnswer&> onCallServer;
    Hook<host::FormChoiceQuery&, host::FormChoiceAnswer&> onChoice;
    Hook<host::FormElementQuery&> onElement;
    Hook<host::SynchExceptionParam&, host::SynchExceptionResult&> onSynchException;
    // A plain std::function rather than a Hook, because this callback has a result that
    // moveElement passes on.
    std::function<bool(core::IUnknown*, const WString&, const WString&)> onMoveElement;
    Hook<const Guid&, host::IBpPointValueList*> onBpPointValues;
    // What the lookups and descriptions answer.
    ComPtr<core::IUnknown> foundForm;
    // The common return value of getDataDescriptions, getMethodDescriptions, getDescriptions and
    // getModule. Setting it to false turns all four into misses at once; the form lookups follow
    // foundForm instead.
    bool found = true;
    host::LayouterDescription layouter;
    // The inputs of the latest layouter or descriptions call, default-built until one of them
    // runs.
    host::FormLayoutInputs lastInputs;
    std::vector<host::DescriptionModuleEntry> descriptionModules;
    ComPtr<core::IUnknown> pictureStore;
};

// The forms serializer: readers log and run the test's hook on the record
// (the body is left unread), writers log and write <written by="..."/>.
class RecordingFormsSerializer : public TestObject<host::IFormsSerializer> {
public:
    explicit RecordingFormsSerializer(FormsLog& log) : log(log) {}
    // Both picture manifest writers are empty and do not log, so a call to them is invisible to a
    // test that compares the whole log.
    void writePictureManifests(Factory*, Writer*, Context*, std::vector<core::QelPicture>) override {}
    void writePictureManifest(Factory*, Writer*, Context*, host::PictureManifest) override {}

    void readQuery(Factory*, Reader*, Context*, host::LogFormCreateParam& param) override {
        log.push_back("readQuery");
        // The reader of a single form and the reader of several forms share this hook, since both
        // fill the same kind of parameter. Without a hook the parameter keeps the state the server
        // gave it.
        runHook(onCreateParam, param);
    }
    void writeQuery(Factory*, Writer* writer, Context* context, const host::FormResult&, const WString&,
                    bool) override {
        // The form result is not recorded. What a test can check afterwards is the log entry, the
        // session found in the context and the marker element in the body.
        written(writer, "writeQuery", context);
    }
    void readQueryForms(Factory*, Reader*, Context*, host::LogFormCreateParam& param) override {
        log.push_back("readQueryForms");
        runHook(onCreateParam, param);
    }
    void writeQueryForms(Factory*, Writer* writer, Context* context, const std::vector<host::FormResult>&,
                         const WString&, bool) override {
        written(writer, "writeQueryForms", context);
    }
    void writeGetModule(Factory*, Writer* writer, Context* context,
                        const std::vector<std::pair<host::MethodRef, host::MethodRef>>&, const WString&) override {
        written(writer, "writeGetModule", context);
    }
    void readCallWOContext(Factory*, Reader*, Context*, host::CompositeID& formId, host::Value&,
                           host::MethodCallRecord& call) override {
        log.push_back("readCallWOContext");
        // The hook gets the form id and the call but not the value, which has no name here and
        // stays as the caller made it.
        runHook(onCallWOContext, formId, call);
    }
    void writeCall(Factory*, Writer* writer, Context* context, bool, const host::MethodCallAnswer&,
                   const host::FormCallRecord&, const WString&, bool) override {
        written(writer, "writeCall", context);
    }
    void readCall(Factory*, Reader*, Context*, std::int32_t, std::int32_t, host::IContextObjectResolver* resolver,
                  core::IUnknown*, host::FormCallRecord& record, ComPtr<core::IUnknown>&, ComPtr<core::IUnknown>&,
                  const WString&, bool, host::FormFinder* finder, std::int32_t, std::int32_t, std::int32_t,
                  bool) override {
        log.push_back("readCall");
        // Resolver and finder are stored before the hook runs, so a hook may already use
        // lastResolver and lastFinder. No reference is taken, so after the request they serve for
        // comparing with null, not for calling.
        lastResolver = resolver;
        lastFinder = finder;
        runHook(onCall, record, resolver);
    }
    void readChoiceQuery(Factory*, Reader*, Context*, host::FormChoiceQuery& query) override {
        log.push_back("readChoiceQuery");
        runHook(onChoiceQuery, query);
    }
    void writeChoiceAnswer(Factory*, Writer* writer, Context* context, const host::FormChoiceAnswer& answer) override {
        // The answer is copied before the marker is written, so the test can inspect what the
        // application double put into it once the request is over.
        writtenChoice = answer;
        written(writer, "writeChoiceAnswer", context);
    }
    void writePutFormattedDocumentPicture(Factory*, Writer* writer, Context* context,
                                          const host::PutFormattedDocumentPictureParam& param) override {
        writtenPicture = param;
        written(writer, "writePutFormattedDocumentPicture", context);
    }
    void readPutFormattedDocumentPicture(Factory*, Reader*, Context*,
                                         host::PutFormattedDocumentPictureParam& param) override {
        log.push_back("readPutFormattedDocumentPicture");
        runHook(onPictureParam, param);
    }
    void readElementQuery(Factory*, Reader*, Context*, host::FormElementQuery& query,
                          host::IContextObjectResolver* resolver, host::FormFinder* finder, const WString&,
                          bool) override {
        log.push_back("readElementQuery");
        lastResolver = resolver;
        lastFinder = finder;
        // The resolver is passed to the hook as well, so that a test can resolve objects while the
        // request is still running and the pointer is still valid.
        runHook(onElementQuery, query, resolver);
    }
    void writeElementQuery(Factory*, Writer* writer, Context* context, bool, const host::FormElementQuery&,
                           const WString&, bool) override {
        written(writer, "writeElementQuery", context);
    }
    void writeElementAnswer(Factory*, Writer* writer, Context* context, const host::FormElementAnswer&,
                            const std::map<WString, WString>&, const std::set<WString>&, const WString&,
                            bool) override {
        written(writer, "writeElementAnswer", context);
    }
    void readTypesAvailability(Factory*, Reader*, Context*, std::vector<Guid>& first,
                               std::vector<Guid>& second) override {
        log.push_back("readTypesAvailability");
        // The lists come from the test, not from the body. Left empty, they lead
        // getTypesAvailability to answer an empty vector, and the command still runs through to
        // its writer.
        first = typesFirst;
        second = typesSecond;
    }
    void writeTypesAvailability(Factory*, Writer* writer, Context* context, const std::vector<bool>&) override {
        written(writer, "writeTypesAvailability", context);
    }
    void writeElements(Factory*, Writer* writer, Context* context, core::IUnknown*, const WString&, bool) override {
        written(writer, "writeElements", context);
    }
    void readElementMove(Factory*, Reader*, Context*, ComPtr<core::IUnknown>& form, const WString&, bool) override {
        log.push_back("readElementMove");
        // Null unless the test sets movedForm, and it replaces whatever the caller's pointer held.
        form = movedForm;
    }
    void writeLayouter(Factory*, Writer* writer, Context* context, const host::LayouterDescription&,
                       const std::map<WString, WString>&) override {
        written(writer, "writeLayouter", context);
    }
    void writeDataDescrWMethods(Factory*, Writer* writer, Context* context, const std::vector<ComPtr<core::IUnknown>>&,
                                const std::vector<std::pair<host::MethodDef, host::MethodDef>>&) override {
        written(writer, "writeDataDescrWMethods", context);
    }
    void writeDescriptions(Factory*, Writer* writer, Context* context, const host::FormDescriptions&,
                           const std::map<WString, WString>&, const std::vector<host::StringQuad>& modules,
                           const WString&, bool) override {
        // The modules are the one argument kept here; the descriptions and the texts are ignored.
        writtenModules = modules;
        written(writer, "writeDescriptions", context);
    }
    void readSavingSettings(Factory*, Reader*, Context*, std::vector<host::SavingSettingsRow>& rows) override {
        log.push_back("readSavingSettings");
        rows = savingRows;
    }
    void readSynchException(Factory*, Reader*, Context*, host::SynchExceptionParam&) override {
        // There is no hook for this reader: the parameter reaches the application double as the
        // server built it, and onSynchException is the place to look at it.
        log.push_back("readSynchException");
    }
    void writeSynchException(Factory*, Writer* writer, Context* context, const host::SynchExceptionResult&,
                             const WString&, bool) override {
        written(writer, "writeSynchException", context);
    }
    void readProcessFormsClose(Factory*, Reader*, Context*, std::vector<Guid>& forms) override {
        log.push_back("readProcessFormsClose");
        forms = closedForms;
    }

    // The session id the writing context holds (IGuidHolder); the null GUID when none.
    static Guid heldGuid(Context* context) {
        // The session is read through the context's interface lookup, the way a serializer has to
        // find it. With no holder the id keeps its default value.
        auto holder = core::query<host::IGuidHolder>(context->findInterface(host::IGuidHolder::iid));
        Guid id;
        if (holder) holder->getGuid(id);
        return id;
    }

    FormsLog& log;
    Hook<host::LogFormCreateParam&> onCreateParam;
    Hook<host::CompositeID&, host::MethodCallRecord&> onCallWOContext;
    Hook<host::FormCallRecord&, host::IContextObjectResolver*> onCall;
    Hook<host::FormChoiceQuery&> onChoiceQuery;
    Hook<host::PutFormattedDocumentPictureParam&> onPictureParam;
    Hook<host::FormElementQuery&, host::IContextObjectResolver*> onElementQuery;
    // Plain pointers without ownership, overwritten by the next readCall or readElementQuery.
    host::IContextObjectResolver* lastResolver = nullptr;
    host::FormFinder* lastFinder = nullptr;
    std::vector<Guid> typesFirst, typesSecond, closedForms;
    std::vector<host::SavingSettingsRow> savingRows;
    ComPtr<core::IUnknown> movedForm;
    host::FormChoiceAnswer writtenChoice;
    host::PutFormattedDocumentPictureParam writtenPicture;
    std::vector<host::StringQuad> writtenModules;
    // The session id each writer found in its context, in order.
    std::vector<Guid> writtenSessions;

private:
    void written(Writer* writer, const char* name, Context* context) {
        // Log entry and session are recorded before the XML is touched, so they remain even if the
        // writer throws. For writeCall the log gains "writeCall" and the body gains an element
        // whose attribute by holds that name.
        log.push_back(name);
        // One session is added per written document, while readers add none. The indexes therefore
        // match the sequence of writers, not the positions in the log.
        writtenSessions.push_back(heldGuid(context));
        writer->writeStartElement(u"written", {});
        writer->writeAttribute(u"by", WString::fromUtf8(name));
        writer->writeEndElement();
    }
};

// The call target: its form operations log; the rest is the platform's.
class RecordingCallTarget : public TestObject<host::ICallTarget> {
public:
    // Both arguments are kept by reference. The application has to be the fixture's own object, so
    // that hooks set there act on calls the server makes through this target.
    RecordingCallTarget(FormsLog& log, RecordingManagedApplication& application) : log(log), application(application) {}
    ComPtr<core::IUnknown> getManagedApplication() override {
        // The double is given out through its IManagedApplication side, and it is the same object
        // for every request of the test.
        return ComPtr<core::IUnknown>(static_cast<host::IManagedApplication*>(&application));
    }
    void setContextInterfaces(const std::vector<Guid>& interfaces) override {
        // The count alone is logged: a call with two ids gives "setContextInterfaces 2". The
        // single form below logs the id itself.
        log.push_back("setContextInterfaces " + std::to_string(interfaces.size()));
    }
    void setContextInterface(const Guid& iid) override { log.push_back("setContextInterface " + core::to_string(iid).toUtf8()); }
    WString describeModuleRef(host::IInfoBaseContext*, const host::MethodRef& ref, std::uint32_t flags) override {
        log.push_back("describeModuleRef");
        // Builds a text from the first text and the flags, so both can be traced into the result:
        // first text M with flags 3 gives "module M 3".
        return u"module " + ref.firstText + u" " + core::toWString(flags);
    }
    host::CompositeID makeCompositeId(const Guid& uuid, std::int32_t number) override {
        log.push_back("makeCompositeId " + core::to_string(uuid).toUtf8() + " " + std::to_string(number));
        // The id echoes its arguments, so a wrong UUID or number from the server shows up in the
        // answer as well as in the log.
        return {number, uuid, true, nullptr};
    }
    host::CompositeID makeCompositeIdByName(const WString& name) override {
        log.push_back("makeCompositeIdByName " + name.toUtf8());
        // Number and UUID are fixed whatever the name is. The dispatch test expects the very same
        // pair, so the two places must change together; the name can be checked in the log alone.
        return {7, core::guid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"), true, nullptr};
    }
    void applySavingSettings(const std::vector<host::SavingSettingsRow>& rows) override {
        log.push_back("applySavingSettings " + std::to_string(rows.size()));
    }
    void processFormsClose(const std::vector<Guid>& forms) override {
        // Logs how many forms were closed, not which ones: three ids give "processFormsClose 3".
        log.push_back("processFormsClose " + std::to_string(forms.size()));
    }

    FormsLog& log;
    RecordingManagedApplication& application;
};

// The call flag of the process, logged.
class LoggedCallFlag : public TestObject<host::ICallFlagService> {
public:
    explicit LoggedCallFlag(FormsLog& log) : log(log) {}
    void setFlag(bool value) override {
        flag = value;
        // A call is logged even when the value does not change, so clearing twice gives two
        // entries. That lets a test check that sets and clears come in pairs and where they fall
        // among the other steps.
        log.push_back(value ? "flag set" : "flag cleared");
    }
    // Reads are not logged, so the server may ask for the flag as often as it likes without
    // disturbing an expected log.
    bool getFlag() override { return flag; }
    FormsLog& log;
    bool flag = false;
};

class FormsServerFixture : public RoadFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, as the process object used below belongs to the base
        // fixture.
        RoadFixture::SetUp();
        bindServer<zorvcore::PontrelLogFormServerImpl>(u"/qorib/logForm");
        startSeance();
        // Must be asked before the registration below; afterwards the same query would find the
        // replacement, which would then wrap itself.
        auto* platform = processObject->queryService<host::ICallTargetService>();
        // A fatal failure here leaves SetUp at once, and GoogleTest then skips the test body, so
        // no test runs with targets still empty.
        ASSERT_NE(platform, nullptr);
        // Built in place only now because it needs the platform pointer. It is given the addresses
        // of the target and forms members, which live as long as the fixture.
        targets.emplace(platform, &target, StandInSerializers{&forms, std::nullopt});
        processObject->registerService(host::ICallTargetService::iid, &*targets);
        processObject->registerService(host::ICallFlagService::iid, &flag);
    }

    // A command of the session; POSTs carry a fresh synchronisation id.
    Answer command(const std::string& method, const std::string& query, const std::optional<std::string>& body = {}) {
        std::vector<std::pair<std::string, std::string>> headers;
        // The counter is raised before use, so the first POST of a test carries 1 and the next one
        // 2. GoogleTest builds a new fixture per test, which starts the count again. Other methods
        // send no such header.
        if (method == "POST") headers.emplace_back("zorv-request-sync-id", std::to_string(++syncId));
        // A body given by the test is sent with any method. Without one a POST gets the small
        // document <x/>, enough because the reader doubles do not look at it, and other methods go
        // without a body.
        return send(method, "/qorib/logForm?" + query, seance, std::move(headers),
                    body ? body : (method == "POST" ? std::optional<std::string>("<x/>") : std::nullopt));
    }

    // Must stay above the doubles: members are built in declaration order and destroyed in
    // reverse, and the doubles below hold a reference to the log.
    FormsLog log;
    RecordingManagedApplication application{log};
    RecordingFormsSerializer forms{log};
    RecordingCallTarget target{log, application};
    LoggedCallFlag flag{log};
    // Optional because the platform service it wraps is not known until SetUp runs.
    std::optional<StandInCallTargetService> targets;
    int syncId = 0;
};

// --- failure reports of the form server's commands --------------------------

// The forms error service: logs its raise with the code and raises only when told.
class LoggedFormsErrors : public TestObject<host::IFormsErrorService> {
public:
    explicit LoggedFormsErrors(FormsLog& log) : log(log) {}
    void raise(std::int32_t code, const WString&, const WString&, const WString&, const WString&,
               std::int32_t) override {
        // The entry holds the code alone, for example "forms error -51"; the texts and the last
        // number are ignored.
        log.push_back("forms error " + std::to_string(code));
        // By default the call returns to the server, so a test can watch what it does after
        // reporting. With raises set, the exception below ends that path instead.
        if (!raises) return;
        core::Exception e(host::kFormsExceptionKind, u"forms failure");
        // The exception carries the reported code, so a test can follow it from the log into the
        // error answer.
        e.setErrorCode(code);
        throw e;
    }
    FormsLog& log;
    bool raises = false;
};

// The form server with its reports and its assertions watched.
class FormsFailureFixture : public FormsServerFixture {
protected:
    void SetUp() override {
        // Runs first, so that the process object and the form server's doubles exist before the
        // two services below are registered.
        FormsServerFixture::SetUp();
        processObject->registerService(host::IProcessContextService::iid, &reports);
        processObject->registerService(host::IFormsErrorService::iid, &formsErrors);
    }

    RecordingProcessContext reports;
    // Shares the fixture's log, which places a forms error in sequence with the application and
    // serializer steps around it.
    LoggedFormsErrors formsErrors{log};
};

}  // namespace zorvtest
