// A text with its translations by language, shared between copies until one
// changes, and its text in one of the process's languages.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>

#include "core/Strings.h"

namespace zorvcore {

using core::WString;

// The translation map shared by copies of a multi-language text.
struct SharedStringMap {
    std::atomic<std::uint32_t> refCount{1};
    std::map<WString, WString> texts;  // language code -> text

    static SharedStringMap* create();
    void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last frees the map. Null does nothing.
    static void release(SharedStringMap* map);
};

class MultiLangString {
public:
    MultiLangString() = default;
    MultiLangString(const MultiLangString& o);
    MultiLangString& operator=(const MultiLangString& o);
    ~MultiLangString() { SharedStringMap::release(map_); }
    void set(const WString& language, const WString& text);
    WString get(const WString& language) const;  // empty when absent
    // The translations by language code (an empty map when there are none).
    const std::map<WString, WString>& translations() const;
    bool empty() const { return !map_ || map_->texts.empty(); }

private:
    SharedStringMap* map_ = nullptr;
};

// The text of a multi-language string in a language, through the forms
// interface of the application runtime: the text at the index when there is
// one, else the first non-empty text, else empty.
WString multiLangTextForLanguage(const MultiLangString& text, std::uint32_t languageIndex);

}  // namespace zorvcore
