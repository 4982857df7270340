// The documents a data-object factory builds from JSON: each document type
// is a class of the process whose objects load their JSON form.
#include "DataReaderServices.h"
#include "DocumentJson.h"
#include "PlatformServices.h"

namespace host {

namespace {

struct JsonDocumentType {
    Guid typeId;
    Guid clsid;
};

constexpr JsonDocumentType kDocumentTypes[] = {
    {kTextDocumentTypeId, kTextDocumentClsid},
    {kFormattedDocumentTypeId, kFormattedDocumentClsid},
    {kGreltDocumentTypeId, kGreltDocumentClsid},
    {kGraphicalSchemeTypeId, kGraphicalSchemeClsid},
};

}  // namespace

ComPtr<core::IUnknown> readJsonDocument(IDataObjectReader* reader, const Guid& typeId) {
    const JsonDocumentType* type = nullptr;
    for (const JsonDocumentType& t : kDocumentTypes)
        if (t.typeId == typeId) type = &t;
    if (!type) return nullptr;
    if (!reader) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader != nullptr");
    const ComPtr<IJsonDocument> document = core::createObject<IJsonDocument>(type->clsid);
    if (!document)
        throw core::Exception(substitute(
            platformText("IDS_DOCUMENT_CLASS_NOT_AVAILABLE", u"The platform cannot make documents of the type %s"),
            {core::to_string(typeId)}));
    document->loadJson(reader->getDocument());
    return ComPtr<core::IUnknown>(document.get());
}

}  // namespace host
