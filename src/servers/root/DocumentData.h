// The document a save request names: inline, as the text of "data" (typed
// by "#data": then JSON of a data object), or by reference, as the entry
// "dataKey" of the session's storage (a named-object provider) and the path
// "dataPath" of child indexes from the provider's object down to it.
#pragma once
#include <map>

#include "core/Strings.h"
#include "host/Desktop.h"
#include "host/InfoBase.h"
#include "zorv/Request.h"

namespace zorvcore {

// The separators of the fields of a request or an answer line (U+0008) and
// of its items or entries (U+000C).
inline constexpr char16_t kDocumentFieldSeparator = u'\b';
inline constexpr char16_t kDocumentEntrySeparator = u'\f';

// The fields of a save request, keys compared without regard to case.
using DocumentFieldMap = std::map<core::WString, core::WString, core::NoCaseLess>;

// The value of a field; null when the fields lack it.
const core::WString* findDocumentField(const DocumentFieldMap& fields, std::u16string_view key);

// The fields of a save request's text: items separated by U+000C, each a
// key and a value separated by U+0008. An item without U+0008 sets its key
// to an empty value; an item with more than one is ignored; a later item
// replaces an earlier one of the same key.
DocumentFieldMap parseDocumentFields(std::u16string_view text);

// False only when "data" is absent. "data" without "#data" is the text
// value; a "#data" that is no UUID, or no JSON reader, leaves `value` as it
// was. The JSON reader's and the data-object factory's failures pass out.
bool readInlineDocumentData(zorv::IRequestContext* context, const DocumentFieldMap& fields, host::Value& value);

// True when `value` was found inline or by reference. A reference needs
// both "dataKey" and "dataPath"; an empty path gives the provider's object;
// a path through an object that has no children is not found.
bool resolveDocumentData(zorv::IRequestContext* context, host::IInfoBaseContext* infoBase,
                         const DocumentFieldMap& fields, host::Value& value);

}  // namespace zorvcore
