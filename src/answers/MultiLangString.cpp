/*
 * Implements copy-on-write texts: copies share one reference-counted map, and set() gives the
 * object a map of its own before changing a shared one. Choosing a text for a language is left to
 * the managed application, reached through the current call target.
 */
#include "answers/MultiLangString.h"

#include <new>
#include <vector>

#include "host/RequestServices.h"
#include "tova/tova.h"

namespace zorvcore {

SharedStringMap* SharedStringMap::create() {
    void* memory = tova_new(sizeof(SharedStringMap));
    // The count starts at 1, so the caller owns the map without calling addRef().
    return ::new (memory) SharedStringMap();
}

void SharedStringMap::release(SharedStringMap* map) {
    if (!map) return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (map->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        map->~SharedStringMap();
        tova_delete_size(map, sizeof(SharedStringMap));
    }
}

MultiLangString::MultiLangString(const MultiLangString& o) : map_(o.map_) {
    if (map_) map_->addRef();
}

MultiLangString& MultiLangString::operator=(const MultiLangString& o) {
    // Taking the new reference before dropping the old keeps the map alive on self-assignment.
    if (o.map_) o.map_->addRef();
    SharedStringMap::release(map_);
    map_ = o.map_;
    return *this;
}

void MultiLangString::set(const WString& language, const WString& text) {
    if (!map_) {
        map_ = SharedStringMap::create();
    } else if (map_->refCount.load(std::memory_order_acquire) > 1) {
        SharedStringMap* own = SharedStringMap::create();
        own->texts = map_->texts;
        // This drops only our share; the other holders keep the old map unchanged.
        SharedStringMap::release(map_);
        map_ = own;
    }
    map_->texts[language] = text;
}

WString MultiLangString::get(const WString& language) const {
    if (!map_) return {};
    auto it = map_->texts.find(language);
    return it == map_->texts.end() ? WString() : it->second;
}

const std::map<WString, WString>& MultiLangString::translations() const {
    // A static empty map lets the function return a reference even when no map exists.
    static const std::map<WString, WString> none;
    return map_ ? map_->texts : none;
}

WString multiLangTextForLanguage(const MultiLangString& text, std::uint32_t languageIndex) {
    if (text.empty()) return {};
    auto* targets = core::queryService<host::ICallTargetService>();
    auto target = targets ? core::query<host::ICallTarget>(targets->getCallTarget(nullptr).get()) : nullptr;
    auto application = target ? core::query<host::IManagedApplication>(target->getManagedApplication().get()) : nullptr;
    if (!application) return {};
    std::vector<WString> texts;
    application->getLanguageTexts(text.translations(), texts);
    // An index out of range or an empty entry falls through to the search: with texts "" and
    // "Open", both index 0 and index 5 give "Open".
    if (languageIndex < texts.size() && !texts[languageIndex].empty()) return texts[languageIndex];
    for (const auto& t : texts)
        if (!t.empty()) return t;
    return {};
}

}  // namespace zorvcore
