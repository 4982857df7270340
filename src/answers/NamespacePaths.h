// The namespace paths of the data-object documents that the servers read
// and write, one constant each.
#pragma once
#include <string_view>

namespace zorvcore::namespaces {

inline constexpr std::u16string_view kCore = u"/8.2/managed-application/core";
inline constexpr std::u16string_view kUserSettings = u"/8.2/managed-application/user-settings";
inline constexpr std::u16string_view kCmi = u"/8.2/managed-application/cmi";
inline constexpr std::u16string_view kModules = u"/8.2/managed-application/modules";
inline constexpr std::u16string_view kLogForm = u"/8.2/managed-application/logform";
inline constexpr std::u16string_view kLogFormLayouter = u"/8.2/managed-application/logform/layouter";
inline constexpr std::u16string_view kLogFormHippo = u"/8.3/managed-application/logform/hippo";
inline constexpr std::u16string_view kDynamicList = u"/8.2/managed-application/dynamic-list";
inline constexpr std::u16string_view kWs = u"/8.2/tarmex/ws";
inline constexpr std::u16string_view kUObjects = u"/8.2/uobjects";
inline constexpr std::u16string_view kDataCore = u"/8.1/data/core";
inline constexpr std::u16string_view kTalmir = u"/8.1/data/talmir";
inline constexpr std::u16string_view kDataCompositionSettings = u"/8.1/data-composition-system/settings";
// The XML Schema namespace of plain typed values.
inline constexpr std::u16string_view kXmlSchema = u"http://www.w3.org/2001/XMLSchema";

}  // namespace zorvcore::namespaces
