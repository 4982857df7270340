// Reading the publication file.
#include "Publication.h"

#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "HostProcess.h"
#include "components/FileInfoBaseServices.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "host/ExtensionHeaders.h"
#include "host/SeancePool.h"

#ifndef ZORV_DEFAULT_INFOBASE
#error "ZORV_DEFAULT_INFOBASE must name the default publication file"
#endif

namespace zorvhost {

namespace {

// Ordered: the added headers keep the order of the publication.
using json = nlohmann::ordered_json;

// The headers the front sets itself; a publication cannot redefine them.
constexpr std::string_view kOwnHeaders[] = {host::headers::kConnectString, host::headers::kBaseLocation,
                                            host::headers::kApplicationName, host::headers::kServicesReuseSeances};
// The user the web server authenticated: only the front could name it, from
// an authentication of its own (this front has none), never a publication.
constexpr std::string_view kAuthenticatedUserHeader = host::headers::kServerUserName;

// The single way out for a refused publication: the checks below throw core::Exception through it,
// and loadPublication adds the file's path to the message. Being [[noreturn]], it can end a branch
// that would otherwise have to return a value.
[[noreturn]] void fail(const std::string& message) { throw core::Exception(core::WString::fromUtf8(message)); }

// Tells whether a character may stand in a header name. The test for 0 is needed because strchr
// also finds the terminating zero of its string. The parameter is unsigned because isalnum is
// undefined for negative values.
bool isTokenChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Refuses CR, LF and NUL, which could end a header line early and let the rest of the value pass
// for another header. An empty value is accepted.
bool isFieldValue(std::string_view v) {
    for (unsigned char c : v)
        if (c == '\r' || c == '\n' || c == 0) return false;
    return true;
}

// A member that is null counts as left out. `required` refuses only a missing member: an empty
// string passes, and the caller checks for it where that matters.
std::string memberString(const json& root, const char* name, bool required) {
    auto it = root.find(name);
    if (it == root.end() || it->is_null()) {
        if (required) fail(std::string("the member \"") + name + "\" is missing");
        return {};
    }
    if (!it->is_string()) fail(std::string("the member \"") + name + "\" must be a string");
    return it->get<std::string>();
}

// A relative path made absolute against `directory` (the current directory when empty).
std::string resolvePath(const std::string& text, const std::string& directory) {
    std::filesystem::path path(text);
    if (path.is_relative()) {
        std::filesystem::path base = directory.empty() ? std::filesystem::current_path() : std::filesystem::path(directory);
        path = std::filesystem::absolute(base / path);
    }
    // The normalization works on the text alone and does not look at the disk: "../db" against
    // /etc/zorv becomes /etc/db, whether or not either exists, and symbolic links are not
    // followed.
    return path.lexically_normal().string();
}

// Resolves a relative File path against `directory` and rebuilds the text with quoted values.
std::string resolveConnectString(const std::string& text, const std::string& directory) {
    core::ParamsWString params(core::WString::fromUtf8(text));
    if (params.items().empty()) fail("the connect string has no parameters");
    core::WString file;
    // A connect string without File is not an error here; it is only written out anew. A blank
    // File is refused, since resolving an empty path would quietly yield the publication's own
    // directory.
    if (params.get(u"File", file)) {
        if (file.isBlank()) fail("the File parameter of the connect string is empty");
        params.set(u"File", core::WString::fromUtf8(resolvePath(file.toUtf8(), directory)));
    }
    return params.toString().toUtf8();
}

std::string normalizeBaseLocation(std::string text) {
    // Reads the bytes as unsigned, so the bytes of non-ASCII UTF-8 letters, all 0x80 or above,
    // pass, while control characters fall under the test against the blank.
    for (unsigned char c : text)
        if (c <= ' ' || c == '?' || c == '#' || c == 0x7F) fail("the base location may not contain blanks, '?' or '#'");
    // An empty location is allowed and means the root. Trailing slashes are cut next, so "/"
    // becomes "" and "/app/" becomes "/app", and later code can append a path that starts with a
    // slash.
    if (!text.empty() && text.front() != '/')
        fail("the member \"baseLocation\" must start with '/' (\"/" + text + "\")");
    while (!text.empty() && text.back() == '/') text.pop_back();
    // Runs after the trimming, so only doubled slashes inside the path are refused: "/a//b" fails,
    // while "/a//" has already become "/a".
    if (text.find("//") != std::string::npos) fail("the base location has an empty segment");
    return text;
}

// Turns a JSON value into header text. Numbers are written as the JSON library prints them, so
// 1.50 becomes "1.5"; a value that must keep its exact spelling has to be given as a string. Null,
// arrays and objects are refused.
std::string headerValueText(const std::string& name, const json& value) {
    std::string text;
    if (value.is_string()) text = value.get<std::string>();
    else if (value.is_boolean()) text = value.get<bool>() ? "true" : "false";
    else if (value.is_number()) text = value.dump();
    else fail("the value of the header \"" + name + "\" must be a string, number or boolean");
    if (!isFieldValue(text)) fail("the value of the header \"" + name + "\" contains a line break");
    return text;
}

// A component's module name: the <name> of its library lib<name>.so, never a path.
bool isModuleName(std::string_view name) {
    // The name becomes part of a file name, so no slash gets through, and a leading dot is
    // refused, which rules out "." and "..".
    if (name.empty() || name.front() == '.') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// Strict about the type: 0, 1 or "true" in quotes are refused rather than converted.
bool memberFlag(const json& root, const char* name, bool fallback) {
    auto it = root.find(name);
    if (it == root.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) fail(std::string("the member \"") + name + "\" must be true or false");
    return it->get<bool>();
}

PublicationDebug debugFromJson(const json& root) {
    PublicationDebug debug;
    // Without the member, or with null, the defaults of PublicationDebug stand.
    auto it = root.find("debug");
    if (it == root.end() || it->is_null()) return debug;
    if (!it->is_object()) fail("the member \"debug\" must be an object with \"mode\", \"address\" and \"attach\"");
    if (auto mode = it->find("mode"); mode != it->end() && !mode->is_null()) {
        // The type is tested before the value is read, because reading a number out of a string
        // would throw the JSON library's own exception instead of this message. Negative numbers
        // and fractions such as 1.0 are not unsigned and are refused as well.
        if (!mode->is_number_unsigned() || mode->get<std::uint64_t>() > 2)
            fail("the member \"debug.mode\" must be 0 (off), 1 (TCP) or 2 (HTTP)");
        debug.mode = static_cast<std::uint32_t>(mode->get<std::uint64_t>());
    }
    if (auto address = it->find("address"); address != it->end() && !address->is_null()) {
        if (!address->is_string()) fail("the member \"debug.address\" must be a string");
        debug.address = address->get<std::string>();
        if (!isFieldValue(debug.address)) fail("the member \"debug.address\" contains a line break");
    }
    // Checked after both members are read, since the rule joins them: with mode 0 the address may
    // be missing, with 1 or 2 it may not be blank.
    if (debug.mode != 0 && core::WString::fromUtf8(debug.address).isBlank())
        fail("the member \"debug.address\" is needed when \"debug.mode\" is not 0");
    debug.attach = memberFlag(*it, "attach", false);
    return debug;
}

// A whole number of a member of the object `group` within [least, most]; the
// fallback when it is left out.
std::uint64_t wholeNumber(const json& object, const char* group, const char* name, std::uint64_t fallback,
                          std::uint64_t least, std::uint64_t most) {
    // The parser stores a number as unsigned only when it is written as a non-negative integer, so
    // -1 and 5.0 fail the type test. Both bounds are inclusive. A failures value of 0 in
    // loginThrottle, where the least is 1, is refused with "must be a whole number from 1 to
    // 31536000".
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() < least || it->get<std::uint64_t>() > most)
        fail(std::string("the member \"") + group + "." + name + "\" must be a whole number from " +
             std::to_string(least) + " to " + std::to_string(most));
    return it->get<std::uint64_t>();
}

// The member "loginThrottle": each figure a whole number, the defaults for those left out.
backend::LoginThrottleSettings loginThrottleFromJson(const json& root) {
    backend::LoginThrottleSettings settings;
    auto it = root.find("loginThrottle");
    if (it == root.end() || it->is_null()) return settings;
    if (!it->is_object()) fail("the member \"loginThrottle\" must be an object");
    // The upper bound for the figures, 31,536,000, fits in 32 bits, so the cast in the loop below
    // loses nothing.
    constexpr std::uint64_t kYear = 86400 * 365;
    // Each row ties a member's name to the field it fills and to its least value. The pointers
    // lead into the local `settings`, so the loop writes straight into the result; a new figure
    // needs only a new row.
    const struct {
        const char* name;
        std::uint32_t* figure;
        std::uint64_t least;
    } figures[] = {
        {"failures", &settings.failures, 1},
        {"lockSeconds", &settings.lockSeconds, 0},
        {"maxLockSeconds", &settings.maxLockSeconds, 0},
        {"maxDelaySeconds", &settings.maxDelaySeconds, 0},
        {"secondFactorFailures", &settings.secondFactorFailures, 1},
    };
    // The field's present value is passed as the fallback, so a figure left out keeps its default.
    for (const auto& f : figures)
        *f.figure = static_cast<std::uint32_t>(wholeNumber(*it, "loginThrottle", f.name, *f.figure, f.least, kYear));
    return settings;
}

PublicationConnections connectionsFromJson(const json& root) {
    PublicationConnections c;
    auto it = root.find("connections");
    if (it == root.end() || it->is_null()) return c;
    if (!it->is_object())
        fail("the member \"connections\" must be an object with \"max\", \"perAddress\", \"bodySeconds\" and "
             "\"bodyMinRate\"");
    // The limits are held to the 32-bit range, up to 4294967295. Only bodyMinRate may be 0; a cap
    // or a deadline of 0 is refused.
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
    c.max = wholeNumber(*it, "connections", "max", c.max, 1, kMost);
    c.perAddress = wholeNumber(*it, "connections", "perAddress", c.perAddress, 1, kMost);
    c.bodySeconds = wholeNumber(*it, "connections", "bodySeconds", c.bodySeconds, 1, kMost);
    c.bodyMinRate = wholeNumber(*it, "connections", "bodyMinRate", c.bodyMinRate, 0, kMost);
    return c;
}

// The reuse settings as the platform reads them, so that a malformed text
// is refused when the publication is read rather than on each request.
std::string reuseSettingsText(const std::string& text) {
    // An empty text, which is also what a missing member gives, means that no reuse settings were
    // made, and it skips the check.
    if (text.empty()) return text;
    if (!isFieldValue(text)) fail("the member \"servicesReuseSeances\" contains a line break");
    core::ComPtr<host::ISeanceReuseSettings> settings;
    if (core::failed(host::createPlatformObject(host::ISeanceReuseSettings::clsid, host::ISeanceReuseSettings::iid,
                                                settings.putVoid())) ||
        !settings)
        fail("the member \"servicesReuseSeances\" cannot be checked");
    // Only whether parse() throws matters: the parsed object is dropped and the text is returned
    // as it was written.
    try {
        settings->parse(core::WString::fromUtf8(text));
    } catch (const core::Exception& e) {
        fail("the member \"servicesReuseSeances\" is malformed: " + e.description().toUtf8());
    }
    return text;
}

// A positive whole number of bytes; `fallback` when the member is absent or null.
std::uint64_t memberBytes(const json& root, const char* name, std::uint64_t fallback) {
    // Zero is refused rather than read as "no limit"; whoever wants the default leaves the member
    // out.
    const auto it = root.find(name);
    if (it == root.end() || it->is_null()) return fallback;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0)
        fail(std::string("the member \"") + name + "\" must be a positive whole number of bytes");
    return it->get<std::uint64_t>();
}

// Builds the publication member by member, and the first bad one throws, so a caller never sees a
// half-filled result. Members with names not looked up here are ignored without a message, so a
// misspelt optional member leaves its default in force.
Publication fromJson(const json& root, const std::string& directory) {
    if (!root.is_object()) fail("the publication must be a JSON object");
    Publication p;
    p.connectString = memberString(root, "connectString", true);
    // Tested before the string is parsed, so that a blank one gets a message of its own.
    if (core::WString::fromUtf8(p.connectString).isBlank()) fail("the member \"connectString\" is empty");
    p.connectString = resolveConnectString(p.connectString, directory);
    p.baseLocation = normalizeBaseLocation(memberString(root, "baseLocation", false));
    p.applicationName = memberString(root, "applicationName", false);
    if (!isFieldValue(p.applicationName)) fail("the member \"applicationName\" contains a line break");

    // The fallbacks are the defaults already in `p`, which keeps them in one place, the
    // declaration of Publication.
    p.bodyLimit = memberBytes(root, "bodyLimit", p.bodyLimit);
    p.uploadLimit = memberBytes(root, "uploadLimit", p.uploadLimit);
    p.secure = memberFlag(root, "secure", false);
    p.runInline = memberFlag(root, "runInline", false);
    p.tempFilesPath = memberString(root, "tempFilesPath", false);
    // An empty path has to stay empty: resolvePath would turn it into the publication's directory.
    if (!p.tempFilesPath.empty()) p.tempFilesPath = resolvePath(p.tempFilesPath, directory);
    p.debug = debugFromJson(root);
    p.loginThrottle = loginThrottleFromJson(root);
    p.connections = connectionsFromJson(root);
    p.servicesReuseSeances = reuseSettingsText(memberString(root, "servicesReuseSeances", false));
    // The order is kept, because LibraryHandler loads the components in this order and stops at
    // the first that fails.
    if (auto it = root.find("components"); it != root.end() && !it->is_null()) {
        if (!it->is_array()) fail("the member \"components\" must be an array of module names");
        for (const auto& item : *it) {
            if (!item.is_string() || !isModuleName(item.get<std::string>()))
                fail("the member \"components\" must be an array of module names (letters, digits, '_', '-', '.')");
            p.components.push_back(item.get<std::string>());
        }
    }
    if (auto it = root.find("trustedProxies"); it != root.end() && !it->is_null()) {
        if (!it->is_array()) fail("the member \"trustedProxies\" must be an array of IP addresses");
        for (const auto& item : *it) {
            if (!item.is_string()) fail("the member \"trustedProxies\" must be an array of IP addresses");
            boost::system::error_code ec;
            auto address = boost::asio::ip::make_address(item.get<std::string>(), ec);
            if (ec) fail("\"" + item.get<std::string>() + "\" in \"trustedProxies\" is not an IP address");
            // Stores the address as the library prints it, not as it was written, so that
            // different spellings compare equal as text: "0:0:0:0:0:0:0:1" is kept as "::1".
            p.trustedProxies.push_back(address.to_string());
        }
    }
    if (auto it = root.find("headers"); it != root.end() && !it->is_null()) {
        if (!it->is_object()) fail("the member \"headers\" must be an object of header names and values");
        for (const auto& [name, value] : it->items()) {
            // The prefix matches in any letter case. The length test refuses a bare "Ovra-" with
            // nothing after it.
            if (name.size() <= 5 || core::compareNoCase(std::string_view(name).substr(0, 5), "Ovra-") != 0)
                fail("the header \"" + name + "\" in \"headers\" is not an Ovra- header");
            // The name goes into a header line as it stands, so a blank, a colon or a line break
            // in it would spoil the line.
            for (unsigned char c : name)
                if (!isTokenChar(c)) fail("the header name \"" + name + "\" is not a valid header name");
            // Header names are the same whatever their letter case, so this comparison and the two
            // after it ignore case; an exact one would let "ovra-..." slip past.
            for (auto own : kOwnHeaders)
                if (core::compareNoCase(name, own) == 0)
                    fail("the header \"" + name + "\" is set from the publication's own members");
            if (core::compareNoCase(name, kAuthenticatedUserHeader) == 0)
                fail("the header \"" + name + "\" names the user the web server authenticated; a publication cannot set it");
            // The parser callback has already refused names that are spelled alike; this finds
            // those differing only in case, such as "Ovra-A" and "ovra-a".
            for (const auto& [known, unused] : p.headers)
                if (core::compareNoCase(name, known) == 0) fail("the header \"" + name + "\" is given twice");
            p.headers.emplace_back(name, headerValueText(name, value));
        }
    }
    return p;
}

}  // namespace

Publication parsePublication(std::string_view text, const std::string& directory) {
    // The members of each object being read, to refuse one given twice
    // (the parser would keep the last silently).
    std::vector<std::set<std::string>> members;
    // Keeps one set of names per open object, the innermost last. The same name may thus occur in
    // different objects: {"a":{"x":1},"b":{"x":2}} passes, while {"a":1,"a":2} is refused at the
    // second key. A key can only come inside an object, so back() has a set to work on.
    const json::parser_callback_t noMemberTwice = [&members](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) members.emplace_back();
        else if (event == json::parse_event_t::object_end) members.pop_back();
        else if (event == json::parse_event_t::key && !members.back().insert(parsed.get<std::string>()).second)
            fail("the member \"" + parsed.get<std::string>() + "\" is given twice");
        // Returning true keeps the value; false would make the parser drop it from the result.
        return true;
    };
    json root;
    // Only the JSON library's exceptions are reworded here. The refusal of a repeated member is a
    // core::Exception and passes through with its own text.
    try {
        // Strict: nothing but blanks may follow the value.
        root = json::parse(text.begin(), text.end(), noMemberTwice);
    } catch (const json::exception& e) {
        fail(std::string("not valid JSON: ") + e.what());
    }
    return fromJson(root, directory);
}

void checkInfoBaseFolder(const Publication& publication) {
    namespace fs = std::filesystem;
    core::WString file;
    // A connect string without a File parameter names no folder, so there is nothing to check.
    // Otherwise the path is already absolute when the publication came from parsePublication.
    if (!core::ParamsWString(core::WString::fromUtf8(publication.connectString)).get(u"File", file)) return;
    const fs::path folder(file.toUtf8());
    std::error_code ec;
    // With an error code these tests do not throw: a folder that cannot be examined is reported
    // like one that does not exist.
    if (!fs::is_directory(folder, ec)) fail("the infobase folder " + folder.string() + " does not exist");
    if (!fs::is_regular_file(folder / backend::kConfigurationFileName, ec))
        fail("the infobase folder " + folder.string() + " has no " + backend::kConfigurationFileName +
             " (the configuration description)");
    try {
        // Tries out writing by really creating a file in the folder, and the result is dropped at
        // once. This also catches obstacles that permission bits do not show, such as a read-only
        // file system.
        core::create_unnamed_temp_file(folder.string());
    } catch (const core::Exception& e) {
        fail("the infobase folder " + folder.string() + " cannot be written: " + e.description().toUtf8());
    }
}

Publication loadPublication(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The reason comes from errno, so it must be read before another call can change it.
    if (!in) fail("cannot read the publication file " + path + ": " + std::strerror(errno));
    std::ostringstream content;
    // An empty file gives an empty text, which the parser then refuses as not valid JSON.
    content << in.rdbuf();
    if (in.bad()) fail("cannot read the publication file " + path);
    // Made absolute before the parent is taken: a bare "pub.json" has an empty parent, whereas its
    // absolute path gives the current directory. Relative paths in the file are thus resolved
    // against the file's own place.
    const auto directory = std::filesystem::absolute(path).parent_path().string();
    try {
        return parsePublication(content.str(), directory);
    } catch (const core::Exception& e) {
        // Wraps the parser's message so that it names the file, as in: the publication file
        // /etc/p.json is malformed: the member "connectString" is missing.
        fail("the publication file " + path + " is malformed: " + e.description().toUtf8());
    }
}

const std::string& defaultPublicationFile() {
    // Made on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::string path = ZORV_DEFAULT_INFOBASE;
    return path;
}

Publication defaultPublication() { return loadPublication(defaultPublicationFile()); }

// Encodes segment by segment and puts the slashes back itself, so that they remain separators and
// are not encoded. "/a/b" is split into "", "a" and "b" and comes out as "/a/b" again, with only
// the text between the slashes passing through url_encode.
std::string encodeBaseLocation(std::string_view baseLocation) {
    std::string out;
    std::size_t start = 0;
    // The bound includes the size, so an empty text or one ending in a slash gets a last pass with
    // an empty segment; substr allows a start equal to the size.
    while (start <= baseLocation.size()) {
        auto slash = baseLocation.find('/', start);
        auto end = slash == std::string_view::npos ? baseLocation.size() : slash;
        out += core::url_encode(core::WString::fromUtf8(baseLocation.substr(start, end - start))).toUtf8();
        if (slash == std::string_view::npos) break;
        out.push_back('/');
        start = slash + 1;
    }
    return out;
}

}  // namespace zorvhost
