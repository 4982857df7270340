// The picture collection's answers: "PictureCollection" lists each picture
// (its composite id, name, format and size in bytes); "PictureCollectionItem"
// tells one picture's format and size.
#include "PictureImages.h"

namespace host {

namespace {

constexpr std::u16string_view kNamespace = u"/8.2/tarmex/ws";

WString sizeText(std::size_t size) { return core::toWString(static_cast<std::uint64_t>(size)); }

}  // namespace

// A null collection still gives a complete answer: ids stays empty, the loop does not run, and the
// root element closes without children, so the collection is not touched again.
void writePictureCollectionInfoAnswer(xml2::IXmlWriter* writer, IPictureCollection* collection) {
    writer->writeStartElement(u"PictureCollection", WString(kNamespace));
    std::vector<CompositeID> ids;
    if (collection) collection->listItems(ids);
    for (const CompositeID& id : ids) {
        PictureCollectionItem item;
        // An id that listItems reports but findItem cannot resolve is left out entirely, so a
        // half-filled item never reaches the answer.
        if (!collection->findItem(id, item)) continue;
        writer->writeStartElement(u"picture", WString(kNamespace));
        writer->writeAttribute(u"id", compositeIdText(id));
        writer->writeAttribute(u"name", item.name);
        writer->writeAttribute(u"format", item.format);
        writer->writeAttribute(u"size", core::toWString(item.size));
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

void writePictureCollectionItemAnswer(xml2::IXmlWriter* writer, const core::QelPicture& picture) {
    writer->writeStartElement(u"PictureCollectionItem", WString(kNamespace));
    // A picture without an object gives the bare element: the absence of both attributes is how
    // the answer shows that there is nothing to describe.
    if (picture.object()) {
        writer->writeAttribute(u"format", picture.object()->getFormat());
        writer->writeAttribute(u"size", sizeText(picture.object()->getData().size()));
    }
    writer->writeEndElement();
}

}  // namespace host
