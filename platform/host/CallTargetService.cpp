// The application runtime's call targets and serializers. A request's call
// target gives the managed application (texts of multi-language strings in
// the platform's languages) and the application information of the
// request's infobase: the about texts, the type system and the module
// sources of its configuration. The call serializers write the records the
// targets fill as data-object documents of the runtime's own design,
// children in the namespace of their document's namespace path.
#include <algorithm>
#include <mutex>

#include "ChartServices.h"
#include "DataCompositionServices.h"
#include "DataObjectXml.h"
#include "DynamicListData.h"
#include "GreltDocuments.h"
#include "ManagedApplication.h"
#include "OpenForms.h"
#include "PictureImages.h"
#include "PlatformServices.h"
#include "ReportServices.h"
#include "core/Version.h"
#include "coreqx/Counted.h"
#include "host/ManagedForms.h"
#include "host/Application.h"
#include "host/ApplicationConfiguration.h"
#include "host/CommandInterface.h"
#include "host/Files.h"
#include "host/FunctionalOptions.h"
#include "host/Modules.h"

namespace host {

namespace {


// Answers a client's call in two halves: a call target fills plain records from a configuration,
// and the call serializers write those records as XML or read ids back from it. CallTargetService
// makes a new target for each request but shares one set of serializers. The target answers some
// calls from its configuration and forwards the others to the data-composition back end, the
// spreadsheet operations or free functions. A record field is thus handled twice, where the target
// fills it and where a serializer writes it, and both places change together. Around a
// serializer's elements the caller runs beginDocument first and endDocument last; the type views
// are the exception and bring their own root.
constexpr std::u16string_view kPlatformLanguages[] = {u"en", u"ru"};

// The call target of one request: its configuration, its session's
// language and infobase context, the managed application over them, and the
// context interfaces the client's next call sees.
class CallTarget final : public core::Counted<ICallTarget, IApplicationInfo, ICallTargetReports> {
public:
    // Members are initialized in the order they are declared, not in the order of this list. The
    // managed application comes first because it needs the parameters before they are moved away;
    // reports_ comes after configuration_ and language_ and reads those members, since by then the
    // parameters are empty. Moving a declaration in the class would break one of the two.
    CallTarget(std::shared_ptr<const ApplicationConfiguration> configuration, WString language,
               ComPtr<IInfoBaseContext> context)
        : application_(createManagedApplication(configuration, language, context)),
          configuration_(std::move(configuration)),
          language_(std::move(language)),
          context_(std::move(context)),
          reports_(configuration_, language_) {}

    // Made once in the constructor, so repeated calls on one target hand out the same object,
    // converted to its base interface.
    ComPtr<core::IUnknown> getManagedApplication() override { return application_; }

    // The settings editor of the data-composition system (DataCompositionBackend.cpp).
    void getChildFields(const DcsQuery& r, DcsFieldList& f) override { reports_.getChildFields(r, f); }
    // The back end's yes or no is passed on as it is. Like its neighbours, this method adds
    // nothing of its own: the query goes in and the result object comes back through the caller's
    // reference.
    bool getFieldInfo(const DcsQuery& r, DcsField& f) override { return reports_.getFieldInfo(r, f); }
    void getParameters(const DcsQuery& r, DcsParameterList& p) override { reports_.getParameters(r, p); }
    void getSetupObjects(const DcsQuery& r, DcsSetupObjects& o) override { reports_.getSetupObjects(r, o); }
    // Here the result stands before the query, as it does in getDefaultSettings and
    // reportLanguage; the other forwarders take the query first.
    void getSetupObjectSettings(ComPtr<core::IUnknown>& s, const DcsQuery& r) override {
        reports_.getSetupObjectSettings(s, r);
    }
    void getAvailableCompareKinds(const DcsQuery& r, DcsCompareKinds& k) override {
        reports_.getAvailableCompareKinds(r, k);
    }
    void getUserFieldInfosByExpressions(const DcsQuery& r, DcsUserFieldList& f) override {
        reports_.getUserFieldInfosByExpressions(r, f);
    }
    void getUserFieldInfosByPresentationExpressions(const DcsQuery& r, DcsUserFieldList& f) override {
        reports_.getUserFieldInfosByPresentationExpressions(r, f);
    }
    void getDefaultSettings(ComPtr<core::IUnknown>& s, const DcsQuery& r) override { reports_.getDefaultSettings(s, r); }
    void reportLanguage(WString& l, const DcsQuery& r) override { reports_.reportLanguage(l, r); }
    void getAppearanceTemplates(const DcsQuery& r, DcsAppearanceTemplates& t) override {
        reports_.getAppearanceTemplates(r, t);
    }
    void getAppearanceRestriction(const DcsQuery& r, DcsAppearanceRestriction& a) override {
        reports_.getAppearanceRestriction(r, a);
    }
    void getInitialInfo(const DcsQuery& r, DcsFieldList& f, DcsParameterList& p, bool& s, DcsSetupObjects& o) override {
        reports_.getInitialInfo(r, f, p, s, o);
    }
    void getFieldInfos(const DcsQuery& r, DcsFieldList& f) override { reports_.getFieldInfos(r, f); }
    // The context argument is dropped: the back end works with the configuration and language it
    // was given when the target was built.
    void startDetailsProcessingExecute(IInfoBaseContext*, const DcsQuery& r, DcsDetailsProcessingResult& d) override {
        reports_.startDetailsProcessingExecute(r, d);
    }

    // The source of the common module or form module ref.firstId of the
    // context's configuration (the target's own when the context reads
    // none); the flags change nothing. An unknown module raises core::Exception.
    void getModuleText(WString& text, IInfoBaseContext* context, const MethodRef& ref, std::uint32_t) override {
        // Held in a local for the whole method, because the module and form pointers found below
        // are plain pointers into this configuration and would dangle if the last reference went
        // away.
        const std::shared_ptr<const ApplicationConfiguration> configuration = configurationOf(context);
        const CommonModuleDescription* module = configuration->findCommonModule(ref.firstId);
        // Common modules win. The forms are searched only when the first search found nothing, and
        // a form that is found lends its own module, so the rest of the method needs just one
        // pointer for both cases.
        if (const FormDescription* form = module ? nullptr : configuration->findForm(ref.firstId)) module = &form->module;
        if (!module)
            throw core::Exception(substitute(platformText("IDS_CALL_TARGET_MODULE_NOT_FOUND",
                                                          u"The configuration has no common module %s"),
                                             {core::to_string(ref.firstId)}));
        // Assigned last, so that the caller's text keeps its old content when the module is
        // unknown and the exception leaves the method.
        text = module->source;
    }

    // The name of the common module or the form ref.firstId names; empty for none.
    WString describeModuleRef(IInfoBaseContext* context, const MethodRef& ref, std::uint32_t) override {
        // Searches in the same order as getModuleText, common modules before forms, so one id
        // means the same module in both calls. An unknown id gives an empty name here, where
        // getModuleText raises an exception.
        const std::shared_ptr<const ApplicationConfiguration> configuration = configurationOf(context);
        if (const CommonModuleDescription* module = configuration->findCommonModule(ref.firstId)) return module->name;
        if (const FormDescription* form = configuration->findForm(ref.firstId)) return form->name;
        return {};
    }

    // The form's name is the identifier's text when the configuration has a form of the uuid.
    CompositeID makeCompositeId(const Guid& uuid, std::int32_t number) override {
        // Only the target's own configuration is searched, since no context is passed in. The
        // given number goes into the identifier whether or not a form is found.
        if (const FormDescription* form = configuration_->findForm(uuid)) return formCompositeId(*form, number);
        // A uuid that is no form is not an error: the identifier then carries the uuid itself,
        // with the number as its type and the flag set. For number 5 the result has type 5 and the
        // uuid as objectId.
        CompositeID id;
        id.type = number;
        id.objectId = uuid;
        id.flag = true;
        return id;
    }
    CompositeID makeCompositeIdByName(const WString& name) override {
        // With a name there is nothing to fall back on, so an unknown one raises an exception,
        // whereas makeCompositeId accepts an unknown uuid.
        const FormDescription* form = configuration_->findFormByName(name);
        if (!form)
            throw core::Exception(substitute(platformText("IDS_FORMS_FORM_NOT_FOUND", u"The configuration has no form %s"),
                                             {name}));
        // The caller passes no number here, so it is taken from the form.
        return formCompositeId(*form, formTypeNumber(*form));
    }

    // The stand-in forms keep no saving settings.
    void applySavingSettings(const std::vector<SavingSettingsRow>&) override {}

    // The functional options and their values as the infobase keeps them,
    // for kFuncOptionParamsInterface alone; a context that keeps none answers none.
    bool getFuncOptionParams(const Guid& iid, std::vector<std::pair<WString, Value>>& values) override {
        // A foreign interface id is refused before values is touched, so the caller's list stays
        // as it was when the answer is false.
        if (iid != kFuncOptionParamsInterface) return false;
        // Emptied before the context is asked. When the context has no option values, the caller
        // therefore gets true with an empty list and not the leftovers of an earlier call.
        values.clear();
        if (const auto options = core::query<IFunctionalOptionValues>(context_.get()))
            values = options->getFunctionalOptionValues();
        // True means that the interface id was the right one, not that any values were found.
        return true;
    }

    // The open forms of the ids leave the seance's storage.
    void processFormsClose(const std::vector<Guid>& forms) override { forgetOpenForms(context_.get(), forms); }

    // The list replaces the one given before; the current interface is
    // chosen apart, and joins the list when it is not in it.
    void setContextInterfaces(const std::vector<Guid>& interfaces) override {
        // The list and the current interface are guarded together, because setContextInterface
        // changes both in one step. This method leaves the current interface as it was chosen,
        // whatever the new list holds.
        std::lock_guard lock(mutex_);
        contextInterfaces_ = interfaces;
    }
    void setContextInterface(const Guid& iid) override {
        std::lock_guard lock(mutex_);
        currentContextInterface_ = iid;
        // The search keeps an interface from being listed twice. With the list A, B, choosing C
        // makes it A, B, C with C current; choosing A after that changes only the current
        // interface.
        if (std::find(contextInterfaces_.begin(), contextInterfaces_.end(), iid) == contextInterfaces_.end())
            contextInterfaces_.push_back(iid);
    }
    // Returned by value, so the copy is made while the lock is held; a reference would let the
    // caller read the list while another thread changes it.
    std::vector<Guid> contextInterfaces() override {
        std::lock_guard lock(mutex_);
        return contextInterfaces_;
    }
    Guid currentContextInterface() override {
        std::lock_guard lock(mutex_);
        return currentContextInterface_;
    }

    // The configuration's texts and the platform's; the connection's traffic
    // compression is the caller's to set, the logo is none.
    void getAboutInfo(AboutInfoRecord& record) override {
        record.text1 = configuration_->name;
        record.text2 = configuration_->synonym;
        record.text3 = configuration_->version;
        record.picture = core::QelPicture();
        record.text5 = platformText("IDS_PLATFORM_NAME", u"Zorv platform");
        // The four parts joined by dots, at present 8.3.19.1229. This is the platform's version;
        // the configuration's own one is in text3.
        record.text6 = core::Version::getCurrentVersion().toString();
        // Cleared so that a record used before does not carry an old value over; the caller fills
        // it in after this call.
        record.trafficCompression.clear();
        record.text8 = configuration_->copyright;
        record.text9 = configuration_->vendor;
    }

    // One digest for the configuration's types, whatever the flag.
    void computeMCDigest(Digest16& digest, bool) override { digest = configuration_->typesDigest; }

    // Spreads the types over two maps keyed by id and one list of ids. The maps serve lookups; the
    // list keeps the order of the configuration, which writeTypeSystem follows. All three are
    // cleared first, so a reused answer holds nothing from an earlier call.
    void getTypeSystem(TypesAnswer& answer, bool getMCDigest) override {
        answer.types.clear();
        answer.enumValues.clear();
        answer.order.clear();
        for (const ConfigurationType& type : configuration_->types) {
            // The presentation is in the language the target was built with, while the name and
            // kind do not depend on it. Two sessions with different languages thus get different
            // entries but the same digest.
            answer.types[type.id] = TypeEntry{type.fullName, type.presentation(language_), type.kindName()};
            answer.order.push_back(type.id);
            if (type.kind != ConfigurationTypeKind::Enumeration) continue;
            // The index operator creates the entry even when the enumeration has no values. A key
            // in enumValues therefore marks the type as an enumeration, and an empty list means
            // one without values.
            std::vector<WString>& names = answer.enumValues[type.id];
            for (const EnumerationValue& value : type.values) names.push_back(value.name);
        }
        answer.configurationName = configuration_->name;
        answer.configurationVersion = configuration_->version;
        computeMCDigest(answer.digest, getMCDigest);
    }

    void getTypeViews(Digest16& digest, TypeViewMap& views) override {
        // Types without a view get no entry, so a missing id means that there is no view text and
        // an empty text does not occur in the map.
        views.clear();
        for (const ConfigurationType& type : configuration_->types)
            if (!type.view.empty()) views[type.id] = type.view;
        digest = configuration_->typesDigest;
    }

    // The listed types that have a view; other ids are passed over.
    void getTypeViewsFor(Digest16& digest, const std::vector<Guid>& typeIds, TypeViewMap& views) override {
        // An id listed twice is looked up twice but ends as one entry with the same text. Unknown
        // ids and types without a view both leave no trace in the answer, so the caller can't tell
        // the two apart.
        views.clear();
        for (const Guid& id : typeIds)
            if (const ConfigurationType* type = configuration_->findType(id); type && !type->view.empty())
                views[id] = type->view;
        // The digest covers all types of the configuration, not just the ones asked for, so it is
        // the same for any list of ids.
        digest = configuration_->typesDigest;
    }

    // The report resources (ReportCallTargets.cpp).
    void writeAttachments(const PdfAttachmentsParameters&, WString&) override { raisePdfNotAvailable(); }
    // The PDF calls ignore their parameters and go straight to one helper; none of them assigns
    // its result.
    void writeAttachmentsDeletion(const PdfAttachmentsParameters&, WString&) override { raisePdfNotAvailable(); }
    void writeSignature(const PdfSignatureParameters&, PdfSignatureResult&) override { raisePdfNotAvailable(); }
    void getAttachments(const PdfDocumentParameters&, ComPtr<core::IUnknown>&) override { raisePdfNotAvailable(); }
    void verifySignatures(const PdfVerifyParameters&, DataObjectList&) override { raisePdfNotAvailable(); }
    void getSignatureDescriptions(const PdfDocumentParameters&, ComPtr<core::IUnknown>&) override {
        raisePdfNotAvailable();
    }
    void writeRepresentationObject(const PdfAttachmentsParameters&, WString&) override { raisePdfNotAvailable(); }
    void print(const PrintBatchParameters&, WString&) override { raisePrintBatchesNotAvailable(); }
    void writeFileForPrinting(const PrintBatchParameters&, DataObjectList&) override { raisePrintBatchesNotAvailable(); }
    void writeFile(const PrintBatchParameters&, DataObjectList&) override { raisePrintBatchesNotAvailable(); }
    void ConnectToExternalDataProcessor() override { raiseExternalDataProcessorsNotAvailable(); }
    void queryGeoScheme(ComPtr<core::IUnknown>& result, const GeoSchemeQuery& query, const WString& schemeName,
                        const std::vector<GeoSchemeQueryEntry>&, std::uint32_t) override {
        // The host prefix is needed: inside the class the plain name finds this member first and
        // hides the free function of the same name. The configuration is asked of the context anew
        // at each call, so the answer follows what the context reads now, not what the target was
        // built with.
        result = host::queryGeoScheme(configurationOf(context_.get()), query, schemeName);
    }
    void connectExternalDataSource(const WString& name) override {
        // The temporary shared pointer behind this reference lives until the whole call has
        // returned, so the configuration can't go away while the function is using it. The
        // function must not keep the reference beyond that.
        host::connectExternalDataSource(context_.get(), *configurationOf(context_.get()), name);
    }
    void disconnectExternalDataSource(const WString& name) override {
        host::disconnectExternalDataSource(context_.get(), *configurationOf(context_.get()), name);
    }

    // Spreadsheet documents (GreltOperations.cpp).
    void greltGetRowContents(const GreltRowContentsParams& p, GreltRowContents& r) override { grelt().getRowContents(p, r); }
    void greltGetVisualContents(const GreltVisualContentsParams& p, const WString&, GreltVisualContents& r) override {
        grelt().getVisualContents(p, r);
    }
    void greltOpenToLevel(const GreltOpenToLevelParams& p, ComPtr<core::IUnknown>& r) override { grelt().openToLevel(p, r); }
    void greltPrint(const GreltPrintParams& p, WString& r) override { grelt().print(p, r); }
    // Both print entries lead to the same operation, so a change to print shows in either of them.
    void greltPrintOther(const GreltPrintParams& p, WString& r) override { grelt().print(p, r); }
    // The flag and the object after the format are not used; only the document, the id, the file
    // name and the format decide what is written.
    void greltWrite(IGreltDocument* d, const Guid& id, const WString& fileName, std::int32_t format, bool,
                    core::IUnknown*, std::vector<ComPtr<core::IUnknown>>& r) override {
        grelt().write(d, id, fileName, format, r);
    }
    void greltFindText(const GreltFindTextParams& p, Value& r) override { grelt().findText(p, r); }
    void greltFindValue(const GreltFindValueParams& p, Value& r) override { grelt().findValue(p, r); }
    void greltColumnAutoWidth(const GreltDocumentParams& p, Value& r) override { grelt().columnAutoWidth(p, r); }
    void greltPasteFromClipboard(const GreltPasteParams& p, GreltPasteResult& r) override {
        grelt().pasteFromClipboard(p, r);
    }
    void greltCopyToClipboard(const GreltRangeParams& p, GreltClipboard& r) override { grelt().copyToClipboard(p, r); }
    // The last argument is the only difference between replacing once and replacing throughout:
    // false here, true in greltReplaceAll.
    void greltReplace(const GreltReplaceParams& p, GreltReplaceResult& r) override { grelt().replace(p, r, false); }
    void greltReplaceAll(const GreltReplaceParams& p, GreltReplaceResult& r) override { grelt().replace(p, r, true); }
    void greltUndoOrRedo(const GreltUndoParams& p, GreltEditResult& r, bool undo) override { grelt().undoOrRedo(p, r, undo); }
    // The area edits share one path, editArea, and differ only in the function they pass. Such a
    // function receives the sheet and the area, so a new edit of this kind needs just another
    // function of that shape.
    void greltMerge(const GreltRangeParams& p, GreltEditResult& r) override { grelt().editArea(p, r, mergeCells); }
    void greltClear(const GreltRangeParams& p, GreltEditResult& r) override { grelt().editArea(p, r, clearCells); }
    void greltInsertRows(const GreltRangeParams& p, GreltEditResult& r) override { grelt().editArea(p, r, insertRows); }
    void greltDeleteRows(const GreltRangeParams& p, GreltEditResult& r) override { grelt().editArea(p, r, deleteRows); }
    void greltInsertColumns(const GreltRangeParams& p, GreltEditResult& r) override {
        grelt().editArea(p, r, insertColumns);
    }
    void greltDeleteColumns(const GreltRangeParams& p, GreltEditResult& r) override {
        grelt().editArea(p, r, deleteColumns);
    }
    void greltInsert(const GreltRangeParams& p, GreltEditResult& r) override { grelt().editArea(p, r, insertCells); }
    void greltDelete(const GreltRangeParams& p, GreltEditResult& r) override { grelt().editArea(p, r, deleteCells); }
    void greltSplitCells(const GreltRangeParams& p, GreltEditResult& r) override { grelt().editArea(p, r, splitCells); }
    void greltGroupOrUngroup(bool group, const GreltRangeParams& p, GreltEditResult& r) override {
        // groupRows takes a third argument that editArea doesn't supply, so a lambda carries the
        // flag along. One function thus serves both directions: true groups the rows, false
        // ungroups them.
        grelt().editArea(p, r, [group](GreltSheet& s, const GreltArea& a) { groupRows(s, a, group); });
    }

    // Drawings, pictures, header and footer, the sheet as first built (GreltOperations.cpp).
    void greltCreateDrawing(const GreltDrawingParams& p, GreltEditResult& r) override { grelt().createDrawing(p, r); }
    void greltResizeMoveOrCopyDrawings(const GreltDrawingsMoveParams& p, GreltDrawingsResult& r, std::int32_t mode) override {
        grelt().resizeMoveOrCopyDrawings(p, r, mode);
    }
    void greltGroupOrUngroupDrawings(const GreltDrawingsGroupParams& p, GreltDrawingsResult& r, bool group) override {
        grelt().groupOrUngroupDrawings(p, r, group);
    }
    // The same pattern as editArea, for drawings: aligning, distributing and giving equal size
    // share arrangeDrawings and differ in the function passed.
    void greltAlignDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult& r) override { grelt().arrangeDrawings(p, r, alignDrawings); }
    void greltDistributeDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult& r) override {
        grelt().arrangeDrawings(p, r, distributeDrawings);
    }
    void greltSameSizeDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult& r) override {
        grelt().arrangeDrawings(p, r, sameSizeDrawings);
    }
    void greltGetDrawingRect(const GreltDocumentParams& p, GreltPlainRecord& r) override { grelt().getDrawingRect(p, r); }
    void greltSetDrawingRect(const GreltDocumentParams& p) override { grelt().setDrawingRect(p); }
    void greltGetDrawingObject(const GreltDocumentParams& p, Value& r) override { grelt().getDrawingObject(p, r); }
    void greltGetDrawingPicture(const GreltDocumentParams& p, Value& r) override { grelt().getDrawingPicture(p, r); }
    void greltGetPictureKey(const GreltPictureParams& p, GreltPlainRecord& r) override { grelt().getPictureKey(p, r); }
    void greltGetPictureByKey(const GreltDocumentParams& p, GreltPictureResult& r) override { grelt().getPictureByKey(p, r); }
    void greltGetHeaderAndFooterSize(const GreltDocumentParams& p, GreltPlainRecord& r) override {
        grelt().getHeaderAndFooterSize(p, r);
    }
    // The record is reset to its default values, so the caller sees an empty answer and not what
    // the record held before.
    void greltGetObjHeaderAndFooterSize(const GreltObjHeaderFooterParams&, GreltPlainRecord& r) override { r = {}; }
    void greltGetOriginalSheet(const GreltSheetParams& p, Value& r) override { grelt().getOriginalSheet(p, r); }
    void greltPrintObj(const GreltPrintObjParams& p, WString& r) override { grelt().printObj(p, r); }
    void greltPrintObjOther(const GreltPrintObjParams& p, WString& r) override { grelt().printObj(p, r); }
    void greltGetImageURLs(const GreltImageUrlsParams& p, std::vector<WString>& r) override { grelt().getImageURLs(p, r); }

private:
    // A fresh object is made for each spreadsheet call and is gone when the statement ends, so it
    // carries nothing from one call to the next. It gets a plain pointer to the context, which the
    // target's own reference keeps alive meanwhile.
    GreltOperations grelt() { return GreltOperations(context_.get()); }
    // The context's configuration; the target's own when the context reads none.
    std::shared_ptr<const ApplicationConfiguration> configurationOf(IInfoBaseContext* context) const {
        // Two things lead to the fallback: the context does not offer the source interface, or it
        // does but returns no configuration. Callers use the result without a null check; this
        // holds for targets from getCallTarget, which puts the empty configuration where there is
        // none.
        if (const auto source = core::query<IApplicationConfigurationSource>(context))
            if (auto read = source->getApplicationConfiguration()) return read;
        return configuration_;
    }

    ComPtr<IManagedApplication> application_;
    std::shared_ptr<const ApplicationConfiguration> configuration_;
    WString language_;
    ComPtr<IInfoBaseContext> context_;
    DataCompositionBackend reports_;
    // Guards the two fields below and nothing else. The pointers and the language above are set in
    // the constructor and not replaced later, so the methods read them without the lock.
    std::mutex mutex_;
    std::vector<Guid> contextInterfaces_;  // guarded by mutex_
    Guid currentContextInterface_;         // guarded by mutex_; null until chosen
};

// --- Serializers -------------------------------------------------------------

WString coreNamespace() { return documentNamespace(kCoreNamespacePath); }

// The line comes from the caller, so the exception points to the method that was given no writer
// and not to this helper. Callers run this before they write anything, so a missing writer leaves
// no half-written output.
void requireWriter(xml2::IXmlWriter* writer, int line) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, "writer != nullptr");
}

// Fixed words in every language. The localized words for true and false travel apart, in the
// boolean format that writeLocaleFormats writes.
WString booleanText(bool value) { return value ? WString(u"true") : WString(u"false"); }
WString numberText(std::int64_t value) { return core::toWString(value); }

// <name><bytes>32 hexadecimal digits</bytes><number>word</number></name>
void writeStamp(xml2::IXmlWriter* writer, std::u16string_view name, const WString& ns, const StampValue& stamp) {
    writer->writeStartElement(WString(name), ns);
    writeTextElement(writer, u"bytes", ns, core::to_hex(stamp.bytes));
    writeTextElement(writer, u"number", ns, numberText(stamp.word));
    writer->writeEndElement();
}

// <localeFormats> with the boolean, numeric and date formats, the week and the locale names.
void writeLocaleFormats(xml2::IXmlWriter* writer, const WString& ns, const LocaleFormats& formats) {
    // Writes one child element with its texts and closes it again, which keeps start and end
    // paired for each group. The lists are built inside the calls, so their temporary texts live
    // until the elements have been written.
    const auto group = [&](std::u16string_view name, NamedTexts elements) {
        writer->writeStartElement(WString(name), ns);
        writeTextElements(writer, ns, elements);
        writer->writeEndElement();
    };
    writer->writeStartElement(u"localeFormats", ns);
    group(u"boolFormat", {{u"falseText", formats.boolFormat.falseText}, {u"trueText", formats.boolFormat.trueText}});
    // With the German formats of the locale service this group holds a comma as decimal separator,
    // a point as group separator and 3 as group size.
    group(u"numericFormat", {{u"locale", formats.numericFormat.locale.name()},
                             {u"decimalSeparator", formats.numericFormat.decimalSeparator},
                             {u"groupSeparator", formats.numericFormat.groupSeparator},
                             {u"groupSize", numberText(formats.numericFormat.groupSize)}});
    group(u"dateFormat",
          {{u"datePattern", formats.dateFormat.datePattern}, {u"timePattern", formats.dateFormat.timePattern}});
    group(u"weekInfo", {{u"firstDayOfWeek", numberText(formats.weekInfo.firstDayOfWeek)},
                        {u"minimalDaysInFirstWeek", numberText(formats.weekInfo.minimalDaysInFirstWeek)}});
    writeTextElements(writer, ns,
                      {{u"localeCode", formats.localeCode},
                       {u"localeDisplayName", formats.localeDisplayName},
                       {u"formatLocaleDisplayName", formats.formatLocaleDisplayName},
                       {u"formatLocaleName", formats.formatLocaleName},
                       {u"formatLocaleName2", formats.formatLocaleName2},
                       {u"resourceLocaleName", formats.resourceLocaleName}});
    writer->writeEndElement();
}

// Sorting takes the map's own iteration order out of the result, so equal maps give the same
// document each time. Keys of a map are unique, so no id appears twice.
template <class Map>
std::vector<Guid> sortedKeys(const Map& map) {
    std::vector<Guid> keys;
    keys.reserve(map.size());
    for (const auto& [key, value] : map) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The id in the text of the <typeId> element the reader is on; the reader
// is left on its end.
Guid readTypeId(xml2::IXmlReader* reader) {
    Guid id;
    // The text is trimmed before it is parsed, so an id that stands on an indented line of its own
    // still reads.
    if (!core::from_string(std::u16string_view(readOwnText(reader).trimmed()), id))
        raiseNotReadable(reader, u"a type id is not a UUID");
    return id;
}

// Keeps no state: its methods work on the writer or reader they are given and ignore the factory
// and the serialization context. That is why one instance can serve all requests.
class RootSerializer final : public core::Counted<IRootSerializer> {
public:
    void writeAboutInfo(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                        const AboutInfoRecord& record) override {
        // No root element is written here. The elements go into whatever the writer has open, so
        // the caller has to start the document first.
        requireWriter(writer, __LINE__);
        const WString ns = coreNamespace();
        writeTextElements(writer, ns,
                          {{u"configurationName", record.text1},
                           {u"configurationSynonym", record.text2},
                           {u"configurationVersion", record.text3}});
        // The logo is not plain text and needs its own writer call, which is why the texts are
        // split into two lists. The split also fixes its place, after the configuration's texts
        // and before the platform's.
        writePictureElement(writer, u"logo", ns, record.picture);
        writeTextElements(writer, ns,
                          {{u"platformName", record.text5},
                           {u"platformVersion", record.text6},
                           {u"trafficCompression", record.trafficCompression},
                           {u"copyright", record.text8},
                           {u"vendor", record.text9}});
    }

    // <configuration name version/>, <digest>, then one <type> per type in
    // the answer's order, an enumeration's with a <value> per value.
    void writeTypeSystem(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                         const TypesAnswer& answer) override {
        requireWriter(writer, __LINE__);
        const WString ns = coreNamespace();
        // This element has attributes only and is closed at once; the digest and the types follow
        // it as siblings, not as its children.
        writer->writeStartElement(u"configuration", ns);
        writer->writeAttribute(u"name", answer.configurationName);
        writer->writeAttribute(u"version", answer.configurationVersion);
        writer->writeEndElement();
        writeTextElement(writer, u"digest", ns, core::to_hex(answer.digest));
        // Goes by the order list and not by the map, so the document shows the types in the order
        // of the configuration. An id in the list without an entry in the map is passed over, with
        // no empty element in its place.
        for (const Guid& id : answer.order) {
            const auto type = answer.types.find(id);
            if (type == answer.types.end()) continue;
            writer->writeStartElement(u"type", ns);
            writeAttributes(writer, {{u"id", core::to_string(id)},
                                     {u"name", type->second.name},
                                     {u"kind", type->second.kind},
                                     {u"presentation", type->second.presentation}});
            // Types that are no enumerations have no key in enumValues and get no children. An
            // enumeration without values looks the same in the document; only the kind attribute
            // tells them apart.
            if (const auto values = answer.enumValues.find(id); values != answer.enumValues.end())
                for (const WString& value : values->second) writeTextElement(writer, u"value", ns, value);
            writer->writeEndElement();
        }
    }

    // <type id name presentation kind> with an <attribute> per attribute.
    void writeTypeSet(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                      const TypeSetRecord& record, const TypeDescription& description) override {
        requireWriter(writer, __LINE__);
        const WString ns = coreNamespace();
        writer->writeStartElement(u"type", ns);
        // Two sources meet here: the id, name and presentation come from the record, the kind and
        // the attributes from the description. The caller must pass both for the same type.
        writeAttributes(writer, {{u"id", core::to_string(record.id)},
                                 {u"name", record.text1},
                                 {u"presentation", record.text2},
                                 {u"kind", description.kind}});
        for (const WString& attribute : description.attributes) writeTextElement(writer, u"attribute", ns, attribute);
        writer->writeEndElement();
    }

    // The root's children <typeId>UUID</typeId>, in any namespace; any other
    // element or text beside them, or a malformed id, raises
    // kebo::KeboException. The reader bounds the body's size.
    void readTypeIds(IDataObjectFactory*, xml2::IXmlReader* reader, kebo::IKeboSerializationContext*,
                     std::vector<Guid>& typeIds) override {
        if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
        // Ids are added as they are read. If a later part of the body can't be read, the ones
        // before it are already in the list, so the list is complete only after a normal return.
        typeIds.clear();
        // False until the root's start tag has been read. For a root with two ids the loop first
        // sets this to true, then adds one id on each of two passes, and returns when it meets the
        // root's end tag.
        bool inRoot = false;
        while (reader->read()) {
            const xml2::XmlNodeType type = reader->nodeType();
            if (type == xml2::XmlNodeType::Comment || type == xml2::XmlNodeType::Whitespace ||
                type == xml2::XmlNodeType::SignificantWhitespace)
                continue;
            if (!inRoot) {
                if (type != xml2::XmlNodeType::Element)
                    raiseNotReadable(reader, u"the type ids must be in a root element");
                inRoot = true;
                // An empty root has no separate end tag to wait for. Without this return the loop
                // would read on to the end of the body and report a root element that does not
                // end.
                if (reader->isEmptyElement()) return;
                continue;
            }
            // Depth 0 marks the end tag as the root's own. The end tags of the ids don't come up
            // here, because readTypeId has already moved the reader onto them.
            if (type == xml2::XmlNodeType::EndElement && reader->depth() == 0) return;
            // Only the local name is compared, which is what lets the ids stand in any namespace.
            // Text directly inside the root fails the first half of the test.
            if (type != xml2::XmlNodeType::Element || reader->localName() != u"typeId")
                raiseNotReadable(reader, u"only <typeId> elements may stand in the root element");
            typeIds.push_back(readTypeId(reader));
        }
        // Reached only when the input runs out. The flag tells the two cases apart: a body without
        // a root element, or one that stops before the root is closed.
        raiseNotReadable(reader, inRoot ? u"the root element does not end" : u"the body holds no root element");
    }

    // A document of its own: <TypeViews> with a <view id="...">text</view>
    // per type, ordered by id.
    void writeTypeViews(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                        const TypeViewMap& views) override {
        requireWriter(writer, __LINE__);
        const WString ns = coreNamespace();
        // Opens the root itself, so the caller must not wrap this output in beginDocument and
        // endDocument as it does for the other records.
        writer->writeStartElement(u"TypeViews", ns);
        for (const Guid& id : sortedKeys(views)) {
            writer->writeStartElement(u"view", ns);
            writer->writeAttribute(u"id", core::to_string(id));
            // The lookup can't fail, since the ids were just taken from this same map.
            writer->writeText(views.at(id));
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }

    void writeEnumPresentations(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                                const std::vector<WString>& presentations) override {
        requireWriter(writer, __LINE__);
        const WString ns = coreNamespace();
        // One element for each entry, in the order of the list. Neither an index nor a name goes
        // with it, so the reader can match presentations to their values only by position.
        for (const WString& presentation : presentations) writeTextElement(writer, u"presentation", ns, presentation);
    }

    // Desktops and user messages (DesktopServices.cpp).
    void writeDesktopInfo(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                          const DesktopInfoRecord& record) override {
        writeDesktopInfoElements(writer, record);
    }
    void readDesktopInfo(IDataObjectFactory*, xml2::IXmlReader* reader, kebo::IKeboSerializationContext*,
                         DesktopInfoRecord& record) override {
        readDesktopInfoElements(reader, record);
    }
    void writeUserMessages(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                           IMessageList* messages) override {
        writeUserMessageElements(writer, messages);
    }

    // An element per field of the record, named after it and in its order:
    // <locale> holds the seance's locale code and first day, the language
    // selector stands as the <language> it chooses, the stamps as <bytes>
    // and <number>; <localeFormats> follows for a web client.
    void writeApplicationInfoRecord(IDataObjectFactory*, xml2::IXmlWriter* writer, kebo::IKeboSerializationContext*,
                                    const ApplicationInfoRecord& record, const LocaleFormats* formats) override {
        requireWriter(writer, __LINE__);
        const WString ns = coreNamespace();
        // The three short helpers bind the writer and the namespace. Numbers and flags are turned
        // into text and go through the first one, so each plain field ends as one text element.
        const auto text = [&](std::u16string_view name, const WString& value) {
            writeTextElement(writer, name, ns, value);
        };
        const auto number = [&](std::u16string_view name, std::int64_t value) { text(name, numberText(value)); };
        const auto flag = [&](std::u16string_view name, bool value) { text(name, booleanText(value)); };
        text(u"infoBaseId", core::to_string(record.infoBaseId));
        text(u"infoBaseName", record.infoBaseName);
        text(u"userId", core::to_string(record.userId));
        // Until this element is closed the helpers write into it and not into the root. The first
        // day of the week therefore belongs to the locale here, while localeFormats carries its
        // own week further down.
        writer->writeStartElement(u"locale", ns);
        text(u"localeCode", record.localeInfo.localeCode);
        number(u"firstDayOfWeek", record.localeInfo.firstDayOfWeek);
        writer->writeEndElement();
        // A record without a selector still gets the element, with an empty text. With this
        // platform's selector and no setting made, the text is en.
        text(u"language", record.languageSelector ? record.languageSelector->getLanguage() : WString());
        writeStamp(writer, u"infoBaseVersionStamp", ns, record.infoBaseVersionStamp);
        writeStamp(writer, u"metadataValue", ns, record.metadataValue);
        text(u"mcDigest", record.mcDigest);
        number(u"contextCode2", record.contextCode2);
        text(u"seanceId", core::to_string(record.seanceId));
        number(u"seanceNumber", record.seanceNumber);
        flag(u"appFlagA", record.appFlagA);
        flag(u"serviceFlagC1", record.serviceFlagC1);
        flag(u"appFlagB", record.appFlagB);
        number(u"configurationMode", record.configurationMode);
        number(u"contextCode1", record.contextCode1);
        flag(u"noNamedEntries", record.noNamedEntries);
        flag(u"unsetFlag1", record.unsetFlag1);
        flag(u"unsetFlag2", record.unsetFlag2);
        text(u"applicationTitle", record.applicationTitle);
        flag(u"hasConfigurationPart", record.hasConfigurationPart);
        number(u"configurationVersionCode", record.configurationVersionCode);
        number(u"compatibilityVersion", record.compatibilityVersion);
        number(u"configurationValueA", record.configurationValueA);
        number(u"allowedClientKinds", record.allowedClientKinds);
        number(u"configurationValueB", record.configurationValueB);
        flag(u"serviceFlagC2", record.serviceFlagC2);
        flag(u"contextFlag", record.contextFlag);
        number(u"displayValue1", record.displayValue1);
        number(u"displayValue2", record.displayValue2);
        text(u"platformVersion", record.platformVersion);
        // The order of this table is the order in the document: kinds 1, 0, 2 and 3, and within
        // each kind Chrome, Firefox, Internet Explorer and Safari. Pointers avoid copying sixteen
        // texts; they refer to the record, which outlives the table.
        const std::pair<std::u16string_view, const WString*> browserTexts[] = {
            {u"chromeTextOfKind1", &record.chromeTextOfKind1}, {u"firefoxTextOfKind1", &record.firefoxTextOfKind1},
            {u"msieTextOfKind1", &record.msieTextOfKind1},     {u"safariTextOfKind1", &record.safariTextOfKind1},
            {u"chromeTextOfKind0", &record.chromeTextOfKind0}, {u"firefoxTextOfKind0", &record.firefoxTextOfKind0},
            {u"msieTextOfKind0", &record.msieTextOfKind0},     {u"safariTextOfKind0", &record.safariTextOfKind0},
            {u"chromeTextOfKind2", &record.chromeTextOfKind2}, {u"firefoxTextOfKind2", &record.firefoxTextOfKind2},
            {u"msieTextOfKind2", &record.msieTextOfKind2},     {u"safariTextOfKind2", &record.safariTextOfKind2},
            {u"chromeTextOfKind3", &record.chromeTextOfKind3}, {u"firefoxTextOfKind3", &record.firefoxTextOfKind3},
            {u"msieTextOfKind3", &record.msieTextOfKind3},     {u"safariTextOfKind3", &record.safariTextOfKind3},
        };
        for (const auto& [name, value] : browserTexts) text(name, *value);
        number(u"beginningOfCentury", record.beginningOfCentury);
        text(u"authMessage", record.authMessage);
        flag(u"fileMode", record.fileMode);
        text(u"credAns", record.credAns);
        // Stands last and is left out altogether when no formats are passed, so its absence, not
        // an empty element, tells the reader that there are none.
        if (formats) writeLocaleFormats(writer, ns, *formats);
    }
};

// Collects the serializers of the different kinds of records. They are made together with this
// object and handed out again at each request; only the command-interface serializer is asked of
// its create function every time.
class CallSerializers final : public core::Counted<ICallSerializers> {
public:
    CallSerializers()
        : root_(core::makeObject<RootSerializer, IRootSerializer>()),
          forms_(createFormsSerializer()),
          modules_(createModulesSerializer()),
          files_(createFilesSerializer()),
          objectLists_(createObjectListSerializer()),
          dataComposition_(createDataCompositionSerializer()) {}

    void beginDocument(xml2::IXmlWriter* writer, const DocumentType& type) override {
        requireWriter(writer, __LINE__);
        // Leaves the root element open on purpose: the serializers write their elements into it,
        // and endDocument closes it. The namespace follows from the document type's path.
        writer->writeStartElement(type.name, documentNamespace(type.namespacePath));
    }
    void endDocument(xml2::IXmlWriter* writer) override {
        requireWriter(writer, __LINE__);
        // Closes just the innermost open element. That is the root only if everything opened since
        // beginDocument has been closed, so a serializer that forgets an end tag would shift the
        // whole nesting.
        writer->writeEndElement();
    }
    void declareNamespace(xml2::IXmlWriter* writer, const WString& prefix, std::u16string_view namespacePath) override {
        requireWriter(writer, __LINE__);
        // A namespace declaration belongs to a start tag, so this has to come right after
        // beginDocument, before any child element or text is written.
        writer->writeNamespace(prefix, documentNamespace(namespacePath));
    }
    ComPtr<IRootSerializer> getRootSerializer() override { return root_; }
    // Values are written by the data-object factory itself: the serializers
    // stand for the value serializer it is handed.
    ComPtr<core::IUnknown> getCommonSerializer(kebo::IKeboTypeFactory*) override {
        // The answer holds its own reference to this object, so the serializers live at least as
        // long as whoever keeps the value serializer.
        return ComPtr<core::IUnknown>(static_cast<ICallSerializers*>(this));
    }
    ComPtr<IFormsSerializer> getFormsSerializer() override { return forms_; }
    ComPtr<core::IUnknown> getModulesSerializer() override { return modules_; }
    ComPtr<core::IUnknown> getCommandInterfaceSerializer() override { return createCmiSerializer(); }
    ComPtr<core::IUnknown> getFilesSerializer() override { return files_; }
    ComPtr<core::IUnknown> getObjectListSerializer() override { return objectLists_; }
    ComPtr<core::IUnknown> getDataCompositionSerializer() override { return dataComposition_; }
    ComPtr<core::IUnknown> getDynamicListSerializer() override { return ComPtr<core::IUnknown>(dynamicLists_.get()); }
    // The report resources' serializers stay the call serializers' own: a
    // handler borrows them while it holds the call serializers.
    ComPtr<core::IUnknown> getPrintBatchSerializer() override { return printBatch_; }
    ComPtr<core::IUnknown> getQueryWizardSerializer() override { return queryWizard_; }
    ComPtr<core::IUnknown> getPdfSerializer() override { return pdf_; }
    ComPtr<core::IUnknown> getGeoSchemeSerializer() override { return geoScheme_; }
    ComPtr<core::IUnknown> getChartSerializer() override { return chart_; }
    ComPtr<core::IUnknown> getGreltSerializer() override { return grelt_; }

private:
    ComPtr<IRootSerializer> root_;
    ComPtr<IFormsSerializer> forms_;
    ComPtr<IModulesSerializer> modules_;
    ComPtr<IFilesSerializer> files_;
    ComPtr<IObjectListSerializer> objectLists_;
    ComPtr<IDataCompositionSerializer> dataComposition_;
    // From here on the members are made by their own initializers, the ones above by the
    // constructor's list. Either way they exist before the first getter can be called, so the
    // getters need no check and no lock.
    ComPtr<IDynamicListSerializer> dynamicLists_ = createDynamicListSerializer();
    ComPtr<IPrintBatchSerializer> printBatch_ = createPrintBatchSerializer();
    ComPtr<IQueryWizardSerializer> queryWizard_ = createQueryWizardSerializer();
    ComPtr<IPdfSerializer> pdf_ = createPdfSerializer();
    ComPtr<IGeoSchemeSerializer> geoScheme_ = createGeoSchemeSerializer();
    ComPtr<IChartSerializer> chart_ = createChartSerializer();
    ComPtr<IGreltSerializer> grelt_ = createGreltSerializer();
};

class CallTargetService final : public core::Counted<ICallTargetService> {
public:
    // One set for the life of the service, shared by the requests of different sessions. Anything
    // a serializer remembered between calls would be seen by all of them.
    CallTargetService() : serializers_(core::makeObject<CallSerializers, ICallSerializers>()) {}

    // A call target over the context's configuration and language; without
    // a context (or one that reads no configuration), over an empty one.
    ComPtr<core::IUnknown> getCallTarget(IInfoBaseContext* context) override {
        // Stays null in three cases: no context, a context without the source interface, and a
        // source that returns none. The three meet in the single check after the block.
        std::shared_ptr<const ApplicationConfiguration> configuration;
        // English stands unless the context writes another language over it. A context without a
        // configuration still sets its language, so the two defaults apply independently.
        WString language = u"en";
        if (context) {
            if (const auto source = core::query<IApplicationConfigurationSource>(context))
                configuration = source->getApplicationConfiguration();
            context->getLanguageSetting(language);
        }
        // From here on the pointer is not null, which the target relies on when it reads its
        // configuration without checking.
        if (!configuration) configuration = ApplicationConfiguration::empty();
        // The configuration and the language are moved, as they are not needed here any more. The
        // context is wrapped in a new counted reference, so the target keeps it alive after the
        // caller has let go of it.
        return core::makeObject<CallTarget, ICallTarget>(std::move(configuration), std::move(language),
                                                         ComPtr<IInfoBaseContext>(context));
    }

    // The serializers of a request's context; none without a context.
    ComPtr<core::IUnknown> getCallSerializers(IInfoBaseContext* context) override {
        // The context decides only whether there is an answer: any context gets the same shared
        // object, and nothing of it goes into the serializers.
        if (!context) return nullptr;
        return serializers_;
    }

private:
    ComPtr<ICallSerializers> serializers_;
};

}  // namespace

// The span points to a constant array that lasts as long as the program, so callers may keep it.
std::span<const std::u16string_view> platformLanguages() { return kPlatformLanguages; }

// Each call makes a new service with a complete set of serializers of its own; sharing happens
// only among the users of one service.
ComPtr<ICallTargetService> createCallTargetService() { return core::makeObject<CallTargetService, ICallTargetService>(); }

}  // namespace host
