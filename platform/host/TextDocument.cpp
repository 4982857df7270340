// The text document: a text the user opened or saves as a file, kept in the
// temporary storage between requests (kind "textDocument", its UTF-8 text).
#include <mutex>

#include <nlohmann/json.hpp>

#include "DocumentJson.h"
#include "PlatformServices.h"
#include "TextDocuments.h"
#include "core/Value.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// The text is the only state. loadJson and serialize reach it through setText and getText and must
// not hold mutex_ themselves, since one thread cannot lock a std::mutex twice.
class TextDocument final : public core::Counted<ITextDocument, IJsonDocument, core::IStorableValue> {
public:
    WString getText() override {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void setText(const WString& text) override {
        std::lock_guard lock(mutex_);
        text_ = text;
    }

    // {"text": "<the text>"} and nothing else.
    void loadJson(const NString& json) override {
        // The final false turns parse exceptions off, so malformed input comes back as a discarded
        // value, which is tested first below.
        const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
        const char* wrong = nullptr;
        // Size 1 together with a "text" member rules out extra members: {"text": "a", "x": 1} has
        // size 2 and is refused, while {"text": ""} passes.
        if (root.is_discarded()) wrong = "the text is no JSON";
        else if (!root.is_object() || root.size() != 1 || !root.contains("text") || !root["text"].is_string())
            wrong = "a text document is {\"text\": \"<text>\"}";
        if (wrong) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, wrong);
        // Reached only after every check, so refused input leaves the previous text in place.
        setText(WString::fromUtf8(root["text"].get_ref<const std::string&>()));
    }

    std::string storageKind() override { return kTextDocumentKind; }
    // Gives the bare UTF-8 text, not the JSON that loadJson takes; the loader registered for this
    // kind reads it back with setText, so the two must change together.
    NString serialize() override { return NString(getText().toUtf8()); }

private:
    std::mutex mutex_;
    WString text_;  // guarded by mutex_
};

template <class I>
ComPtr<I> createDocument(core::InstanceCreator creator) {
    ComPtr<I> document;
    if (creator(nullptr, I::iid, document.putVoid()) != core::kOk) return nullptr;
    return document;
}

}  // namespace

core::Result createTextDocument(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<TextDocument>(outer, iid, out);
}

void registerTextDocumentValueKinds() {
    core::register_value_kind(kTextDocumentKind, [](std::string_view data) -> ComPtr<core::IUnknown> {
        const ComPtr<ITextDocument> document = createDocument<ITextDocument>(createTextDocument);
        if (!document) return nullptr;
        document->setText(WString::fromUtf8(data));
        return ComPtr<core::IUnknown>(document.get());
    });
    // A stored form that no longer loads gives no value.
    core::register_value_kind(kFormattedDocumentKind, [](std::string_view data) -> ComPtr<core::IUnknown> {
        const ComPtr<IJsonDocument> document = createDocument<IJsonDocument>(createFormattedDocument);
        if (!document) return nullptr;
        // Only core::Exception becomes a null value; other exceptions pass through to the caller.
        try {
            document->loadJson(NString(data));
        } catch (const core::Exception&) {
            return nullptr;
        }
        return ComPtr<core::IUnknown>(document.get());
    });
}

}  // namespace host
