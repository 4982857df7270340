// Opening forms and calling their server methods on the request road:
// descriptions, the preparation of an opening, the context interfaces, the
// session ids of the writing contexts, a failing call and the forms the
// seance keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "FormsServerFixture.h"
#include "components/Backend.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "host/Registry.h"
#include "servers/shared/ContextInterfaceList.h"
#include "servers/forms/LogFormException.h"

namespace {

using namespace zorvtest;

// An opened form of the forms component: the seance keeps it under its
// reference, the resolver finds it there, it counts its synchronisations.
class OpenedForm : public core::Counted<host::IManagedForm, host::INamedObjectProvider, host::IContextObject> {
public:
    // The reference given here is the key by which the resolver later finds the form, so forms
    // kept side by side need different ones.
    explicit OpenedForm(NString reference) : reference(std::move(reference)) {}
    NString getReference() override { return reference; }
    void attach(host::IInfoBaseContext*) override {}
    // The object has several interfaces. Going through IManagedForm fixes which base pointer is
    // handed out, and it is the same one identity() yields, so the tests can compare plain
    // pointers.
    ComPtr<core::IUnknown> currentObject() override {
        return ComPtr<core::IUnknown>(static_cast<host::IManagedForm*>(this));
    }
    ComPtr<core::IUnknown> getChild(std::uint32_t) override { return {}; }
    void sync() override { ++syncs; }

    NString reference;
    // Counted rather than logged, so that the tests can tell which of two forms was synced and how
    // often.
    int syncs = 0;
};

// The returned ComPtr keeps the form alive for the test, so its count can still be read after the
// request is over.
ComPtr<OpenedForm> openedForm(const char* reference) {
    return ComPtr<OpenedForm>(new OpenedForm(NString(reference)));
}

// Takes the same path to IUnknown as currentObject(). A cast through another interface could give
// a different address for the same form and make the comparisons fail.
core::IUnknown* identity(OpenedForm* form) { return static_cast<host::IManagedForm*>(form); }

// The tests set hooks on the recording components, send a command, and then check the answer
// together with the shared log. State that exists only while an operation runs, such as the call
// flag or the current description, is copied out by a hook and compared afterwards.
class FormOpeningCommandsTest : public FormsFailureFixture {
protected:

    // The whole entry has to match, including a count at its end: "processFormsClose 2" is not
    // found by asking for "processFormsClose 1".
    bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    // An entry that is not in the log gets the position log.size(), behind every real one. A
    // comparison of two positions therefore speaks about order only when the later entry is known
    // to be there.
    std::ptrdiff_t position(const std::string& entry) const {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    }
    // The text of the description current on the thread; empty when none.
    std::string currentDescription() const {
        auto description = core::query<zorv::IServerCallDescription>(registry->getCurrentCall().get());
        return description ? description->getText(0).toUtf8() : std::string();
    }
    // The name is filed under "en" alone, and every id gets the same objectId, so two ids made
    // here differ just in text and type.
    static host::CompositeID namedId(const char* name, std::int32_t type = 0) {
        host::CompositeID id;
        id.type = type;
        id.objectId = core::guid("4C1D7E2A-9B35-4F60-8A17-D2E3F4051627");
        id.texts = std::make_shared<const std::map<WString, WString>>(
            std::map<WString, WString>{{u"en", WString::fromUtf8(name)}});
        return id;
    }
    // The root name matters: a body with the root MethodCall is refused with 400, as
    // CallWithoutContextNeedsItsDocument checks.
    Answer callWOContext() { return command("POST", "cmd=callWOContext", std::string("<LogFormCallParam/>")); }
};

TEST_F(FormOpeningCommandsTest, QueryDescribesTheFormByItsNameOrByItsRecord) {
    struct Case {
        const char* name;
        const char* description;
    } cases[] = {
        // The record's names come through the forms component's language
        // texts, which the recording component leaves empty.
        {"", "System.GetForm"},
        {"Catalog.Goods.ListForm", "System.GetForm : Catalog.Goods.ListForm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id carries the text "Items" in both cases, yet the expected description has it in
        // neither. Only formName changes between the cases, and an empty one also drops the " : "
        // separator.
        forms.onCreateParam = [&](host::LogFormCreateParam& param) {
            param.formId = namedId("Items");
            param.formName = WString::fromUtf8(c.name);
        };
        std::string during;
        // The description is sampled while createForm runs, since it belongs to that call; after
        // the answer it could no longer be relied on to be current.
        application.onCreateForm = [&](auto&, auto&, auto&) { during = currentDescription(); };
        EXPECT_EQ(command("POST", "cmd=query").status, 200u);
        EXPECT_EQ(during, c.description);
    }
}

TEST_F(FormOpeningCommandsTest, QueryFormsDescribesEveryFormOfTheRecord) {
    forms.onCreateParam = [&](host::LogFormCreateParam& param) {
        // The text "Orders" of the second pair does not show up in the description, unlike the
        // formName of a single query. Two empty names joined by one "; " give the expected
        // "System.GetForm : ; ".
        param.forms = {{namedId("Items"), u""}, {namedId("Other"), u"Orders"}};
    };
    std::string during;
    application.onCreateForms = [&](auto&, auto&, auto&) { during = currentDescription(); };
    EXPECT_EQ(command("POST", "cmd=queryForms").status, 200u);
    // One name for each form (their texts come through the recording
    // component, which leaves them empty).
    EXPECT_EQ(during, "System.GetForm : ; ");
}

TEST_F(FormOpeningCommandsTest, OpeningTellsTheCallTargetOnlyOfListsThatHoldSomething) {
    struct Case {
        const char* command;
        const char* operation;
        std::size_t closed, rows;
    } cases[] = {{"query", "createForm", 0, 0},      {"query", "createForm", 2, 0},
                 {"query", "createForm", 0, 1},      {"query", "createForm", 1, 3},
                 {"queryForms", "createForms", 0, 0}, {"queryForms", "createForms", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.closed) + " " + std::to_string(c.rows));
        log.clear();
        // The hook fills both lists to the wanted length with equal entries, because only their
        // sizes appear in the log.
        forms.onCreateParam = [&](host::LogFormCreateParam& param) {
            param.closedForms.assign(c.closed, core::guid("11111111-2222-4333-8444-555555555555"));
            param.savingSettings.assign(c.rows, host::SavingSettingsRow{});
        };
        EXPECT_EQ(command("POST", std::string("cmd=") + c.command).status, 200u);
        // With an empty list the entry looked for ends in 0, and it must be absent: the call
        // target is not told of an empty list at all.
        const std::string closing = "processFormsClose " + std::to_string(c.closed);
        const std::string saving = "applySavingSettings " + std::to_string(c.rows);
        EXPECT_EQ(logged(closing), c.closed > 0);
        EXPECT_EQ(logged(saving), c.rows > 0);
        // When all three steps occur their order is closing, saving, opening. The case query with
        // 1 and 3 must log "processFormsClose 1", then "applySavingSettings 3", then createForm.
        if (c.closed > 0) {
            EXPECT_LT(position(closing), position(c.operation));
        }
        if (c.rows > 0) {
            EXPECT_LT(position(saving), position(c.operation));
        }
        if (c.closed > 0 && c.rows > 0) {
            EXPECT_LT(position(closing), position(saving));
        }
    }
}

// Type 1 in the result's form id holds back the context interfaces for query alone. The rows for
// queryForms, call and callWOContext use the same type and still expect them, which shows that the
// exception does not spread to the other commands.
TEST_F(FormOpeningCommandsTest, ContextInterfacesFollowEverySuccessButAFormWithoutContext) {
    struct Case {
        const char* name;
        std::function<Answer()> send;
        std::int32_t resultType;
        bool expected;
    } cases[] = {
        {"query", [&] { return command("POST", "cmd=query"); }, 0, true},
        {"query of type 1", [&] { return command("POST", "cmd=query"); }, 1, false},
        {"queryForms", [&] { return command("POST", "cmd=queryForms"); }, 1, true},
        {"call", [&] { return command("POST", "cmd=call"); }, 1, true},
        {"callWOContext", [&] { return callWOContext(); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Both creation hooks are set for every case, so the same result type is in place
        // whichever of the two operations the command runs.
        application.onCreateForm = [&](auto&, auto&, host::FormResult& result) { result.formId.type = c.resultType; };
        application.onCreateForms = [&](auto&, auto&, std::vector<host::FormResult>& results) {
            results.resize(1);
            results[0].formId.type = c.resultType;
        };
        EXPECT_EQ(c.send().status, 200u);
        EXPECT_EQ(logged("setContextInterfaces 2"), c.expected);
        if (c.expected) {
            EXPECT_TRUE(logged("setContextInterface " + core::to_string(zorvcore::kFormContextInterface).toUtf8()));
            // The list first, then the form's interface alone.
            EXPECT_LT(position("setContextInterfaces 2"),
                      position("setContextInterface " + core::to_string(zorvcore::kFormContextInterface).toUtf8()));
        }
    }
}

// The recorded sessions are in the order of the commands sent, so the indexes below depend on the
// order of these three requests.
TEST_F(FormOpeningCommandsTest, WritingContextsCarryTheSessionIdOfTheCommand) {
    EXPECT_EQ(command("POST", "cmd=call").status, 200u);
    EXPECT_EQ(command("POST", "cmd=query").status, 200u);
    EXPECT_EQ(command("POST", "cmd=queryForms").status, 200u);
    // An ASSERT, because the lines below index into the vector and must not run when it is
    // shorter.
    ASSERT_EQ(forms.writtenSessions.size(), 3u);
    // call: the request's session; query: the infobase session of the seance.
    EXPECT_EQ(forms.writtenSessions[0], seance);
    EXPECT_FALSE(forms.writtenSessions[1].isNull());
    EXPECT_NE(forms.writtenSessions[1], seance);
    // The answer to queryForms is written with a null session id, so the three commands give three
    // different outcomes.
    EXPECT_TRUE(forms.writtenSessions[2].isNull());

    // callWOContext is written by the modules serializer: its root is the call's.
    const Answer answer = callWOContext();
    EXPECT_EQ(answer.status, 200u);
    EXPECT_NE(answer.body.find("MethodCall"), std::string::npos) << answer.body;
    // The count stays at 3: the answer to callWOContext did not pass through the recording
    // component's writer.
    EXPECT_EQ(forms.writtenSessions.size(), 3u);
}

TEST_F(FormOpeningCommandsTest, CallWithoutContextNeedsItsDocument) {
    // MethodCall is the root of the answer to this command, not of its request. The refusal comes
    // before the record is read, so neither the reading nor the call may be in the log.
    EXPECT_EQ(command("POST", "cmd=callWOContext", std::string("<MethodCall/>")).status, 400u);
    EXPECT_FALSE(logged("readCallWOContext"));
    EXPECT_FALSE(logged("callWithoutContext"));
}

TEST_F(FormOpeningCommandsTest, FailingCallReportsItsLineAndLeavesNothingBehind) {
    // A description set before the request stands for an outer call. After the failure it must be
    // current again, which shows that the command restores what it found rather than merely
    // clearing it.
    auto earlier = zorvcore::serverCallDescriptions().createText(u"earlier");
    registry->setCurrentCall(earlier.get());

    forms.onCall = [&](host::FormCallRecord& record, host::IContextObjectResolver*) {
        record.call.method = u"Refresh";
        record.formId = namedId("Items");
    };
    std::string during;
    application.onCallServer = [&](auto&, auto&) {
        during = currentDescription();
        // Code 12 thrown by the operation is reported as -52 at the line of the call, and its text
        // still reaches the client in the answer.
        throw backend::DBDataException(12, u"row lost");
    };
    const Answer answer = command("POST", "cmd=call");

    EXPECT_EQ(answer.status, 500u);
    EXPECT_NE(answer.body.find("row lost"), std::string::npos) << answer.body;
    EXPECT_TRUE(reports.reported(zorvcore::LogFormException::kKind, -52, 653)) << "reported at the call's line";
    EXPECT_NE(during.find("Form"), std::string::npos) << during;
    EXPECT_FALSE(flag.flag);
    // The flag must have been cleared after callServer was entered; the check of flag.flag above
    // could also hold if the flag had never been set.
    EXPECT_GT(position("flag cleared"), position("callServer"));
    EXPECT_EQ(registry->getCurrentCall().get(), earlier.get());
    EXPECT_FALSE(logged("writeCall"));
    EXPECT_FALSE(logged("setContextInterfaces 2"));
    // The description belongs to this test, so the registry is emptied before it goes away.
    registry->setCurrentCall(nullptr);
}

TEST_F(FormOpeningCommandsTest, PredefinedDataFailureWhileReadingTheCallIsReported) {
    // The failure comes from the reader and not from the operation. It is reported under a code
    // and line of its own, -62 at 626, and callServer is never reached.
    forms.onCall = [&](auto&, auto*) { throw backend::PredefinedDataException(3, u"no such item"); };
    const Answer answer = command("POST", "cmd=call");

    EXPECT_EQ(answer.status, 500u);
    EXPECT_TRUE(reports.reported(zorvcore::LogFormException::kKind, -62, 626));
    EXPECT_FALSE(logged("callServer"));
}

TEST_F(FormOpeningCommandsTest, OpenedFormIsFoundUnderItsReferenceByTheSeancesLaterCalls) {
    auto form = openedForm("form/6a2b9c1d-0e3f-4a5b-8c7d-9e0f1a2b3c4d");
    // The form is handed out twice: as the opened object, which the seance keeps, and as the
    // result's context object, which makes the command sync it. That accounts for the single sync
    // after the opening.
    application.onCreateForm = [&](ComPtr<core::IUnknown>& opened, auto&, host::FormResult& result) {
        opened = ComPtr<core::IUnknown>(identity(form.get()));
        result.contextObject = opened;
    };
    EXPECT_EQ(command("POST", "cmd=query").status, 200u);
    EXPECT_EQ(form->syncs, 1);

    ComPtr<core::IUnknown> resolved;
    // The later call has nothing but the reference to go by. Storing the resolved form in the
    // record makes it the context of the call, which adds two syncs to the one from opening and
    // gives 3.
    forms.onCall = [&](host::FormCallRecord& record, host::IContextObjectResolver* resolver) {
        ASSERT_NE(resolver, nullptr);
        resolver->resolve(resolved, form->reference);
        record.contextObject = resolved;
    };
    EXPECT_EQ(command("POST", "cmd=call").status, 200u);
    EXPECT_EQ(resolved.get(), identity(form.get()));
    // Before the call and after its answer.
    EXPECT_EQ(form->syncs, 3);
    EXPECT_NE(forms.lastFinder, nullptr);
}

TEST_F(FormOpeningCommandsTest, QueryFormsKeepsEveryFormAndSyncsThoseWithAContext) {
    auto first = openedForm("form/0b1c2d3e-4f5a-4b6c-9d7e-8f9a0b1c2d3e");
    auto second = openedForm("form/1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5");
    application.onCreateForms = [&](std::vector<ComPtr<core::IUnknown>>& opened, auto&,
                                    std::vector<host::FormResult>& results) {
        opened = {ComPtr<core::IUnknown>(identity(first.get())), ComPtr<core::IUnknown>(identity(second.get()))};
        results.resize(2);
        // Only the first result gets a context object, so only the first form is synced. Both
        // forms are kept all the same, which the later call shows by resolving both references.
        results[0].contextObject = opened[0];
    };
    EXPECT_EQ(command("POST", "cmd=queryForms").status, 200u);
    EXPECT_EQ(first->syncs, 1);
    EXPECT_EQ(second->syncs, 0);

    std::vector<ComPtr<core::IUnknown>> resolved(2);
    forms.onCall = [&](host::FormCallRecord&, host::IContextObjectResolver* resolver) {
        resolver->resolve(resolved[0], first->reference);
        resolver->resolve(resolved[1], second->reference);
    };
    EXPECT_EQ(command("POST", "cmd=call").status, 200u);
    EXPECT_EQ(resolved[0].get(), identity(first.get()));
    EXPECT_EQ(resolved[1].get(), identity(second.get()));
}

TEST_F(FormOpeningCommandsTest, AnotherSeanceDoesNotFindTheForm) {
    auto form = openedForm("form/2d3e4f5a-6b7c-4d8e-9fa0-b1c2d3e4f5a6");
    application.onCreateForm = [&](ComPtr<core::IUnknown>& opened, auto&, auto&) {
        opened = ComPtr<core::IUnknown>(identity(form.get()));
    };
    EXPECT_EQ(command("POST", "cmd=query").status, 200u);

    // The next command is sent under a new seance, whose resolver must not know the form opened
    // under the previous one.
    startSeance();
    ComPtr<core::IUnknown> resolved;
    bool asked = false;
    forms.onCall = [&](host::FormCallRecord&, host::IContextObjectResolver* resolver) {
        // Without this mark the test would also pass if the hook never ran, since resolved starts
        // out null.
        asked = true;
        resolver->resolve(resolved, form->reference);
    };
    command("POST", "cmd=call");
    EXPECT_TRUE(asked);
    EXPECT_EQ(resolved.get(), nullptr);
}

TEST_F(FormOpeningCommandsTest, CallRunsWithTheCallFlagAndDescribesTheFormsMethod) {
    forms.onCall = [&](host::FormCallRecord& record, auto*) {
        record.call.method = u"Refresh";
        record.formId = namedId("Items");
        record.closedForms = {core::guid("11111111-2222-4333-8444-555555555555")};
    };
    bool flagged = false;
    std::string during;
    // Flag and description are read inside callServer, because by the time the answer is back the
    // flag has been cleared again.
    application.onCallServer = [&](auto&, auto&) {
        flagged = flag.flag;
        during = currentDescription();
    };
    EXPECT_EQ(command("POST", "cmd=call").status, 200u);
    EXPECT_TRUE(flagged);
    EXPECT_FALSE(flag.flag);
    // The form's call: its name comes through the recording component, which leaves it empty.
    EXPECT_EQ(during.rfind("Form.", 0), 0u) << during;
    // The expected order is reading the record, closing the one form it lists, running the method
    // and writing the answer.
    EXPECT_LT(position("readCall"), position("processFormsClose 1"));
    EXPECT_LT(position("processFormsClose 1"), position("callServer"));
    EXPECT_LT(position("callServer"), position("writeCall"));
}

}  // namespace
