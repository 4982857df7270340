/*
 * Works on a copy of the record, so the caller's sets stay as they were while both spellings of
 * the client directive change sides.
 */
#include "servers/shared/ClientDirectiveFilter.h"

namespace zorvcore {

namespace {
constexpr const char16_t* kClientDirectives[] = {u"AtClient", u"НаКлиенте"};
}

host::NameSetsRecord ClientDirectiveFilter::filter(const host::NameSetsRecord& record) const {
    host::NameSetsRecord result = record;
    if (record.object) return result;
    for (const char16_t* directive : kClientDirectives) {
        result.set1.erase(core::WString(directive));
        result.set2.insert(core::WString(directive));
    }
    return result;
}

}  // namespace zorvcore
