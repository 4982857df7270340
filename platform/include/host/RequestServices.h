// Host services that the request road calls around each request.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "host/InfoBase.h"
#include "host/ManagedForms.h"

namespace host {

struct IProcessContextService;

// The request object as the host hands it over (it also answers IHttpRequest).
struct IHostRequest : core::IUnknown {
    static constexpr Guid iid = core::guid("4B8E1D6A-2F93-4C07-A5E8-91C3D0F7B264");
    virtual void setProcessContext(IProcessContextService* service) = 0;
    // The call that served the request is over.
    virtual void callFinished() = 0;
};

// One message for the user, waiting to be sent with an answer.
struct IUserMessage : core::IUnknown {
    static constexpr Guid iid = core::guid("7D3A0F52-6B1E-4C89-9A24-E5F81C6B3D07");
    virtual void prepare() = 0;
    virtual WString text() = 0;
};

// The messages a seance keeps for its client (a storable value).
struct IMessageList : core::IUnknown {
    static constexpr Guid iid = core::guid("CC87F2CA-3055-4928-870D-3BC406486EC2");
    static constexpr Guid clsid = core::guid("CC06FF0C-E03F-4FF8-BD16-199B92D462E1");
    virtual void append(IUserMessage* message) = 0;
    virtual std::uint32_t count() = 0;
    virtual ComPtr<IUserMessage> at(std::uint32_t index) = 0;
};

// The messages raised on the current thread while a call runs.
struct IUserMessageService : core::IUnknown {
    static constexpr Guid iid = core::guid("5A22FC4F-E904-43B5-8679-956F0BB277BC");
    virtual bool getPending() = 0;  // messages are waiting
    virtual ComPtr<IUserMessage> nextMessage() = 0;  // null when none is left
    virtual void addMessage(const WString& text) = 0;
    virtual void setPendingCount(std::uint32_t count) = 0;
    virtual std::uint32_t pendingCount() = 0;
    virtual void resetMessages() = 0;
};

// A 20-byte digest (SHA-1) of texts.
struct IDigest : core::IUnknown {
    static constexpr Guid iid = core::guid("17B8FB87-8914-4819-A18C-52E8BA6BB931");
    static constexpr Guid clsid = core::guid("AAA5C2C2-06A0-41AA-95DB-92C43C66B267");
    virtual void addText(const WString& text) = 0;  // its UTF-8 bytes
    virtual std::array<std::uint8_t, 20> getDigest() = 0;
    // The SHA-256 digest of the same texts; false when the platform has none.
    virtual bool getSha256Digest(std::array<std::uint8_t, 32>& digest) {
        (void)digest;
        return false;
    }
};

// Writes connect-string parameters, owning quoting and separators: every
// value is quoted, so no value can add parameters of its own.
struct IConnectStringBuilder : core::IUnknown {
    static constexpr Guid iid = core::guid("B0FF7CC9-64B1-418F-A6B9-39A1098499A1");
    virtual void setParameter(const WString& name, const WString& value, WString& target) = 0;
    // Display texts for the log: a phase of the secured-password exchange and a user record.
    virtual WString phaseText(std::uint32_t phase) { return WString::fromUtf8(std::to_string(phase)); }
    virtual WString userRecordText(const ContextInfoRecord& record) { return record.text1; }
};

// Bound to the infobase context for the duration of a request.
struct IRequestGuard : core::IUnknown {
    static constexpr Guid iid = core::guid("E2840B78-1E87-4E2D-983E-58D905FEA184");
    static constexpr Guid clsid = core::guid("6A919B5C-C0F6-434B-B6BC-800D65E01C94");
    virtual void bind(IInfoBaseContext* context) = 0;
    virtual void unbind() = 0;
};

// Told when requests start, finish and are cancelled.
struct IRequestNotificationService : core::IUnknown {
    static constexpr Guid iid = core::guid("9518DB63-F0ED-4D36-8DB2-A172BEF1AF5F");
    virtual void requestStarted() = 0;
    virtual void requestFinished() = 0;
    virtual void requestCancelled() = 0;
};

// The per-call object installed in the process context while a call runs.
struct ICallScope : core::IUnknown {
    static constexpr Guid iid = core::guid("754DE946-B8B3-4D6C-A174-B5BD5343FCC0");
    static constexpr Guid clsid = core::guid("29EE6978-0DB0-4A7C-9FB0-01A8C705145E");
};

// An event of the technological log.
struct ITechLogEvent : core::IUnknown {
    static constexpr Guid iid = core::guid("2C6F8A13-5E07-4B94-8D31-A7E4C9B0F526");
    virtual void addProperty(const WString& name, const WString& value) = 0;
};

}  // namespace host

namespace host {

// Told when the library has opened an infobase connection, and when a local
// infobase clears its thread state.
struct IConnectionStateService : core::IUnknown {
    static constexpr Guid iid = core::guid("ED56E973-66F1-4698-BD2D-22BB769F46D2");
    virtual void connectionOpened() = 0;
    virtual void clearThreadState(core::IUnknown* state) = 0;
};

// Texts of the configuration manager's failures.
struct IConfigurationMessages : core::IUnknown {
    static constexpr Guid iid = core::guid("2285748F-A96D-4C28-B66D-A350E3A671A5");
    static constexpr Guid clsid = core::guid("A65F4EF6-5733-485B-A107-FF928EB30F7E");
    virtual WString getMessageText(std::int32_t code, const WString& argument) = 0;
};

// The state of the predefined-values cache that a seance keeps.
struct PredefinedCacheState {
    bool changed = false;
};
struct IPredefinedCache : core::IUnknown {
    static constexpr Guid iid = core::guid("053F1C2D-BD6E-4E72-8BD4-EA2272BEA352");
    virtual PredefinedCacheState& getState() = 0;
};

// The application runtime's call target of a request.
struct MethodRef;  // host/Modules.h
// The settings editor's records (host/DataComposition.h).
struct DcsQuery;
struct DcsField;
struct DcsParameter;
struct DcsUserField;
struct DcsDetailsProcessingResult;
[[noreturn]] inline void raiseDataCompositionMissing(const char* operation) {
    throw core::IllegalStateException("platform", __LINE__, __FILE__, operation);
}
// The records of the report resources (host/ReportDocuments.h).
struct PdfAttachmentsParameters;
struct PdfSignatureParameters;
struct PdfSignatureResult;
struct PdfDocumentParameters;
struct PdfVerifyParameters;
struct PrintBatchParameters;
struct GeoSchemeQuery;
struct GeoSchemeQueryEntry;
[[noreturn]] inline void raiseReportOperationMissing(const char* operation) {
    throw core::IllegalStateException("platform", __LINE__, __FILE__, operation);
}
// The records of the spreadsheet-document resource (host/Grelt.h).
struct GreltDocumentParams;
struct GreltPictureParams;
struct GreltRangeParams;
struct GreltUndoParams;
struct GreltFindTextParams;
struct GreltFindValueParams;
struct GreltReplaceParams;
struct GreltPasteParams;
struct GreltDrawingParams;
struct GreltDrawingsMoveParams;
struct GreltDrawingsGroupParams;
struct GreltDrawingsArrangeParams;
struct GreltRowContentsParams;
struct GreltSheetParams;
struct GreltObjHeaderFooterParams;
struct GreltPrintParams;
struct GreltPrintObjParams;
struct GreltVisualContentsParams;
struct GreltOpenToLevelParams;
struct GreltImageUrlsParams;
struct GreltEditResult;
struct GreltDrawingsResult;
struct GreltPasteResult;
struct GreltReplaceResult;
struct GreltClipboard;
struct GreltPictureResult;
struct GreltPlainRecord;
struct GreltRowContents;
struct GreltVisualContents;
struct IGreltDocument;
[[noreturn]] inline void raiseSpreadsheetOperationMissing(const char* operation) {
    throw core::IllegalStateException("platform", __LINE__, __FILE__, operation);
}
struct ICallTarget : core::IUnknown {
    static constexpr Guid iid = core::guid("5F0C3A8E-1D27-4B96-8E45-A7B3C9D2E160");
    virtual ComPtr<core::IUnknown> getManagedApplication() = 0;
    // The source text of the referenced module; core::Exception when the
    // module is unknown. A target without modules raises IllegalStateException.
    virtual void getModuleText(WString& text, IInfoBaseContext* context, const MethodRef& ref, std::uint32_t flags) {
        (void)text, (void)context, (void)ref, (void)flags;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the call target has modules");
    }
    // The interfaces of the context the client's next form or module call sees.
    virtual void setContextInterfaces(const std::vector<Guid>& interfaces) { (void)interfaces; }
    virtual void setContextInterface(const Guid& iid) { (void)iid; }

    // Forms. A target without forms raises IllegalStateException.
    // The text the client is shown for a module reference.
    virtual WString describeModuleRef(IInfoBaseContext* context, const MethodRef& ref, std::uint32_t flags) {
        (void)context, (void)ref, (void)flags;
        raiseFormsOperationMissing("describeModuleRef");
    }
    // The identifier of a form by its object's UUID and a number, or by its name.
    virtual CompositeID makeCompositeId(const Guid& uuid, std::int32_t number) {
        (void)uuid, (void)number;
        raiseFormsOperationMissing("makeCompositeId");
    }
    virtual CompositeID makeCompositeIdByName(const WString& name) {
        (void)name;
        raiseFormsOperationMissing("makeCompositeIdByName");
    }
    virtual void applySavingSettings(const std::vector<SavingSettingsRow>& rows) {
        (void)rows;
        raiseFormsOperationMissing("applySavingSettings");
    }
    // The values of the functional options for the interface id, in their
    // order; false when the target has none for it.
    virtual bool getFuncOptionParams(const Guid& iid, std::vector<std::pair<WString, Value>>& values) {
        (void)iid, (void)values;
        return false;
    }
    // The client closed these forms (16-byte form ids).
    virtual void processFormsClose(const std::vector<Guid>& forms) {
        (void)forms;
        raiseFormsOperationMissing("processFormsClose");
    }

    // The data-composition system's settings editor (host/DataComposition.h).
    // A target without it raises IllegalStateException.
    virtual void getChildFields(const DcsQuery& record, std::vector<DcsField>& fields) {
        (void)record, (void)fields;
        raiseDataCompositionMissing("getChildFields");
    }
    // False when the report has no such field.
    virtual bool getFieldInfo(const DcsQuery& record, DcsField& field) {
        (void)record, (void)field;
        raiseDataCompositionMissing("getFieldInfo");
    }
    virtual void getParameters(const DcsQuery& record, std::vector<DcsParameter>& parameters) {
        (void)record, (void)parameters;
        raiseDataCompositionMissing("getParameters");
    }
    virtual void getSetupObjects(const DcsQuery& record, std::vector<std::pair<WString, WString>>& objects) {
        (void)record, (void)objects;
        raiseDataCompositionMissing("getSetupObjects");
    }
    virtual void getSetupObjectSettings(ComPtr<core::IUnknown>& settings, const DcsQuery& record) {
        (void)settings, (void)record;
        raiseDataCompositionMissing("getSetupObjectSettings");
    }
    virtual void getAvailableCompareKinds(const DcsQuery& record, std::vector<WString>& kinds) {
        (void)record, (void)kinds;
        raiseDataCompositionMissing("getAvailableCompareKinds");
    }
    virtual void getUserFieldInfosByExpressions(const DcsQuery& record, std::vector<DcsUserField>& fields) {
        (void)record, (void)fields;
        raiseDataCompositionMissing("getUserFieldInfosByExpressions");
    }
    virtual void getUserFieldInfosByPresentationExpressions(const DcsQuery& record,
                                                            std::vector<DcsUserField>& fields) {
        (void)record, (void)fields;
        raiseDataCompositionMissing("getUserFieldInfosByPresentationExpressions");
    }
    virtual void getDefaultSettings(ComPtr<core::IUnknown>& settings, const DcsQuery& record) {
        (void)settings, (void)record;
        raiseDataCompositionMissing("getDefaultSettings");
    }
    virtual void reportLanguage(WString& language, const DcsQuery& record) {
        (void)language, (void)record;
        raiseDataCompositionMissing("reportLanguage");
    }
    virtual void getAppearanceTemplates(const DcsQuery& record, std::vector<WString>& templates) {
        (void)record, (void)templates;
        raiseDataCompositionMissing("getAppearanceTemplates");
    }
    virtual void getAppearanceRestriction(const DcsQuery& record, std::vector<WString>& restriction) {
        (void)record, (void)restriction;
        raiseDataCompositionMissing("getAppearanceRestriction");
    }
    virtual void getInitialInfo(const DcsQuery& record, std::vector<DcsField>& fields,
                                std::vector<DcsParameter>& parameters, bool& hasSettings,
                                std::vector<std::pair<WString, WString>>& setupObjects) {
        (void)record, (void)fields, (void)parameters, (void)hasSettings, (void)setupObjects;
        raiseDataCompositionMissing("getInitialInfo");
    }
    virtual void getFieldInfos(const DcsQuery& record, std::vector<DcsField>& fields) {
        (void)record, (void)fields;
        raiseDataCompositionMissing("getFieldInfos");
    }
    virtual void startDetailsProcessingExecute(IInfoBaseContext* context, const DcsQuery& record,
                                               DcsDetailsProcessingResult& result) {
        (void)context, (void)record, (void)result;
        raiseDataCompositionMissing("startDetailsProcessingExecute");
    }
    // PDF documents, print batches, the query wizard's external data
    // processor, geographical schemes and external data sources. A target
    // without them raises IllegalStateException.
    virtual void writeAttachments(const PdfAttachmentsParameters& parameters, WString& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("writeAttachments");
    }
    virtual void writeAttachmentsDeletion(const PdfAttachmentsParameters& parameters, WString& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("writeAttachmentsDeletion");
    }
    virtual void writeSignature(const PdfSignatureParameters& parameters, PdfSignatureResult& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("writeSignature");
    }
    virtual void getAttachments(const PdfDocumentParameters& parameters, ComPtr<core::IUnknown>& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("getAttachments");
    }
    virtual void verifySignatures(const PdfVerifyParameters& parameters, std::vector<ComPtr<core::IUnknown>>& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("verifySignatures");
    }
    virtual void getSignatureDescriptions(const PdfDocumentParameters& parameters, ComPtr<core::IUnknown>& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("getSignatureDescriptions");
    }
    virtual void writeRepresentationObject(const PdfAttachmentsParameters& parameters, WString& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("writeRepresentationObject");
    }
    virtual void print(const PrintBatchParameters& parameters, WString& result) {
        (void)parameters, (void)result;
        raiseReportOperationMissing("print");
    }
    virtual void writeFileForPrinting(const PrintBatchParameters& parameters,
                                      std::vector<ComPtr<core::IUnknown>>& files) {
        (void)parameters, (void)files;
        raiseReportOperationMissing("writeFileForPrinting");
    }
    virtual void writeFile(const PrintBatchParameters& parameters, std::vector<ComPtr<core::IUnknown>>& files) {
        (void)parameters, (void)files;
        raiseReportOperationMissing("writeFile");
    }
    virtual void ConnectToExternalDataProcessor() { raiseReportOperationMissing("ConnectToExternalDataProcessor"); }
    // The result of the query of the named scheme (null: none).
    virtual void queryGeoScheme(ComPtr<core::IUnknown>& result, const GeoSchemeQuery& query, const WString& schemeName,
                                const std::vector<GeoSchemeQueryEntry>& points, std::uint32_t options) {
        (void)result, (void)query, (void)schemeName, (void)points, (void)options;
        raiseReportOperationMissing("queryGeoScheme");
    }
    // The seance's connection to the named source; an unknown name raises core::EDBException.
    virtual void connectExternalDataSource(const WString& name) {
        (void)name;
        raiseReportOperationMissing("connectExternalDataSource");
    }
    virtual void disconnectExternalDataSource(const WString& name) {
        (void)name;
        raiseReportOperationMissing("disconnectExternalDataSource");
    }
    // Spreadsheet documents (host/Grelt.h). A target without them raises
    // IllegalStateException.
    virtual void greltGetRowContents(const GreltRowContentsParams& p, GreltRowContents& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetRowContents");
    }
    virtual void greltGetOriginalSheet(const GreltSheetParams& p, Value& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetOriginalSheet");
    }
    virtual void greltGetVisualContents(const GreltVisualContentsParams& p, const WString& locale, GreltVisualContents& r) {
        (void)p, (void)locale, (void)r;
        raiseSpreadsheetOperationMissing("greltGetVisualContents");
    }
    virtual void greltGetHeaderAndFooterSize(const GreltDocumentParams& p, GreltPlainRecord& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetHeaderAndFooterSize");
    }
    virtual void greltGetObjHeaderAndFooterSize(const GreltObjHeaderFooterParams& p, GreltPlainRecord& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetObjHeaderAndFooterSize");
    }
    virtual void greltGetPictureKey(const GreltPictureParams& p, GreltPlainRecord& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetPictureKey");
    }
    virtual void greltGetPictureByKey(const GreltDocumentParams& p, GreltPictureResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetPictureByKey");
    }
    virtual void greltPrintOther(const GreltPrintParams& p, WString& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltPrintOther");
    }
    virtual void greltPrintObjOther(const GreltPrintObjParams& p, WString& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltPrintObjOther");
    }
    virtual void greltPrint(const GreltPrintParams& p, WString& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltPrint");
    }
    virtual void greltPrintObj(const GreltPrintObjParams& p, WString& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltPrintObj");
    }
    virtual void greltGetImageURLs(const GreltImageUrlsParams& p, std::vector<WString>& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetImageURLs");
    }
    virtual void greltOpenToLevel(const GreltOpenToLevelParams& p, ComPtr<core::IUnknown>& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltOpenToLevel");
    }
    virtual void greltWrite(IGreltDocument* document, const Guid& id, const WString& fileName, std::int32_t format, bool flag, core::IUnknown* options, std::vector<ComPtr<core::IUnknown>>& r) {
        (void)document, (void)id, (void)fileName, (void)format, (void)flag, (void)options, (void)r;
        raiseSpreadsheetOperationMissing("greltWrite");
    }
    virtual void greltFindText(const GreltFindTextParams& p, Value& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltFindText");
    }
    virtual void greltFindValue(const GreltFindValueParams& p, Value& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltFindValue");
    }
    virtual void greltGetDrawingRect(const GreltDocumentParams& p, GreltPlainRecord& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetDrawingRect");
    }
    virtual void greltSetDrawingRect(const GreltDocumentParams& p) {
        (void)p;
        raiseSpreadsheetOperationMissing("greltSetDrawingRect");
    }
    virtual void greltColumnAutoWidth(const GreltDocumentParams& p, Value& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltColumnAutoWidth");
    }
    virtual void greltGetDrawingObject(const GreltDocumentParams& p, Value& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetDrawingObject");
    }
    virtual void greltGetDrawingPicture(const GreltDocumentParams& p, Value& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGetDrawingPicture");
    }
    virtual void greltCopyToClipboard(const GreltRangeParams& p, GreltClipboard& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltCopyToClipboard");
    }
    virtual void greltPasteFromClipboard(const GreltPasteParams& p, GreltPasteResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltPasteFromClipboard");
    }
    virtual void greltReplace(const GreltReplaceParams& p, GreltReplaceResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltReplace");
    }
    virtual void greltReplaceAll(const GreltReplaceParams& p, GreltReplaceResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltReplaceAll");
    }
    virtual void greltUndoOrRedo(const GreltUndoParams& p, GreltEditResult& r, bool undo) {
        (void)p, (void)r, (void)undo;
        raiseSpreadsheetOperationMissing("greltUndoOrRedo");
    }
    virtual void greltMerge(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltMerge");
    }
    virtual void greltClear(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltClear");
    }
    virtual void greltInsertRows(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltInsertRows");
    }
    virtual void greltDeleteRows(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltDeleteRows");
    }
    virtual void greltInsertColumns(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltInsertColumns");
    }
    virtual void greltDeleteColumns(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltDeleteColumns");
    }
    virtual void greltInsert(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltInsert");
    }
    virtual void greltDelete(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltDelete");
    }
    virtual void greltSplitCells(const GreltRangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltSplitCells");
    }
    virtual void greltGroupOrUngroup(bool group, const GreltRangeParams& p, GreltEditResult& r) {
        (void)group, (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltGroupOrUngroup");
    }
    virtual void greltCreateDrawing(const GreltDrawingParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltCreateDrawing");
    }
    virtual void greltResizeMoveOrCopyDrawings(const GreltDrawingsMoveParams& p, GreltDrawingsResult& r, std::int32_t mode) {
        (void)p, (void)r, (void)mode;
        raiseSpreadsheetOperationMissing("greltResizeMoveOrCopyDrawings");
    }
    virtual void greltGroupOrUngroupDrawings(const GreltDrawingsGroupParams& p, GreltDrawingsResult& r, bool group) {
        (void)p, (void)r, (void)group;
        raiseSpreadsheetOperationMissing("greltGroupOrUngroupDrawings");
    }
    virtual void greltAlignDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltAlignDrawings");
    }
    virtual void greltDistributeDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltDistributeDrawings");
    }
    virtual void greltSameSizeDrawings(const GreltDrawingsArrangeParams& p, GreltEditResult& r) {
        (void)p, (void)r;
        raiseSpreadsheetOperationMissing("greltSameSizeDrawings");
    }
};

// Call targets and serializers of the application runtime for a request.
struct ICallTargetService : core::IUnknown {
    static constexpr Guid iid = core::guid("3D8A5F17-C2E4-4B96-A07B-6E1F9C2D8B43");
    virtual ComPtr<core::IUnknown> getCallTarget(IInfoBaseContext* context) = 0;
    virtual ComPtr<core::IUnknown> getCallSerializers(IInfoBaseContext* context) = 0;
};

// The debugger relay's view of requests.
struct IDebugCommandsRelay : core::IUnknown {
    static constexpr Guid iid = core::guid("8D4D281A-2463-48DE-8012-BC6AA533A762");
    virtual void requestStarted() = 0;
    // Announces a debuggable session: its context and its registered target description.
    virtual void attachTarget(IInfoBaseContext* context, core::IUnknown* targetDescription, std::uint32_t flag) = 0;
    // The seance ends (its client logs out).
    virtual void seanceEnded(IInfoBaseContext* context, const Guid& seanceId) {
        (void)context;
        (void)seanceId;
    }
    // The process the relay serves ends.
    virtual void shutdown() {}
};

// The host's work when a user logs out.
struct ILogoutService : core::IUnknown {
    static constexpr Guid iid = core::guid("CD7C1D51-F9F8-4362-8622-C5FBF4FF1944");
    static constexpr Guid clsid = core::guid("9C2A7B43-7C91-4629-85F2-6980BD798FFD");
    virtual void logoutUser(IInfoBaseContext* context) = 0;
};

}  // namespace host

namespace host {

// A request that can be written out whole, for hosts that hand requests over
// as data.
struct ISerializableRequest : core::IUnknown {
    static constexpr Guid iid = core::guid("68D098A7-79CD-4863-A912-4E6BB4EA1B13");
    virtual void writeRequest(core::IOutputStream* out) = 0;
};

// Makes a request object again from the data ISerializableRequest wrote.
struct IRequestBuilder : core::IUnknown {
    static constexpr Guid iid = core::guid("B5DAF25F-3825-453A-9AA6-41E6F0CDE20F");
    static constexpr Guid clsid = core::guid("7F7156DC-0567-42DE-B99E-86FC76EC993B");
    // Null when the data is not a request.
    virtual ComPtr<core::IUnknown> buildRequest(core::IRandomAccessStream* data) = 0;
};

}  // namespace host

namespace host {

// What the platform knows of a network connection; the last text is the peer's address.
struct PeerInfo {
    WString localAddress;
    WString peerAddress;  // "host:port", an IPv6 host in brackets ("[fe80::1%4]:50000")
};

// A network connection of the platform.
struct IConnection : core::IUnknown {
    static constexpr Guid iid = core::guid("2B7D4F91-6A3E-4C58-B0E2-9F1C8D5A3E67");
    virtual void getPeer(PeerInfo& peer) = 0;
};

// What the platform's services may ask of the web server about the answer
// to the request a connection serves (the host's connection objects answer it).
struct IAnswerHold : core::IUnknown {
    static constexpr Guid iid = core::guid("65DE22A2-3F63-4132-976B-1A7C84A4151A");
    // The answer leaves no sooner than this long after it is finished (the
    // longest asked holds): a refused login makes its sender wait without
    // keeping a thread of the server.
    virtual void holdAnswer(std::uint32_t milliseconds) = 0;
};

// The connection of the request served on the calling thread.
struct IConnectionContext : core::IUnknown {
    static constexpr Guid iid = core::guid("DFDF5F26-DFFE-4561-8120-A259C27D8236");
    static constexpr Guid clsid = core::guid("5D1FAE7D-AD68-4227-BB47-EBD5944A2190");
    // Null when the thread serves no connection.
    virtual ComPtr<IConnection> getCurrentConnection() = 0;
    // A named object of the current connection; null when it holds none.
    virtual ComPtr<core::IUnknown> findObject(const WString& name) {
        (void)name;
        return nullptr;
    }
};

// Client numbers of web clients (a process service).
struct IClientNumberService : core::IUnknown {
    static constexpr Guid iid = core::guid("AC20B9D7-B475-49CA-8667-84CD6711E15D");
    virtual std::uint64_t webClientNumber() = 0;
};

// Derives the client-parameters value of a new seance from the request's query.
struct IClientParamsEvaluator : core::IUnknown {
    static constexpr Guid iid = core::guid("4450232D-4D37-4233-9CC7-A230F787DC00");
    static constexpr Guid clsid = core::guid("D5BF01B3-F483-45A6-B4D0-748D886576A4");
    virtual std::uint32_t evaluate(const core::ParamMap& queryParameters) = 0;
};

}  // namespace host
