// The fields of the parameter records the stand-in serializers read: a
// record is a document element (of any name and namespace) whose children
// are its fields, in any order and each at most once unless it repeats.
// Any other child, stray text or a malformed field raises
// kebo::KeboException.
#pragma once
#include <charconv>
#include <cmath>
#include <functional>
#include <span>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "DataObjectXml.h"
#include "PlatformServices.h"

namespace host {

// One field of a record: its element's local name and the step that reads
// the element the reader is on (leaving the reader on its end).
struct RecordField {
    std::u16string_view name;
    std::function<void()> read;
    bool repeats = false;
};

inline void readRecordFields(xml2::IXmlReader* reader, std::span<const RecordField> fields) {
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
    if (!readToDocumentElement(reader)) raiseNotReadable(reader, u"the body holds no record");
    std::vector<bool> seen(fields.size());
    readChildren(reader, [&] {
        const WString name = reader->localName();
        std::size_t index = 0;
        for (const RecordField& field : fields) {
            if (name == field.name) {
                if (seen[index] && !field.repeats) raiseNotReadable(reader, u"a field of the record is given twice");
                seen[index] = true;
                return field.read();
            }
            ++index;
        }
        raiseNotReadable(reader, u"the record holds an unknown element");
    });
}

inline void readRecord(xml2::IXmlReader* reader, std::initializer_list<RecordField> fields) {
    readRecordFields(reader, std::span<const RecordField>(fields.begin(), fields.size()));
}

inline RecordField textField(std::u16string_view name, xml2::IXmlReader* reader, WString& text) {
    return {name, [reader, &text] { text = readOwnText(reader); }};
}
inline RecordField valueField(std::u16string_view name, xml2::IXmlReader* reader, Value& value) {
    return {name, [reader, &value] { value = readValueHolderElement(reader); }};
}
inline RecordField objectField(std::u16string_view name, xml2::IXmlReader* reader, ComPtr<core::IUnknown>& object) {
    return {name, [reader, &object] { object = ComPtr<core::IUnknown>(readValueHolderElement(reader).object()); }};
}
// A whole number of the type as the element's text; `fault` names what is expected.
template <class Number>
inline RecordField wholeNumberField(std::u16string_view name, xml2::IXmlReader* reader, Number& number,
                                    std::u16string_view fault) {
    return {name, [reader, &number, fault] {
                const std::string digits = readOwnText(reader).trimmed().toUtf8();
                Number read = 0;
                const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
                if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
                    raiseNotReadable(reader, fault);
                number = read;
            }};
}
inline RecordField numberField(std::u16string_view name, xml2::IXmlReader* reader, std::uint32_t& number) {
    return wholeNumberField(name, reader, number, u"an unsigned 32-bit number is expected");
}
inline RecordField signedField(std::u16string_view name, xml2::IXmlReader* reader, std::int32_t& number) {
    return wholeNumberField(name, reader, number, u"a signed 32-bit number is expected");
}
inline RecordField booleanField(std::u16string_view name, xml2::IXmlReader* reader, bool& flag) {
    return {name, [reader, &flag] {
                const WString text = readOwnText(reader).trimmed();
                if (text.equalsNoCase(u"true") || text == u"1") flag = true;
                else if (text.equalsNoCase(u"false") || text == u"0") flag = false;
                else raiseNotReadable(reader, u"true or false is expected");
            }};
}
inline RecordField uuidField(std::u16string_view name, xml2::IXmlReader* reader, Guid& id) {
    return {name, [reader, &id] {
                if (!core::from_string(std::u16string_view(readOwnText(reader).trimmed()), id))
                    raiseNotReadable(reader, u"a UUID is expected");
            }};
}

// A number (a finite one for doubles) in the attribute of the element the
// reader is on; 0 when it is absent.
template <class Number>
Number numberAttribute(xml2::IXmlReader* reader, std::u16string_view name) {
    WString text;
    if (!reader->getAttribute(WString(name), {}, text)) return 0;
    const std::string digits = text.trimmed().toUtf8();
    Number value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    bool valid = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
    if constexpr (std::is_floating_point_v<Number>) valid = valid && std::isfinite(value);
    if (!valid) raiseNotReadable(reader, u"an attribute holds no number of its kind");
    return value;
}

}  // namespace host
