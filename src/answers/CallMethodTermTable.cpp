/*
 * Translates a qualified server method name into its English or Russian term by binary search over
 * a constant table. lookupCallMethodTerm splits the name after its first "::", and compareTerm
 * serves both the search and the final equality test, so the row order, the comparison and the
 * split have to agree.
 */
#include "answers/CallMethodTermTable.h"

#include <algorithm>
#include <iterator>

#include "answers/TermPair.h"

namespace zorvcore {
namespace {

struct CallMethodTerm {
    const char16_t* prefix;
    const char16_t* method;
    // The Russian text may be null, as for fillCheck; termString is given the pair as it stands.
    TermPair term;
};

// Sorted by prefix, then method name, each without regard to case.
constexpr CallMethodTerm kCallMethodTerms[] = {
    {u"controller::", u"checkStandardVariant", {u"CheckReportStandardVariant", u"ПроверитьСтандартныйВариантОтчета"}},
    {u"controller::", u"composeResult", {u"ComposeResult", u"СкомпоноватьРезультат"}},
    {u"controller::", u"createUserSettingsFormElements",
     {u"CreateUserSettingsFormItems", u"СоздатьЭлементыФормыПользовательскихНастроек"}},
    {u"controller::", u"loadSetting", {u"LoadReportUserSettings", u"ЗагрузитьПользовательскиеНастройкиОтчета"}},
    {u"controller::", u"loadVariant", {u"LoadReportVariant", u"ЗагрузитьВариантОтчета"}},
    {u"controller::", u"processDetails", {u"ProcessReportDetails", u"ОбработатьРасшифровкуОтчета"}},
    {u"controller::", u"read", {u"Read", u"Прочитать"}},
    {u"controller::", u"saveCurrentSelectedSettings",
     {u"SetCurrentUserSettings", u"УстановитьТекущиеПользовательскиеНастройки"}},
    {u"controller::", u"saveSetting", {u"SaveReportUserSettings", u"СохранитьПользовательскиеНастройкиОтчета"}},
    {u"controller::", u"saveVariant", {u"SaveReportVariant", u"СохранитьВариантОтчета"}},
    {u"controller::", u"saveVariantAndCurrentSelectedSettings",
     {u"SaveReportVariantAndCurrentUserSettings", u"СохранитьВариантИТекущиеПользовательскиеНастройкиОтчета"}},
    {u"controller::", u"setCurrentSelectedSettings",
     {u"SetReportCurrentUserSettings", u"УстановитьТекущиеПользовательскиеНастройкиОтчета"}},
    {u"controller::", u"setCurrentVariant", {u"SetCurrentVariant", u"УстановитьТекущийВариант"}},
    {u"controller::", u"switchActivity", {u"SwitchActivity", u"ПереключитьАктивность"}},
    {u"controller::", u"write", {u"Write", u"Записать"}},
    {u"form::", u"fillCheck", {u"FillCheck", nullptr}},
    {u"form::", u"getFuncOptionsParams",
     {u"GetFormFunctionalOptionParameters", u"ПолучитьПараметрыФункциональныхОпцийФормы"}},
    {u"form::", u"loadSetting", {u"LoadFormDataSettings", u"ЗагрузитьНастройкиДанныхФормы"}},
    {u"form::", u"lockProperties", {u"LockFormDataForEdit", u"ЗаблокироватьДанныеФормыДляРедактирования"}},
    {u"form::", u"saveSetting", {u"SaveFormDataSettings", u"СохранитьНастройкиДанныхФормы"}},
    {u"form::", u"setFuncOptionsParams",
     {u"SetFormFunctionalOptionParameters", u"УстановитьПараметрыФункциональныхОпцийФормы"}},
    {u"item::", u"loadSetting", {u"LoadDynamicListUserSettings", u"ЗагрузитьПользовательскиеНастройкиДинамическогоСписка"}},
    {u"item::", u"saveCurrentSelectedSettings",
     {u"SaveDynamicListCurrentUserSettings", u"СохранитьТекущиеПользовательскиеНастройкиДинамическогоСписка"}},
    {u"item::", u"saveSetting", {u"SaveDynamicListUserSettings", u"СохранитьПользовательскиеНастройкиДинамическогоСписка"}},
};

// The prefix must decide first because method names repeat between groups: loadSetting occurs
// under "controller::", "form::" and "item::", each time with a different term.
int compareTerm(const CallMethodTerm& row, std::u16string_view prefix, std::u16string_view method) {
    if (int c = core::compareNoCase(row.prefix, prefix)) return c;
    return core::compareNoCase(row.method, method);
}

}  // namespace

WString lookupCallMethodTerm(std::u16string_view qualifiedName, std::uint32_t languageIndex) {
    auto separator = qualifiedName.find(u"::");
    // Returning here also keeps npos + 2 from wrapping around to 1 in the substr calls below.
    if (separator == std::u16string_view::npos) return {};
    auto prefix = qualifiedName.substr(0, separator + 2);
    // A name that ends with "::" leaves this part empty, which matches no row.
    auto method = qualifiedName.substr(separator + 2);
    // The 0 is a dummy search value; the lambda takes the real key from its captures.
    auto at = std::lower_bound(std::begin(kCallMethodTerms), std::end(kCallMethodTerms), 0,
                               [&](const CallMethodTerm& row, int) { return compareTerm(row, prefix, method) < 0; });
    // The end test goes first because the end must not be dereferenced. A miss can also stop at a
    // real row: "form::read" lands on "form::saveSetting", which the comparison then rejects.
    if (at == std::end(kCallMethodTerms) || compareTerm(*at, prefix, method) != 0) return {};
    return termString(at->term, languageIndex);
}

}  // namespace zorvcore
