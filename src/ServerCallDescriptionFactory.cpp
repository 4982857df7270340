/*
 * Builds short texts that describe a running server call and makes one current while a handler
 * works. Apart from createText, the factory methods compose their text in a lambda, directly or by
 * delegation; finished runs it once through RichDescription in the current process's language and
 * keeps only the string in a TextCallDescription. Terms come from fixed English and Russian pairs
 * or from the sorted method table, and presentations from multi-language strings that the
 * application resolves. CallDescriptionScope then puts a description into the resource registry
 * and later restores its predecessor.
 */
#include "ServerCallDescriptionFactory.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "host/Registry.h"
#include "host/RequestServices.h"

namespace zorvcore {
namespace {

// One table row; prefix keeps its trailing "::", so it compares directly with the part that
// lookupCallMethodTerm cuts off.
struct CallMethodTerm {
    const char16_t* prefix;
    const char16_t* method;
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

// The method counts only when the prefixes tie. The table has to be sorted by this same order,
// because the binary search relies on it.
int compareTerm(const CallMethodTerm& row, std::u16string_view prefix, std::u16string_view method) {
    if (int c = core::compareNoCase(row.prefix, prefix)) return c;
    return core::compareNoCase(row.method, method);
}

// A description whose text was computed when it was made.
class TextCallDescription : public CountedObject<zorv::IServerCallDescription> {
public:
    explicit TextCallDescription(WString text) : text_(std::move(text)) {}
    // The language argument has no effect, since the text was already fixed when the object was
    // made.
    WString getText(std::uint32_t) override { return text_; }

private:
    WString text_;
};

// A rich description computes its text from its parts; a text asked for
// again while it is being computed (further down the same call chain) is empty.
class RichDescription {
public:
    explicit RichDescription(std::function<WString(std::uint32_t)> compute) : compute_(std::move(compute)) {}
    WString getText(std::uint32_t languageIndex) {
        // Declared before the increment, so the count is undone on both returns and also when
        // compute_ throws. A count left behind would make later texts of the same object empty.
        struct Nesting {
            std::atomic<int>& counter;
            ~Nesting() { --counter; }
        } nesting{counter_};
        // The outer call raises the counter from 0 to 1 and computes; a call from inside compute_
        // raises it to 2 and returns empty, which stops endless recursion.
        if (++counter_ >= 2) return {};
        return compute_(languageIndex);
    }

private:
    std::function<WString(std::uint32_t)> compute_;
    std::atomic<int> counter_{0};
};

// Evaluates the text at once: the lambdas capture the factory methods' parameters by reference and
// must not be run after those methods return, so only the finished string goes into the result.
IServerCallDescriptionFactory::Description finished(RichDescription& rich) {
    std::uint32_t language = 0;
    // Without a current process the index stays 0, for which termString gives the English text.
    if (auto* process = core::current_process()) language = process->currentLanguageIndex();
    return IServerCallDescriptionFactory::Description(new TextCallDescription(rich.getText(language)));
}

// Form and Call in language 0 give "Form.Call"; with names "Orders" they give "Form.Call :
// Orders".
WString termListText(const TermPair& term1, const TermPair& term2, const WString& names, std::uint32_t language) {
    WString text = termString(term1, language) + u"." + termString(term2, language);
    if (!names.empty()) text += u" : " + names;
    return text;
}

}  // namespace

ZORV_CLASS_RECORD(serverCallDescriptions, &CLSID_ServerCallDescriptionFactory,
                  &createNotAggregatable<ServerCallDescriptionFactory>, core::kClassKindUncounted)

WString termString(const TermPair& term, std::uint32_t languageIndex) {
    // Index 1 alone selects Russian. Other indexes, and a null Russian text as in the fillCheck
    // row, use the English text, which therefore must not be null.
    return WString(languageIndex == 1 && term.russian ? term.russian : term.english);
}

WString lookupCallMethodTerm(std::u16string_view qualifiedName, std::uint32_t languageIndex) {
    auto separator = qualifiedName.find(u"::");
    if (separator == std::u16string_view::npos) return {};
    // In "form::saveSetting" the separator is at 4, so the prefix is "form::" and the method
    // "saveSetting". A second "::" would stay in the method part.
    auto prefix = qualifiedName.substr(0, separator + 2);
    auto method = qualifiedName.substr(separator + 2);
    auto at = std::lower_bound(std::begin(kCallMethodTerms), std::end(kCallMethodTerms), 0,
                               [&](const CallMethodTerm& row, int) { return compareTerm(row, prefix, method) < 0; });
    // lower_bound gives the first row not ordered before the key, which may be another method, so
    // equality still has to be tested.
    if (at == std::end(kCallMethodTerms) || compareTerm(*at, prefix, method) != 0) return {};
    return termString(at->term, languageIndex);
}

WString multiLangTextForLanguage(const MultiLangString& text, std::uint32_t languageIndex) {
    if (text.empty()) return {};
    // A missing service, target or application interface is passed down as null to the check below
    // and makes the result empty instead of raising an error.
    auto* targets = core::queryService<host::ICallTargetService>();
    auto target = targets ? core::query<host::ICallTarget>(targets->getCallTarget(nullptr).get()) : nullptr;
    auto application = target ? core::query<host::IManagedApplication>(target->getManagedApplication().get()) : nullptr;
    if (!application) return {};
    std::vector<WString> texts;
    application->getLanguageTexts(text.translations(), texts);
    // The bounds check comes first because the index may exceed the list. With texts {"",
    // "Заказ"}, index 1 gives "Заказ" here, while indexes 0 and 5 reach it through the loop.
    if (languageIndex < texts.size() && !texts[languageIndex].empty()) return texts[languageIndex];
    for (const auto& t : texts)
        if (!t.empty()) return t;
    return {};
}

ServerCallDescriptionFactory& serverCallDescriptions() {
    static ServerCallDescriptionFactory factory;
    return factory;
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createText(const WString& text) {
    return Description(new TextCallDescription(text));
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createNamePair(const char16_t* resource,
                                                                                       const char16_t* command) {
    // A null pointer is replaced by an empty string before WString is built from it. The dot
    // stays: resource "a" with a null command gives "a.".
    RichDescription rich([&](std::uint32_t) {
        return WString(resource ? resource : u"") + u"." + WString(command ? command : u"");
    });
    return finished(rich);
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createTermPair(const TermPair& term1,
                                                                                       const TermPair& term2) {
    RichDescription rich([&](std::uint32_t language) { return termListText(term1, term2, {}, language); });
    return finished(rich);
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createModuleMethod(
    host::IInfoBaseContext* context, const Guid& moduleId, const WString& method) {
    RichDescription rich([&](std::uint32_t language) {
        WString text = termString(terms::CommonModule, language) + u"." + termString(terms::Call, language);
        auto names = core::query<host::ICommonModuleNames>(context);
        WString module;
        // The method appears only together with a resolved module name; otherwise the text ends
        // after the two terms.
        if (names && names->findCommonModuleName(moduleId, language, module)) text += u" : " + module + u"." + method;
        return text;
    });
    return finished(rich);
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createTermListA(core::IUnknown*,
                                                                                        const TermPair& term1,
                                                                                        const TermPair& term2,
                                                                                        const WString& names) {
    RichDescription rich([&](std::uint32_t language) { return termListText(term1, term2, names, language); });
    return finished(rich);
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createTermListB(
    core::IUnknown*, const TermPair& term1, const TermPair& term2, const std::vector<MultiLangString>& names) {
    RichDescription rich([&](std::uint32_t language) {
        WString joined;
        // Names that resolve to "A" and "B" give "A; B". An empty vector leaves joined empty, and
        // termListText then omits the colon.
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) joined += u"; ";
            joined += multiLangTextForLanguage(names[i], language);
        }
        return termListText(term1, term2, joined, language);
    });
    return finished(rich);
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createTermListC(core::IUnknown* context,
                                                                                        const TermPair& term1,
                                                                                        const TermPair& term2,
                                                                                        const MultiLangString& name) {
    // A list of one name gets no separator, and a name without text leaves just the two terms.
    return createTermListB(context, term1, term2, std::vector<MultiLangString>{name});
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createFormCall(core::IUnknown*,
                                                                                       const MultiLangString& formName,
                                                                                       const WString& method) {
    RichDescription rich([&](std::uint32_t language) {
        WString text = termString(terms::Form, language);
        WString term;
        if (!method.empty()) {
            term = lookupCallMethodTerm(method, language);
            text += u"." + (term.empty() ? termString(terms::Call, language) : term);
        }
        WString name = multiLangTextForLanguage(formName, language);
        if (!name.empty()) {
            text += u" : " + name;
            // A known method is already shown by its term, so its raw name is added only when the
            // lookup failed. For form "Orders" in language 0, "form::saveSetting" gives
            // "Form.SaveFormDataSettings : Orders", "doWork" gives "Form.Call :
            // Orders.Module.doWork", and an empty method gives "Form : Orders".
            if (term.empty() && !method.empty()) text += u"." + termString(terms::Module, language) + u"." + method;
        }
        return text;
    });
    return finished(rich);
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createAttributeAccess(
    INamedObjectProvider* provider, const TermPair& term, const WString& name, const std::vector<WString>& path,
    const WString& /*text: kept with the object, not part of the description*/) {
    // A null provider leaves object null, which is why the lambda may use provider after testing
    // object alone.
    auto object = provider ? provider->findObject(name) : nullptr;
    RichDescription rich([&](std::uint32_t language) {
        WString objectPart, pathPart;
        if (object) {
            objectPart = multiLangTextForLanguage(object->getPresentation(), language);
            provider->attach(object.get());
            auto current = object;
            // Goes down one level per element, each child becoming the parent for the next. The
            // first element without a child ends the walk, and the parts found so far are kept.
            for (const WString& element : path) {
                auto child = current->getChild(element);
                if (!child) break;
                WString part = multiLangTextForLanguage(child->getPresentation(), language);
                if (part.empty()) part = multiLangTextForLanguage(child->getPresentation(), 0);
                if (!pathPart.empty()) pathPart += u".";
                pathPart += part;
                current = child;
            }
        }
        // Term Form, name "X", object text "Order" and path parts "Goods" and "Price" give "Form.X
        // : Order.Attribute.Goods.Price" in language 0. The raw name stays even when no object was
        // found.
        WString result = termString(term, language) + u"." + name;
        if (!objectPart.empty()) result += u" : " + objectPart;
        if (!pathPart.empty()) result += u"." + termString(terms::Attribute, language) + u"." + pathPart;
        return result;
    });
    return finished(rich);
}

CallDescriptionScope::CallDescriptionScope(core::ComPtr<zorv::IServerCallDescription> description)
    : description_(std::move(description)) {
    if (auto* registry = core::queryService<host::IResourceRegistry>()) {
        // Has to be read before the next line overwrites it.
        previous_ = registry->getCurrentCall();
        registry->setCurrentCall(description_.get());
    }
}

CallDescriptionScope::~CallDescriptionScope() {
    // Runs before the members are destroyed, so description_ is still held while the registry
    // switches away from it. Nested scopes must end in reverse order of creation, or an outdated
    // description becomes current.
    if (auto* registry = core::queryService<host::IResourceRegistry>()) registry->setCurrentCall(previous_.get());
}

}  // namespace zorvcore
