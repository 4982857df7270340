// The writer of the platform's system enumerations: a fixed handful that the
// client's dialogs and messages use, each as
// <enumeration name="..."><value name="..." index="N"/>...</enumeration>
// in the core namespace of managed-application documents.
#include "DataObjectXml.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Application.h"

namespace host {

namespace {

// A fixed table of enumerations is written as XML through the caller's writer, in table order. A
// value's index is not stored anywhere: it is counted from the value's position while writing. The
// writer class holds no state of its own, so repeated calls give the same elements.
struct SystemEnumeration {
    std::u16string_view name;
    std::initializer_list<std::u16string_view> values;
};

// Order matters: "Yes" goes out as 0, "Cancel" as 3 and "Timeout" as 7. Inserting or moving a name
// renumbers those behind it.
const SystemEnumeration kSystemEnumerations[] = {
    {u"DialogReturnCode", {u"Yes", u"No", u"OK", u"Cancel", u"Abort", u"Retry", u"Ignore", u"Timeout"}},
    {u"QuestionDialogMode", {u"YesNo", u"YesNoCancel", u"OK", u"OKCancel", u"RetryCancel", u"AbortRetryIgnore"}},
    {u"MessageStatus", {u"WithoutStatus", u"Ordinary", u"Information", u"Attention", u"Important", u"VeryImportant"}},
};

class SysEnumsWriter final : public core::Counted<ISysEnumsWriter> {
public:
    // The enumeration elements are written as siblings with no element around them, so an
    // enclosing root is up to the caller.
    void writeSysEnums(xml2::IXmlWriter* writer) override {
        if (!writer) throw core::IllegalArgumentException("platform", __LINE__, __FILE__, "writer != nullptr");
        const WString ns = documentNamespace(kCoreNamespacePath);
        for (const SystemEnumeration& enumeration : kSystemEnumerations) {
            writer->writeStartElement(u"enumeration", ns);
            writer->writeAttribute(u"name", WString(enumeration.name));
            // Counting restarts for each enumeration, so "Yes" and "YesNo" both get 0.
            std::int64_t index = 0;
            for (std::u16string_view value : enumeration.values) {
                writer->writeStartElement(u"value", ns);
                writer->writeAttribute(u"name", WString(value));
                writer->writeAttribute(u"index", core::toWString(index++));
                writer->writeEndElement();
            }
            writer->writeEndElement();
        }
    }
};

}  // namespace

core::Result createSysEnumsWriter(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<SysEnumsWriter>(outer, iid, out);
}

}  // namespace host
