/*
 * Builds the texts that describe a running server call, such as "Form.Call", out of bilingual
 * terms and names. Each create method but createText and createTermListC wraps its composition in
 * a local RichDescription, and finished() runs it at once in the process's language and stores the
 * result in a counted TextCallDescription. What the caller gets is therefore a fixed text that
 * keeps no hold on the context, the objects or the names it came from.
 */
#include "answers/ServerCallDescriptionFactory.h"

#include <atomic>
#include <functional>

#include "answers/CallMethodTermTable.h"
#include "answers/MultiLangString.h"
#include "host/RequestServices.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

// A description whose text was computed when it was made.
class TextCallDescription : public CountedObject<zorv::IServerCallDescription> {
public:
    explicit TextCallDescription(WString text) : text_(std::move(text)) {}
    // The language index is ignored: the text was fixed when the description was made.
    WString getText(std::uint32_t) override { return text_; }

private:
    WString text_;
};

// A rich description computes its text from its parts; a text asked for
// again while it is being computed (further down the same call chain) is empty.
class RichDescription {
public:
    explicit RichDescription(std::function<WString(std::uint32_t)> compute) : compute_(std::move(compute)) {}
    // The counter tells a nested request from the outer one. The outer call raises it from 0 to 1
    // and computes; a call from within compute_ raises it to 2, returns empty text and lowers it
    // to 1 again, which ends the recursion.
    WString getText(std::uint32_t languageIndex) {
        // Made before the increment, so that its destructor lowers the counter on every way out,
        // the early return and an exception from compute_ included.
        struct Nesting {
            std::atomic<int>& counter;
            ~Nesting() { --counter; }
        } nesting{counter_};
        if (++counter_ >= 2) return {};
        return compute_(languageIndex);
    }

private:
    std::function<WString(std::uint32_t)> compute_;
    std::atomic<int> counter_{0};
};

// Computes the text before returning. The lambdas of the create methods capture their parameters
// by reference, which holds only because the computation ends here; keeping the RichDescription
// beyond the create method would leave those references dangling.
IServerCallDescriptionFactory::Description finished(RichDescription& rich) {
    return IServerCallDescriptionFactory::Description(new TextCallDescription(rich.getText(processLanguageIndex())));
}

// The name of the configuration's common module in the language; empty when
// the configuration has no such module.
WString commonModuleName(host::IInfoBaseContext* context, const Guid& moduleId, std::uint32_t language) {
    // A null context gives a null configuration and so an empty name, not a failure; the same goes
    // for an unknown module or an absent property service.
    const core::ComPtr<host::IConfigurationObject> configuration = context ? context->getConfigurationObject() : nullptr;
    if (!configuration) return {};
    const core::ComPtr<core::IUnknown> object =
        configuration->findMetadataObject(host::kCommonModuleMetadataClassId, moduleId);
    const auto module = core::query<host::ICommonModule>(object.get());
    auto* properties = core::queryService<host::IPropertyService>();
    if (!module || !properties) return {};
    return properties->getPropertyText(module.get(), host::kNamePropertyId, language);
}

// With the terms Form and Call and the names "A; B", the English text is "Form.Call : A; B";
// without names it ends after the second term.
WString termListText(const TermPair& term1, const TermPair& term2, const WString& names, std::uint32_t language) {
    WString text = termString(term1, language) + u"." + termString(term2, language);
    if (!names.empty()) text += u" : " + names;
    return text;
}

}  // namespace

ZORV_CLASS_RECORD(serverCallDescriptions, &CLSID_ServerCallDescriptionFactory,
                  &createNotAggregatable<ServerCallDescriptionFactory>, core::kClassKindUncounted)

ServerCallDescriptionFactory& serverCallDescriptions() {
    // One instance for the whole module, made on the first call; its initialisation is thread-safe
    // by the language.
    static ServerCallDescriptionFactory factory;
    return factory;
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createText(const WString& text) {
    return Description(new TextCallDescription(text));
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createNamePair(const char16_t* resource,
                                                                                       const char16_t* command) {
    // Resource and command are plain names, so the language plays no part. A null pointer counts
    // as empty text but the dot stays: a null command gives "resource.".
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
        const WString module = commonModuleName(context, moduleId, language);
        // The method is shown only behind a module name, as in "CommonModule.Call : Name.method";
        // when the name cannot be found, the text stops at "CommonModule.Call".
        if (!module.empty()) text += u" : " + module + u"." + method;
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
        // The separator goes before each name but the first, and a name without text still keeps
        // its place: "A", "" and "B" give "A; ; B".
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
    return createTermListB(context, term1, term2, std::vector<MultiLangString>{name});
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createFormCall(core::IUnknown*,
                                                                                       const MultiLangString& formName,
                                                                                       const WString& method) {
    // The text depends on whether the method has a term of its own. For form F, a method with the
    // term T gives "Form.T : F"; a method m without one gives "Form.Call : F.Module.m"; no method
    // gives "Form : F". Without a form name, everything from the colon on is dropped, the method's
    // name too.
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
            if (term.empty() && !method.empty()) text += u"." + termString(terms::Module, language) + u"." + method;
        }
        return text;
    });
    return finished(rich);
}

IServerCallDescriptionFactory::Description ServerCallDescriptionFactory::createAttributeAccess(
    host::IInfoBaseContext* context, host::INamedObjectProvider* object, const TermPair& term, const WString& name,
    const std::vector<WString>& path, const WString& /*text: kept with the object, not part of the description*/) {
    // Copies the presentation's language and text pairs into a MultiLangString, so that the choice
    // of language follows the same rule as for the other names.
    auto presentationOf = [](host::INamedObject* named, std::uint32_t language) {
        MultiLangString text;
        for (const auto& [code, value] : named->getPresentation()) text.set(code, value);
        return multiLangTextForLanguage(text, language);
    };
    RichDescription rich([&](std::uint32_t language) {
        WString objectPart, pathPart;
        if (object) {
            // The object must be attached to the context before currentObject() is asked, since
            // the path is walked from that object.
            object->attach(context);
            auto current = core::query<host::INamedObject>(object->currentObject().get());
            if (current) objectPart = presentationOf(current.get(), language);
            for (const WString& element : path) {
                auto child = current ? current->getChild(element) : nullptr;
                // The first element that cannot be found ends the walk, and the parts gathered so
                // far stay: for a path a, x, b with x unknown, only a is shown.
                if (!child) break;
                WString part = presentationOf(child.get(), language);
                // An element without a text in the wanted language is tried again with language
                // index 0, so that it is less likely to leave a gap in the path.
                if (part.empty()) part = presentationOf(child.get(), 0);
                if (!pathPart.empty()) pathPart += u".";
                pathPart += part;
                current = child;
            }
        }
        WString result = termString(term, language) + u"." + name;
        // The parts are independent. In full the English text reads "Term.name :
        // Object.Attribute.a.b"; an object without a presentation drops only its own part, and an
        // empty path drops the Attribute part.
        if (!objectPart.empty()) result += u" : " + objectPart;
        if (!pathPart.empty()) result += u"." + termString(terms::Attribute, language) + u"." + pathPart;
        return result;
    });
    return finished(rich);
}

}  // namespace zorvcore
