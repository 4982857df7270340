// The platform's configuration: where its configuration files are found,
// the reader of their XML, the properties of the running application and
// the name of the machine.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "core/Url.h"
#include "core/Value.h"

namespace core {

// Flags of get_config_file_URL.
inline constexpr std::uint32_t kConfigFilesExisting = 1;  // only files that exist

// The candidate locations of a configuration file, in the order they are
// tried: the directory named by the environment variable ZORV_CONFIG_DIR
// (when set), then the directory "conf" beside the platform library. Each
// URL's text is the file's absolute path. With kConfigFilesExisting only
// regular files that exist are listed. A name that is not a plain file name
// (empty, a path, "." or "..") has no candidates.
std::vector<URL> get_config_file_URL(std::string_view fileName, RODE_Process* process, std::uint32_t flags);

// The properties file of the platform's settings (lines "Name=value", '#'
// starting a comment line), found through get_config_file_URL.
inline constexpr std::string_view kPropConfFileName = "conf.cfg";
// The value of a setting of a properties file; empty when the file or the
// setting is missing (names compare without regard to case).
WString get_config_file_data(std::string_view fileName, std::u16string_view name);

// The name of this machine (its host name); empty when the system does not tell.
WString get_computer_name();

// Settings of the platform's XML reader.
struct XmlReaderSettings {
    WString version = u"1.0";               // the XML version of the documents read (only "1.0")
    std::uint64_t maxInputBytes = 1 << 20;  // the size bound of a document
};

// The platform's XML reader, made by class id. Opened over a stream, the same
// object reads the document through xml2::IXmlReader: DTDs are refused,
// entities are neither loaded nor expanded, nothing is fetched from the
// network, and a document beyond the size bound, like a malformed one,
// raises xml2::XMLException.
struct IXmlStreamReader : IUnknown {
    static constexpr Guid iid = guid("3E5C7A19-0B84-4D62-9F1E-6A2D8C4B7E05");
    static constexpr Guid clsid = guid("17C6DF49-6840-44D0-8B56-2F5D4CA5EE30");
    // Reads from the stream's current position. A second open, or settings
    // the reader does not support, raise core::IllegalArgumentException.
    virtual void open(IRandomAccessStream* stream, const XmlReaderSettings& settings) = 0;
};

// Named values of the running application, shared by everything in the
// process (a process service).
struct IApplicationProperties : IUnknown {
    static constexpr Guid iid = guid("57358488-BF08-4C25-AFD4-374051D5FEBD");
    // Sets (replaces) the value of a property; false when the name is empty
    // or there is no value.
    virtual bool setProperty(const WString& name, IValue* value) = 0;
    // The value of a property; null when it is not set.
    virtual ComPtr<IValue> getProperty(const WString& name) = 0;
};

}  // namespace core
