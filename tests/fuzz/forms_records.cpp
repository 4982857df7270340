// The records of the form server's documents: the forms serializer's readers
// over the host's body reader. A malformed body raises core::Exception (the
// reader's or Kebo's) and leaves the record as it was; a body a reader takes
// gives a record within the reader's bounds.
// Input: the first byte chooses the reader (its value modulo the count of
// readers, in the order of kReaders), the rest is the body.
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "XmlStreams.h"
#include "core/Streams.h"
#include "host/ManagedForms.h"

using namespace zorvfuzz;

namespace {

// 1 << 20 is 1,048,576. The limit goes to bodyReader when the XML reader is made, so it is in
// force before any entry of kReaders runs.
constexpr std::uint64_t kBodyLimit = 1 << 20;
// The bound is inclusive: a list of 4096 entries passes the checks and one of 4097 fails them.
constexpr std::size_t kMaxEntries = 4096;

// Names no form: every name resolves to none.
class NullResolver final : public host::IContextObjectResolver {
public:
    // A null out is answered before anything is written through it. For an unknown iid the caller
    // gets both kNoInterface and a null pointer, so out never keeps a stale value. No addRef is
    // needed on success because the count is fixed.
    core::Result queryInterface(const core::Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        *out = iid == host::IContextObjectResolver::iid || iid == core::IUnknown::iid ? this : nullptr;
        return *out ? core::kOk : core::kNoInterface;
    }
    // The count is constant because the resolver is a local variable of the lambda that uses it:
    // release must not delete it. In return, no pointer to it may outlive that lambda, which is
    // why it is declared before the records that are filled with its help.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    // Assigning null also drops whatever the caller's pointer held before, so a name can't leave
    // an earlier object in place.
    void resolve(core::ComPtr<core::IUnknown>& object, const core::NString&) override { object = nullptr; }
};

// Each reader on the body: true when it took it, false when it refused it
// with core::Exception and left its record as it was.
using Run = bool (*)(host::IFormsSerializer*, xml2::IXmlReader*);

// The order and the count of entries decide what an input means. With these 12 readers a first
// byte of 14 gives 14 % 12 = 2, readCall; a thirteenth entry would turn the same byte into 14 % 13
// = 1, readQueryForms. The lambdas must stay without captures to convert to Run.
constexpr Run kReaders[] = {
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        host::LogFormCreateParam param;
        // A marker value set beforehand: after a refusal the second lambda compares it, so a
        // reader that overwrote the name before failing is caught.
        param.formName = u"kept";
        const bool read = attempt([&] { forms->readQuery(nullptr, reader, nullptr, param); },
                                  [&] { return param.formName == u"kept" && param.parameters.empty(); });
        if (read) ZORV_FUZZ_CHECK(param.closedForms.size() <= kMaxEntries && param.savingSettings.size() <= kMaxEntries);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        host::LogFormCreateParam param;
        param.formName = u"kept";
        const bool read = attempt([&] { forms->readQueryForms(nullptr, reader, nullptr, param); },
                                  [&] { return param.formName == u"kept" && param.forms.empty(); });
        // Unlike the other lists here, this one must not be empty once a body is taken.
        if (read) ZORV_FUZZ_CHECK(!param.forms.empty() && param.forms.size() <= kMaxEntries);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        NullResolver resolver;
        host::FormCallRecord record;
        record.formRef = "kept";
        core::ComPtr<core::IUnknown> first, second;
        const bool read = attempt(
            [&] {
                forms->readCall(nullptr, reader, nullptr, 0, 0, &resolver, nullptr, record, first, second, u"en", false,
                                nullptr, 0, 0, 0, false);
            },
            [&] { return record.formRef == "kept" && record.call.method.empty(); });
        // The null contextObject follows from NullResolver, which never yields an object.
        if (read) ZORV_FUZZ_CHECK(!record.call.method.isBlank() && !record.contextObject);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        host::CompositeID id;
        id.type = 77;
        host::Value data;
        host::MethodCallRecord call;
        const bool read = attempt([&] { forms->readCallWOContext(nullptr, reader, nullptr, id, data, call); },
                                  [&] { return id.type == 77 && call.method.empty(); });
        if (read) ZORV_FUZZ_CHECK(!call.method.isBlank() && call.parameters.size() <= kMaxEntries);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        host::FormChoiceQuery query;
        query.element = u"kept";
        return attempt([&] { forms->readChoiceQuery(nullptr, reader, nullptr, query); },
                       [&] { return query.element == u"kept"; });
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        NullResolver resolver;
        host::FormElementQuery query;
        query.element = u"kept";
        const bool read =
            attempt([&] { forms->readElementQuery(nullptr, reader, nullptr, query, &resolver, nullptr, u"en", false); },
                    [&] { return query.element == u"kept" && query.typeIds.empty(); });
        if (read) ZORV_FUZZ_CHECK(query.typeIds.size() <= kMaxEntries && query.settings.size() <= kMaxEntries);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        // One list starts with an entry and the other empty, so after a refusal the sizes show
        // both a cleared first list and entries added to either.
        std::vector<core::Guid> first{core::kNullGuid}, second;
        const bool read = attempt([&] { forms->readTypesAvailability(nullptr, reader, nullptr, first, second); },
                                  [&] { return first.size() == 1 && second.empty(); });
        // The bound covers both lists together, not each one.
        if (read) ZORV_FUZZ_CHECK(first.size() + second.size() <= kMaxEntries);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        host::SynchExceptionParam param;
        param.formRef = "kept";
        return attempt([&] { forms->readSynchException(nullptr, reader, nullptr, param); },
                       [&] { return param.formRef == "kept"; });
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        host::PutFormattedDocumentPictureParam param;
        param.pid = 77;
        const bool read = attempt([&] { forms->readPutFormattedDocumentPicture(nullptr, reader, nullptr, param); },
                                  [&] { return param.pid == 77 && param.picture.isEmpty(); });
        // An accepted body must bring the picture itself or an address for it; having neither is a
        // failure.
        if (read) ZORV_FUZZ_CHECK(!param.picture.isEmpty() || !param.address.isEmpty());
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        // Starting with one row makes clearing visible; an empty vector would look the same after
        // a refused read that cleared it.
        std::vector<host::SavingSettingsRow> rows(1);
        const bool read = attempt([&] { forms->readSavingSettings(nullptr, reader, nullptr, rows); },
                                  [&] { return rows.size() == 1; });
        if (read) ZORV_FUZZ_CHECK(rows.size() <= kMaxEntries);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        std::vector<core::Guid> closed{core::kNullGuid};
        const bool read = attempt([&] { forms->readProcessFormsClose(nullptr, reader, nullptr, closed); },
                                  [&] { return closed.size() == 1; });
        if (read) ZORV_FUZZ_CHECK(closed.size() <= kMaxEntries);
        return read;
    },
    [](host::IFormsSerializer* forms, xml2::IXmlReader* reader) {
        core::ComPtr<core::IUnknown> form;
        // The result of attempt is not needed, as the form must be null whether the body was taken
        // or refused.
        attempt([&] { forms->readElementMove(nullptr, reader, nullptr, form, u"en", false); }, [&] { return !form; });
        ZORV_FUZZ_CHECK(!form);  // no resolver in the context: no form
        return true;
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no reader to choose, and size - 1 below would wrap around to a
    // huge length.
    if (size == 0) return 0;
    process();
    // Created on the first input that has a byte and reused for later ones, while the records are
    // built afresh inside each reader's lambda.
    static const core::ComPtr<host::IFormsSerializer> forms = host::createFormsSerializer();
    const Run run = kReaders[data[0] % std::size(kReaders)];
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(bytesOf(data + 1, size - 1), kBodyLimit);  // may refuse the body's first bytes already
    } catch (const core::Exception&) {
        // A refused body is an ordinary outcome. Only core::Exception is caught, so an exception
        // of another type leaves the function and stops the fuzzer.
        return 0;
    }
    // The returned flag is not used: failures surface through the checks inside the lambdas. Both
    // pointers are borrowed, and their owners outlive the call.
    run(forms.get(), reader.get());
    return 0;
}
