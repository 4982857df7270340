// The records and services of the application's modules: references to
// modules, method definitions and calls, the client module tree, the module
// builder and the compiled module runtime, the module lookup, the module-id
// resolver, the client-support object and the module serializer.
#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "components/Xml.h"
#include "components/Kebo.h"
#include "core/Component.h"
#include "core/Strings.h"
#include "host/Desktop.h"

namespace host {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

struct IInfoBaseContext;
struct IDataObjectFactory;

// The object version a module reference carries; all zero when none.
using ObjectVersion = std::array<std::uint8_t, 20>;
inline constexpr ObjectVersion kNullObjectVersion{};

// Names one module of the configuration or of an owner of modules.
struct MethodRef {
    std::uint32_t kind = 0;  // 0 with null identifiers: no module; 4: looked up by owner name
    WString firstText;
    WString secondText;
    Guid firstId;  // the metadata object that holds the module
    Guid secondId;
    std::uint32_t value = 0;
    ObjectVersion version{};  // kNullObjectVersion when none
    WString ownerName;        // used with kind 4

    bool namesNoModule() const { return kind == 0 && firstId.isNull() && secondId.isNull(); }
};

// One parameter of a client-callable method: two flags of the runtime
// (`hasDefault`: the parameter may be left out; `byValue`: the method gets a copy).
struct MethodParameterDef {
    std::uint8_t hasDefault = 0;
    std::uint8_t byValue = 0;
};

// One method that a client may call.
struct MethodDef {
    WString name;
    std::uint8_t isFunction = 0;
    std::vector<MethodParameterDef> parameters;
    std::uint8_t flag2 = 0;
};

// One parameter of a call: left out by the client (the default applies) or its value.
struct MethodCallParameter {
    std::uint8_t omitted = 0;
    Value value;
};

// The in-memory form of a MethodCall document.
struct MethodCallRecord {
    WString method;
    std::vector<MethodCallParameter> parameters;
    Value result;
    std::vector<Guid> ids;
};

// The source record that goes with a module reference. Its reference count
// is not copied: a copy starts at 0.
struct HandlerTarget {
    WString text;
    std::array<std::uint8_t, 2> bytes{};
    std::uint32_t referenceCount = 0;
    std::uint32_t value = 0;
    NString narrowText;
    WString text2;
    WString text3;
    std::uint32_t value2 = 0;

    HandlerTarget() = default;
    HandlerTarget(const HandlerTarget& other) { *this = other; }
    HandlerTarget& operator=(const HandlerTarget& other) {
        if (this == &other) return *this;
        text = other.text;
        bytes = other.bytes;
        referenceCount = 0;
        value = other.value;
        narrowText = other.narrowText;
        text2 = other.text2;
        text3 = other.text3;
        value2 = other.value2;
        return *this;
    }
    ~HandlerTarget() { referenceCount = 0; }
};

// One client module as the client-support object reports it.
struct ModuleDescriptor {
    MethodRef ref;
    WString text1;  // the module's name
    WString text2;  // the module's presentation
    std::uint32_t value = 0;
    ComPtr<core::IUnknown> object;
    HandlerTarget source;
};

// A module of the client module tree and its children.
struct ModuleDefsEntry {
    ModuleDescriptor descriptor;
    std::vector<ModuleDefsEntry> children;
};

// The client module tree the `defs` answer lists.
struct ModuleDefsAnswer {
    std::uint32_t flags = 0;
    ModuleDefsEntry root;
    std::vector<ModuleDefsEntry> list1;
    std::vector<ModuleDefsEntry> list2;
    std::vector<ModuleDefsEntry> list3;
};

// An ordered set of texts that differ in more than letter case.
using CompactStringSet = std::set<WString, core::NoCaseLess>;

// What the module builder hands to a name-sets callback: the module's name,
// an object, two texts and the directive sets (`set1`: directives whose
// methods are left out of the build; `set2`: directives whose methods are
// built; `set3`: further names of the runtime).
struct NameSetsRecord {
    WString name;
    ComPtr<core::IUnknown> object;
    WString text1;
    WString text2;
    CompactStringSet set1;
    CompactStringSet set2;
    CompactStringSet set3;
};

// The build request handed to the module builder.
struct ModuleMethodRecord {
    MethodRef ref;
    WString text;
    std::vector<ComPtr<core::IUnknown>> objects;
    HandlerTarget source;  // its text is the module's source
    WString text2;
    WString text3;
    Guid id1;
    Guid id2;
    std::uint32_t counter1 = 0;
    std::uint32_t counter2 = 0;
};

// Turns the name sets of a build into the ones to use.
struct INameSetsFilter {
    virtual ~INameSetsFilter() = default;
    virtual NameSetsRecord filter(const NameSetsRecord& record) const = 0;
};

// The runtime of a compiled module: its methods by index.
struct IModuleRuntime : core::IUnknown {
    static constexpr Guid iid = core::guid("C3E4B0A1-5F62-4D87-9A1B-2E7C8D9F0A36");
    virtual std::int32_t getMethodCount() = 0;
    // The index of the method (names compare without regard to case); -1 when none.
    virtual std::int32_t findMethod(const WString& name) = 0;
    virtual std::int32_t getParameterCount(std::int32_t method) = 0;
    // Overwrites the value with the default of the parameter at the position;
    // false (the value unchanged) when the parameter has none.
    virtual bool getParameterDefault(std::int32_t method, std::int32_t position, Value& value) = 0;
    // Runs the method; a parameter passed by reference receives what the
    // method left in it. The module's failures raise core::Exception.
    virtual void callMethod(std::int32_t method, Value& result, const std::vector<Value*>& parameters) = 0;
    // What the module serializer describes of a method: its name, whether it
    // is a function, is exported, and each parameter's flags.
    virtual void getMethodDef(std::int32_t method, MethodDef& definition, bool& exported) = 0;
};

// The session's module builder.
struct IModuleBuilder : core::IUnknown {
    static constexpr Guid iid = core::guid("0D5A7E92-3B14-4C68-8F29-61E4A3B7C5D0");
    // Builds the module of the record's source; `filter` (may be null) turns
    // the name sets of the build into the ones to use. The built module
    // answers IModuleRuntime; a source that does not compile raises core::Exception.
    virtual ComPtr<core::IUnknown> buildModule(const ModuleMethodRecord& record, bool flag1, bool flag2, bool flag3,
                                               bool flag4, const INameSetsFilter* filter) = 0;
};

// The modules of the owners of modules (the configuration and its extensions).
struct IOwnerModules : core::IUnknown {
    static constexpr Guid iid = core::guid("6A0C2F47-91B3-4E5D-A8C6-3D7F1E2B9054");
    // The metadata object of a module of the named owner; null when none.
    virtual ComPtr<core::IUnknown> findModuleObject(const WString& ownerName, const Guid& objectId) = 0;
    // The source record of the module of a module-source key; false when none.
    virtual bool getModuleSource(const Guid& sourceKey, HandlerTarget& source) = 0;
    // The version of the owners' modules: it changes whenever a module changes.
    virtual ObjectVersion getVersion() { return kNullObjectVersion; }
    // The identifiers of the modules a user's context sees: the user's
    // context identifiers (ContextInfoRecord::ids) and an owner (the null
    // UUID: all), in a stable order.
    virtual std::vector<Guid> getContextModuleIds(const std::vector<Guid>& contextIds, const Guid& owner) {
        (void)contextIds, (void)owner;
        return {};
    }
};

// What the platform's metadata tells of a metadata object.
struct IMetadataView : core::IUnknown {
    static constexpr Guid iid = core::guid("F17A3D58-2C9E-4B06-B4E1-8A5D6C3F0E92");
    // Whether the view's metadata has objects of the class.
    virtual bool hasClass(const Guid& classId) = 0;
    // The object of the class with the id (the null class: of any class); null when none.
    virtual ComPtr<core::IUnknown> findObject(const Guid& classId, const Guid& objectId) = 0;
    // The key of the module source of the viewed object (the null GUID when it has none).
    virtual Guid getModuleSourceKey() = 0;
    // The configuration's interface flag that form documents are written
    // and read with (non-zero: the configuration's current interface variant).
    virtual std::uint32_t getInterfaceFlag() { return 0; }
};

// The platform's metadata service (a process service).
struct IMetadataViewService : core::IUnknown {
    static constexpr Guid iid = core::guid("85B2C6E0-4D37-4F1A-9E58-B0C3A7D2F614");
    // The view of a metadata object (the configuration's root, a module's object); null for none.
    virtual ComPtr<IMetadataView> getMetadataView(core::IUnknown* object) = 0;
};

// A common module of the configuration as the module lookup finds it.
struct ICommonModuleInfo : core::IUnknown {
    static constexpr Guid iid = core::guid("4E8D1B73-A025-4C9F-B6E3-7F2A0D5C8B19");
    virtual Guid getKey() = 0;  // the key of its compiled module (IInfoBaseContext::findCompiledModule)
    virtual bool hasClientFlagA() = 0;  // it is built for the client
    virtual bool hasClientFlagB() = 0;  // it is built for the client of an external connection
    virtual bool allowsServerCall() = 0;
};

// Finds modules by reference (a process service).
struct IModuleLookupService : core::IUnknown {
    static constexpr Guid iid = core::guid("B94F06D2-7E81-43A5-8C1D-52E6F3A9B047");
    // The module's metadata object (a common module answers
    // ICommonModuleInfo); null when the reference names none.
    virtual ComPtr<core::IUnknown> findModule(IInfoBaseContext* context, const MethodRef& ref) = 0;
};

// The text form of module references.
struct IModuleIdResolver : core::IUnknown {
    static constexpr Guid iid = core::guid("9147D467-8422-4371-ACC8-294AC71FDD4F");
    static constexpr Guid clsid = core::guid("533C8535-A53A-47DB-AB19-34E16394B3C8");
    virtual WString formatModuleRef(const MethodRef& ref) = 0;
    // False when the text names no module.
    virtual bool parseModuleRef(const WString& text, MethodRef& ref) = 0;
};

// What the application runtime tells the clients of their modules (a process service).
struct IClientSupport : core::IUnknown {
    static constexpr Guid iid = core::guid("2C71E8A4-6B3F-4D90-A5E2-9F0D4B1C7E63");
    // The client module tree of the context's configuration.
    virtual void listClientModules(IInfoBaseContext* context, ModuleDefsAnswer& answer, bool client,
                                   bool webClient) = 0;
    // The client-callable methods of the module `second` of `first` (the
    // owner), or of `first` itself when `second` names no module.
    virtual void getModuleMethodDefs(const MethodRef& first, const MethodRef& second, IInfoBaseContext* context,
                                     std::vector<MethodDef>& definitions, bool webClient) = 0;
    // The methods of a module the command interface calls.
    virtual void getMethodDefs(const MethodRef& ref, IInfoBaseContext* context, std::vector<MethodDef>& definitions,
                               bool webClient) = 0;
};

// Reads and writes the documents of the modules resource
// (ICallSerializers::getModulesSerializer).
struct IModulesSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("D60B9E35-1A47-4F82-B3C9-7E5A2D8F1C04");
    // Fills the definition of the method; true when the method is to be listed.
    virtual bool describeMethod(IModuleRuntime* module, std::int32_t method, MethodDef& definition) = 0;
    virtual void writeMethodDefs(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                 kebo::IKeboSerializationContext* context, const std::vector<MethodDef>& definitions) = 0;
    // The server methods of a module (the command interface's srvMethods), as writeMethodDefs writes them.
    virtual void writeServerMethodDefs(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                       kebo::IKeboSerializationContext* context,
                                       const std::vector<MethodDef>& definitions) {
        writeMethodDefs(factory, writer, context, definitions);
    }
    virtual void writeModulesDef(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                 kebo::IKeboSerializationContext* context, const ModuleDefsAnswer& answer) = 0;
    // Reads the MethodCall document the reader stands on; a malformed one
    // raises the reader's or Kebo's exception.
    virtual void readMethodCall(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                kebo::IKeboSerializationContext* context, MethodCallRecord& record) = 0;
    // The result and the parameters of a call (by-reference ones with what the method left).
    virtual void writeMethodCallAnswer(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                       kebo::IKeboSerializationContext* context, const MethodDef& definition,
                                       const MethodCallRecord& record) = 0;
};

// The session's interface state.
struct IInterfaceState : core::IUnknown {
    static constexpr Guid iid = core::guid("3F9C5A12-8E60-4B7D-A2F4-C1D0E6B83A75");
    virtual Guid getId() = 0;
};

// An object of a session's form context (kept in its seance's storage,
// ISettingsStorage, under its name, for as long as the seance lives).
struct IContextObject : core::IUnknown {
    static constexpr Guid iid = core::guid("37E65629-EAF3-43E5-B0AC-C4987A50AEB9");
    // The child at the index (null when none), queried again for IContextObject to go down a path.
    virtual ComPtr<core::IUnknown> getChild(std::uint32_t index) = 0;
    virtual void sync() = 0;
};

}  // namespace host
