// The platform's bilingual terms: an English and a Russian text, chosen by
// the language index of the process (1 Russian, any other English).
#pragma once
#include <cstdint>

#include "core/Strings.h"

namespace zorvcore {

using core::WString;

// A fixed pair of an English and a Russian text.
struct TermPair {
    const char16_t* english;
    const char16_t* russian;  // null: the English text serves
};
WString termString(const TermPair& term, std::uint32_t languageIndex);

namespace terms {
inline constexpr TermPair Attribute{u"Attribute", u"Реквизит"};
inline constexpr TermPair Module{u"Module", u"Модуль"};
inline constexpr TermPair Form{u"Form", u"Форма"};
inline constexpr TermPair Call{u"Call", u"Вызов"};
inline constexpr TermPair CommonModule{u"CommonModule", u"ОбщийМодуль"};
inline constexpr TermPair System{u"System", u"Система"};
inline constexpr TermPair GetForm{u"GetForm", u"ПолучитьФорму"};
inline constexpr TermPair GetChoiceData{u"GetChoiceData", u"ПолучитьДанныеВыбора"};
inline constexpr TermPair RefreshReusableValues{u"RefreshReusableValues", u"ОбновитьПовторноИспользуемыеЗначения"};
inline constexpr TermPair GetFile{u"GetFile", u"ПолучитьФайл"};
inline constexpr TermPair PutFile{u"PutFile", u"ПоместитьФайл"};
inline constexpr TermPair GetFiles{u"GetFiles", u"ПолучитьФайлы"};
}  // namespace terms

}  // namespace zorvcore
