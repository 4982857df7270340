// The platform's XML reader class: opened over a stream, it reads the
// document with the stream service's streaming reader (libxml2 without DTDs,
// entity loading or expansion, or network access, and with a size bound).
#include "DebugSupportServices.h"
#include "PlatformServices.h"
#include "XmlStreams.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class PlatformXmlReader final : public core::Counted<core::IXmlStreamReader, xml2::IXmlReader> {
public:
    void open(core::IRandomAccessStream* stream, const core::XmlReaderSettings& settings) override {
        if (reader_) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader not open yet");
        if (!stream) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "stream != nullptr");
        if (settings.version != u"1.0")
            throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "XML version 1.0");
        reader_ = createXmlBodyReader(ComPtr<core::IRandomAccessStream>(stream), settings.maxInputBytes);
    }

    std::int32_t lineNumber() override { return opened()->lineNumber(); }
    std::int32_t columnNumber() override { return opened()->columnNumber(); }
    bool read() override { return opened()->read(); }
    xml2::XmlNodeType nodeType() override { return opened()->nodeType(); }
    WString localName() override { return opened()->localName(); }
    WString namespaceUri() override { return opened()->namespaceUri(); }
    WString value() override { return opened()->value(); }
    bool isEmptyElement() override { return opened()->isEmptyElement(); }
    std::int32_t depth() override { return opened()->depth(); }
    bool getAttribute(const WString& localName, const WString& namespaceUri, WString& value) override {
        return opened()->getAttribute(localName, namespaceUri, value);
    }
    WString readElementText() override { return opened()->readElementText(); }

private:
    xml2::IXmlReader* opened() {
        if (!reader_) throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "reader opened");
        return reader_.get();
    }

    ComPtr<xml2::IXmlReader> reader_;
};

}  // namespace

core::Result createPlatformXmlReader(core::IUnknown* outer, const core::Guid& iid, void** out) {
    return core::createInstanceOf<PlatformXmlReader>(outer, iid, out);
}

}  // namespace host
