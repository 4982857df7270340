// The index path of a document named by reference: whatever the path, the
// walk ends on an object of the form's tree or on none, and never leaves
// through an object that has no children.
// Input: the "dataPath" text.
#include <set>

#include "ForwardingInfoBaseContext.h"
#include "FuzzSupport.h"
#include "NoInfoBaseRequestContext.h"
#include "host/Modules.h"
#include "host/NamedObjects.h"
#include "servers/root/DocumentData.h"

using namespace zorvfuzz;

namespace {

// Holds its children as raw pointers without owning them, so whatever is put in the list must
// outlive the node.
class Node : public zorvtest::TestObject<host::IContextObject> {
public:
    core::ComPtr<core::IUnknown> getChild(std::uint32_t index) override {
        // An index past the end gives null instead of reading outside the vector: with three
        // children, 2 is the last that gives an object and 3 gives null.
        return index < children.size() ? core::ComPtr<core::IUnknown>(children[index]) : nullptr;
    }
    void sync() override {}
    std::vector<core::IUnknown*> children;
};

// One object plays both the settings storage and the named object found in it, so looking up the
// form leads back here and then to the root through currentObject().
class Provider : public zorvtest::TestObject<host::INamedObjectProvider, host::ISettingsStorage> {
public:
    void attach(host::IInfoBaseContext*) override {}
    core::ComPtr<core::IUnknown> currentObject() override { return core::ComPtr<core::IUnknown>(root); }
    void put(const core::NString&, core::IUnknown*) override {}
    void putInTransaction(const core::NString&, core::IUnknown*) override {}
    core::ComPtr<core::IUnknown> get(const core::NString& name) override {
        // Both interfaces are bases of this class, so the cast names the one whose IUnknown is
        // handed out. Any other name gives null.
        return name == "form/1" ? core::ComPtr<core::IUnknown>(static_cast<host::INamedObjectProvider*>(this))
                                : nullptr;
    }
    void removeRange(const core::NString&, const core::NString&, std::uint32_t) override {}
    core::IUnknown* root = nullptr;
};

class Context : public zorvtest::ForwardingInfoBaseContext {
public:
    core::ComPtr<host::ISettingsStorage> getSettingsStorage() override {
        return core::ComPtr<host::ISettingsStorage>(static_cast<host::ISettingsStorage*>(&provider));
    }
    Provider provider;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two levels of three children; the middle child of each node has none of its own.
    static Node leaves[9];
    static zorvtest::TestObject<core::IUnknown> plain[3];
    static Node inner[3];
    static Node root;
    static std::set<core::IUnknown*> objects;
    // The tree is built on the first input and reused by later ones; being static, its nodes keep
    // the addresses stored in the set.
    if (objects.empty()) {
        for (int i = 0; i < 3; ++i) {
            // For i = 1 the children are leaves[3], plain[1] and leaves[5]. The plain object is a
            // bare IUnknown with no getChild, so a path that goes on through it has nothing to ask
            // for children.
            inner[i].children = {static_cast<host::IContextObject*>(&leaves[3 * i]), &plain[i],
                                 static_cast<host::IContextObject*>(&leaves[3 * i + 2])};
            root.children.push_back(static_cast<host::IContextObject*>(&inner[i]));
        }
        for (auto& n : leaves) objects.insert(static_cast<core::IUnknown*>(static_cast<host::IContextObject*>(&n)));
        for (auto& n : inner) objects.insert(static_cast<core::IUnknown*>(static_cast<host::IContextObject*>(&n)));
        for (auto& p : plain) objects.insert(static_cast<core::IUnknown*>(&p));
        objects.insert(static_cast<core::IUnknown*>(static_cast<host::IContextObject*>(&root)));
    }
    Context context;
    // Must be set before the resolve call, since currentObject() hands out this pointer.
    context.provider.root = static_cast<host::IContextObject*>(&root);
    zorvtest::NoInfoBaseRequestContext request;
    // The key has to equal the name that Provider::get knows, so that the fuzzed path is walked
    // from the root.
    zorvcore::DocumentFieldMap map{{u"dataKey", u"form/1"}, {u"dataPath", utf8(bytesOf(data, size))}};
    host::Value value;
    if (!zorvcore::resolveDocumentData(&request, &context, map, value)) return 0;
    if (!value.object()) return 0;
    // The value may hold the object through another interface, whose address can differ. Asking
    // for IUnknown gives the pointer that identifies the object, comparable with those in the set.
    core::ComPtr<core::IUnknown> identity;
    value.object()->queryInterface(core::IUnknown::iid, identity.putVoid());
    ZORV_FUZZ_CHECK(objects.count(identity.get()) == 1);
    return 0;
}
