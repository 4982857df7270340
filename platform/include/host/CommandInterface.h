// The command interface of an infobase as the command-interface server
// reaches it: the records it hands to the infobase's command-interface
// object and to the runtime's services, which fill them, and to the
// command-interface serializer, which writes them; the operations of those
// objects; the services made by class id.
//
// A record's fields that the server neither reads nor sets are the outside
// objects' own: their meaning is what the command-interface object and the
// serializer make of them.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "core/Strings.h"
#include "host/Application.h"
#include "host/Desktop.h"
#include "host/Forms.h"
#include "host/Modules.h"
#include "host/Services.h"

namespace host {

using core::ComPtr;
using core::Guid;
using core::WString;

// --- records -------------------------------------------------------------------

// A navigation point: a section and an item of it.
struct NavigationPointRef {
    Guid section{};
    CompositeID item;
    // Empty: the null section and a default item (type 0, the null UUID).
    bool empty() const { return section.isNull() && item.type == 0 && item.objectId.isNull(); }
};

// The options of a command-interface request (the serializer fills them
// from the query, the start-data service for the start page).
struct CmiOptions {
    std::uint32_t kind = 0;
    Guid id{};  // the options part that the function panel receives begins here
    std::uint32_t flags = 0;
    std::uint32_t value4 = 0;
    std::uint32_t value5 = 0;
    std::uint32_t value6 = 256;
    std::uint32_t value7 = 1;
    std::uint8_t byte8 = 1;
    std::uint8_t byte9 = 0;
    std::uint8_t byte10 = 1;
    std::uint8_t startFlag = 0;
    std::uint32_t value12 = 2;
    std::uint32_t value13 = 0;
    std::uint32_t value14 = 1;
};

// The first fragment request of `commands`: the options and a section.
struct SectionRequest {
    CmiOptions options;
    Guid section{};
};

// The third fragment request of `commands`: a name.
struct NameRequest {
    WString name;
    std::uint32_t value = 1;
    std::uint8_t flag = 1;
};

// A keyboard shortcut: a key code and its modifiers (0 and 0: none).
struct ShortCut {
    std::uint32_t key = 0;
    std::uint32_t modifiers = 0;
};

// One command, written as CommandInfo.
struct CommandInfoData {
    CompositeID id;
    std::pair<WString, WString> texts1;
    std::pair<WString, WString> texts2;
    std::array<WString, 3> texts3;
    ShortCut shortcut;
    core::QelPicture picture;
    WString type;  // the type pattern of the command's parameter (empty: none)
    std::uint32_t value8 = 1;
    WString text9;
    std::uint32_t value10 = 0;
    std::uint32_t value11 = 1;
};

// One target of a handler: the module, a text and its source record.
struct HandlerEntry {
    MethodRef ref;
    WString text;
    HandlerTarget target;
};

// One handler, written as HandlerInfo. `moduleDefsGiven` 0: the server adds
// the method definitions of the handler's modules (handlerEx).
struct HandlerInfoData {
    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
    std::uint8_t moduleDefsGiven = 1;
    std::uint8_t byte4 = 0;
    std::uint32_t value5 = 16;
    std::uint32_t value6 = 0;
    CompositeID id;
    std::shared_ptr<const std::map<WString, WString>> texts;  // by language; none
    std::vector<HandlerEntry> entries;
    std::pair<WString, WString> pair10;
    std::uint32_t value11 = 0;
    WString text12;
    std::uint32_t value13 = 0;
    std::array<std::uint8_t, 2> bytes14{};
};

// One element of the handlersInfos list.
struct HandlerInfoItem {
    CompositeID id;
    HandlerInfoData data;
};

// The method definitions of one handler entry.
struct ModuleMethodDefs {
    WString text;
    std::vector<MethodDef> methods;
    ComPtr<core::IUnknown> object;
};

// What handlerEx writes as HandlerInfo.
struct HandlerInfoExData {
    HandlerInfoData handler;
    WString pointText;
    WString presentation1;
    WString presentation2;
    std::vector<ModuleMethodDefs> modules;
};

// A navigation point of the start page with its texts.
struct PictureRef {
    NavigationPointRef point;
    WString text;
    WString presentation1;
    WString presentation2;
};

// What temporary storage answers for a point's text.
struct AddressPresentation {
    WString first;
    core::QelPicture picture;
    WString second;
    std::uint8_t flag = 0;
};

// One keyboard shortcut of the interface: the command it runs, the
// shortcut, and the command-interface object's entries.
struct ShortcutInfo {
    CompositeID command;
    WString name;
    ShortCut shortcut;
    std::vector<WString> entries;
};

// A fragment of the interface (an object of the command-interface object).
// Kind 4 holds navigation items, each named by a UUID.
struct ICmiFragment : core::IUnknown {
    static constexpr Guid iid = core::guid("5C2E8A17-3B9D-4F60-A1E4-7D0B6C9F2A35");
    virtual std::uint32_t getKind() = 0;
    virtual std::vector<Guid> getItems() = 0;
};
using CmiFragments = std::vector<ComPtr<ICmiFragment>>;

// The start-up data of the main window, written as ClientCMIStartUpDataType.
struct ClientCmiStartUpData {
    HandlerInfoData startHandler;
    std::vector<PictureRef> pictures;
    CmiFragments firstFragments;
    std::uint32_t firstCount = 1;
    CmiFragments secondFragments;
    std::uint32_t secondCount = 1;
    std::vector<ShortcutInfo> shortcuts;
};

// What cmiUpdateInterface writes as ClientCMIUpdateInterfaceDataType.
struct CmiUpdateInterfaceData {
    Guid interfaceState{};
    NavigationPointRef startPoint;
    WString pointText;
    ClientCmiStartUpData startUpData;
};

// What the function-menu service receives: the hash calculator, fed with
// the state digest, and the entity tag (the client's on entry; the service
// may replace it).
struct MenuTagPair {
    IHashCalculator* hash = nullptr;
    WString tag;
};

// The parameter records of loadSettings and saveSettings (the serializer
// fills them, the settings read and answer them).
struct CmiLoadSettingsParams {
    ComPtr<core::IUnknown> first, second;
    WString key;   // which settings
    WString text;  // the settings' text, filled by the load
};
struct CmiSaveSettingsParams {
    ComPtr<core::IUnknown> first;
    WString key;
    WString text;  // the text to store
};

// Named values of the call target's functional options, in their order.
using NamedValueMap = std::vector<std::pair<WString, Value>>;

// --- the command-interface object ----------------------------------------------

// The failure of the command-interface object, with its code.
class CMIException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("0E6B4C28-95D1-4A37-B8F2-61C9A3D7E540");
    CMIException(std::uint32_t code, const WString& description) : core::Exception(kKind, description), code_(code) {
        setErrorCode(static_cast<std::int32_t>(code));
    }
    std::uint32_t code() const { return code_; }
    core::Exception* clone() const override { return new CMIException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::uint32_t code_;
};

// The infobase's command-interface object (IInfoBaseContext::getCommandInterface).
struct ICommandInterface : core::IUnknown {
    static constexpr Guid iid = core::guid("9A4D61E3-2C07-4B85-9F3A-E8B1C5D7024F");
    virtual void getFragmentsForSection(const SectionRequest& request, CmiFragments& fragments) = 0;
    virtual void getFragmentsForOptions(const CmiOptions& options, CmiFragments& fragments, std::uint32_t& count) = 0;
    virtual void getFragmentsForName(const NameRequest& request, CmiFragments& fragments) = 0;
    virtual bool findCommandById(const CompositeID& id, const Value& parameter, bool useFO, std::uint32_t a,
                                 std::uint32_t b, std::uint32_t c, CommandInfoData& info) = 0;
    virtual bool findCommandByName(const WString& name, CommandInfoData& info, bool useFO, std::uint32_t a,
                                   std::int32_t interfaceVariant) = 0;
    virtual bool findHandlerById(const CompositeID& id, HandlerInfoData& info) = 0;
    virtual bool fillHandlerInfos(std::vector<HandlerInfoItem>& items) = 0;
    virtual bool findHandlerByName(const WString& name, HandlerInfoData& info) = 0;
    virtual void listShortcuts(std::vector<ShortcutInfo>& shortcuts) = 0;
    virtual void listPointCommands(const NavigationPointRef& point, std::vector<CommandInfoData>& commands,
                                   bool useFO) = 0;
    virtual void getStartPoint(NavigationPointRef& point) = 0;
    // CMIException when the point has no text.
    virtual void getPointText(WString& text, const NavigationPointRef& point, bool useFO) = 0;
    virtual void findPointByText(NavigationPointRef& point, const WString& text) = 0;
    virtual bool findCommandByUrl(const WString& address, CommandInfoData& info) = 0;
};

// The user's command-interface settings (the command-interface object
// queried for it).
struct ICmiSettings : core::IUnknown {
    static constexpr Guid iid = core::guid("14FDC778-92DF-4A9E-9FD8-70F142472571");
    virtual void loadSettings(CmiLoadSettingsParams& params) = 0;
    virtual void saveSettings(Guid& stored, const CmiSaveSettingsParams& params) = 0;
    virtual void getSettingsText(WString& text, const CmiOptions& options) = 0;
};

// The function-menu fragment the menu service answers.
struct ICmiMenuFragment : core::IUnknown {
    static constexpr Guid iid = core::guid("B1E47C20-6A39-4D85-8F0E-3C2D9A5B7E61");
};

// --- the serializer ----------------------------------------------------------------

// Reads and writes the command interface's documents
// (ICallSerializers::getCommandInterfaceSerializer). Readers of the query
// answer whether the request holds what they read. Writers write into the
// root the server opened, except writeCommandList and writeMenuFragment,
// which write the whole document.
struct ICmiSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("47D1F0A3-8C25-4E6B-9A71-B3E0D5C2F894");
    using Factory = IDataObjectFactory;
    using Reader = xml2::IXmlReader;
    using Writer = xml2::IXmlWriter;
    using Context = kebo::IKeboSerializationContext;

    virtual bool readOptionsRequest(const core::ParamMap& query, CmiOptions& options) = 0;
    virtual bool readNameRequest(const core::ParamMap& query, NameRequest& request) = 0;
    virtual bool readSectionRequest(const core::ParamMap& query, SectionRequest& request) = 0;
    virtual void writeCommandList(Factory*, Writer*, Context*, const std::vector<CommandInfoData>& commands) = 0;
    virtual void writeFragments(Factory*, Writer*, Context*, const CmiFragments& fragments, std::uint32_t count) = 0;
    virtual void writeCommandInfo(Factory*, Writer*, Context*, const CommandInfoData& info) = 0;
    virtual void writeHandlerInfo(Factory*, Writer*, Context*, const HandlerInfoData& info) = 0;
    virtual void writeHandlerInfoEx(Factory*, Writer*, Context*, const HandlerInfoExData& info) = 0;
    virtual void writeSettingsResult(Factory*, Writer*, Context*, const CmiLoadSettingsParams& params) = 0;
    virtual void readLoadSettingsParams(Factory*, Reader*, Context*, CmiLoadSettingsParams& params) = 0;
    virtual void readSaveSettingsParams(Factory*, Reader*, Context*, CmiSaveSettingsParams& params) = 0;
    virtual bool parsePointRef(const WString& text, NavigationPointRef& point) = 0;
    virtual void writeNavigationPoint(Factory*, Writer*, Context*, const NavigationPointRef& point) = 0;
    virtual void writeShortcuts(Factory*, Writer*, Context*, const std::vector<ShortcutInfo>& shortcuts) = 0;
    virtual void writeMenuFragment(Factory*, Writer*, Context*, ICmiMenuFragment* fragment) = 0;
    virtual void writeStartUpData(Factory*, Writer*, Context*, const ClientCmiStartUpData& data) = 0;
    virtual void writeUpdateInterfaceData(Factory*, Writer*, Context*, const CmiUpdateInterfaceData& data) = 0;
    virtual void readHandlerIds(Factory*, Reader*, Context*, std::vector<CompositeID>& ids) = 0;
    virtual void writeHandlerInfos(Factory*, Writer*, Context*, const std::vector<HandlerInfoItem>& items) = 0;
    virtual bool readStartFlag(const core::ParamMap& query, std::uint8_t& flag) = 0;
};

// --- services --------------------------------------------------------------------

// The options of the start page (a new object of the class for each use).
struct ICmiStartDataService : core::IUnknown {
    static constexpr Guid iid = core::guid("03CC2907-3A8A-49BF-8ACF-E117F3838291");
    static constexpr Guid clsid = core::guid("B80D0A49-C4AF-4DEC-806B-B6735AF7DF9A");
    virtual void fillOptions(CmiOptions& options, const NavigationPointRef& startPoint, std::int32_t interfaceVariant) = 0;
    virtual void fillSecondaryOptions(CmiOptions& options, const NavigationPointRef& startPoint) = 0;
};

// Runs commands' server methods and lists the server methods of modules.
struct ICmiCommandService : core::IUnknown {
    static constexpr Guid iid = core::guid("DB5735A8-1178-4001-80C9-16AA9818A9A3");
    static constexpr Guid clsid = core::guid("E9B31E05-5BFE-4DDF-A2EB-27EF7EE0EB6B");
    virtual void runCommand(IInfoBaseContext* context, const CompositeID& command, MethodCallRecord& call,
                            MethodDef& definition) = 0;
    virtual void listModuleMethodDefs(IInfoBaseContext* context, const MethodRef& ref, const WString& moduleName,
                                      std::vector<MethodDef>& definitions) = 0;
};

// An evaluation context of client expressions: the value of an expression.
struct ICmiEvaluationContext : core::IUnknown {
    static constexpr Guid iid = core::guid("6F93B2D4-1E58-4C07-A6B9-D2C4E0F87A13");
    // An expression it cannot evaluate raises core::Exception.
    virtual void evaluate(const WString& expression, Value& value, std::vector<ComPtr<core::IUnknown>>& objects) = 0;
};
// What the evaluation service makes: the maker of evaluation contexts.
struct ICmiEvaluatorFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("C8A05E71-4D26-4B93-8E1F-5A7B3D9C0E24");
    virtual ComPtr<ICmiEvaluationContext> createEvaluator(const std::vector<ComPtr<core::IUnknown>>& objects) = 0;
};
struct ICmiEvalService : core::IUnknown {
    static constexpr Guid iid = core::guid("B50E7241-2659-11D4-B97C-008048DA0334");
    static constexpr Guid clsid = core::guid("B50E7240-2659-11D4-B97C-008048DA0334");
    // `owner` is the infobase context the contexts evaluate for (its seance's values).
    virtual void createEvaluationContext(ComPtr<ICmiEvaluatorFactory>& made, const NameSetsRecord& names,
                                         const std::vector<ComPtr<core::IUnknown>>& objects, bool flag1, bool flag2,
                                         bool flag3, IInfoBaseContext* owner) = 0;
};

// The function menu.
struct ICmiFuncMenuService : core::IUnknown {
    static constexpr Guid iid = core::guid("213FA1D5-370D-47EE-B077-947B15073AF3");
    static constexpr Guid clsid = core::guid("B739701A-1E7A-4D6E-BADC-4B7542E02334");
    virtual void attach(ICommandInterface* commandInterface) = 0;
    // Null when the client's tag in `tags` is still valid; `tags.tag` is the answer's tag.
    virtual void getMenuById(ComPtr<ICmiMenuFragment>& fragment, const Guid& id, MenuTagPair& tags) = 0;
    virtual void getMenuByFilter(ComPtr<ICmiMenuFragment>& fragment, const WString& filter, MenuTagPair& tags) = 0;
};

// The function panel (a process service).
struct ICmiFuncPanelService : core::IUnknown {
    static constexpr Guid iid = core::guid("EE2E21DF-2904-4F20-BED7-68537495872E");
    virtual void renderPanel(WString& text, ICommandInterface* commandInterface, const CmiOptions& options,
                             bool desk) = 0;
};

// The platform's metadata service: whether a module's object exists (a process service).
struct IMetadataObjectLocator : core::IUnknown {
    static constexpr Guid iid = core::guid("3E7C0A95-6B14-4D28-9F53-A1D8E2C64B07");
    virtual std::uint32_t findObject(core::IUnknown* metadataRoot, const Guid& first, const Guid& second) = 0;
};

// A command of the configuration's metadata.
struct ICommandMetadata : core::IUnknown {
    static constexpr Guid iid = core::guid("8B3F6D21-0C94-4A57-B2E8-9D1A7F5C3E60");
    // The subject that rights name the command by.
    virtual ComPtr<core::IUnknown> getKey() = 0;
};

// The right to see and run a command.
inline constexpr Guid kCommandUseRight = core::guid("AA6448F2-BE0F-42EA-BA26-1AF7F52B5B65");
// The interface the call target answers functional options for.
inline constexpr Guid kFuncOptionParamsInterface = core::guid("BEDE768A-F13C-42A7-A844-50A54A3A727F");

}  // namespace host
