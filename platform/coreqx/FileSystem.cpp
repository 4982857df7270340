// The platform's file system: opens files by URL for reading. A file:// URL
// or a plain absolute path names a file of the machine; a qelres:// URL
// names a resource file of a platform module, below the pictures folder of
// the resource directory. Paths with ".." segments are refused outright, and
// a resource must resolve inside its folder, so that no address given from
// outside reaches any other file.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "FileStreams.h"
#include "core/Params.h"
#include "core/ResourceBundle.h"
#include "host/Application.h"

namespace core {

namespace {

constexpr std::u16string_view kFilePrefix = u"file://";
constexpr std::u16string_view kResourceFolder = u"pictures";

[[noreturn]] void refuse(const URL& url, std::string_view reason) {
    throw FileException(u"The file \"" + url.toString() + u"\" cannot be opened: " + WString::fromUtf8(reason));
}

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && compareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Whether an absolute path has no "." or ".." segment and no NUL character.
bool isPlainAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
    std::size_t from = 1;
    while (from <= path.size()) {
        const std::size_t slash = path.find('/', from);
        const std::string_view segment =
            path.substr(from, (slash == std::string_view::npos ? path.size() : slash) - from);
        if (segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    return true;
}

// A module or file name of a resource: one plain path segment.
bool isResourceName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

// The path of a resource URL "qelres://<module>/<file>", checked to lie in
// the pictures folder of the resource directory once links are resolved.
std::string resourcePath(const URL& url) {
    const std::u16string_view text(url.toString());
    const std::u16string_view rest = text.substr(kQelResScheme.size() + 3);
    const std::size_t slash = rest.find(u'/');
    if (slash == std::u16string_view::npos) refuse(url, "a resource address names a module and a file");
    const std::u16string_view module = rest.substr(0, slash), file = rest.substr(slash + 1);
    if (!isResourceName(module) || !isResourceName(file)) refuse(url, "not a resource address");

    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::path(resource_directory()) / WString(kResourceFolder).toUtf8();
    const fs::path path = folder / WString(module).toUtf8() / WString(file).toUtf8();
    if (!fs::exists(path, error)) refuse(url, "the resource does not exist");
    const fs::path resolvedFolder = fs::canonical(folder, error);
    if (error) refuse(url, "the resource folder cannot be read");
    const fs::path resolved = fs::canonical(path, error);
    if (error) refuse(url, "the resource cannot be read");
    const auto [end, unused] =
        std::mismatch(resolvedFolder.begin(), resolvedFolder.end(), resolved.begin(), resolved.end());
    if (end != resolvedFolder.end()) refuse(url, "the resource lies outside the resource folder");
    return resolved.string();
}

// The path of a file:// URL (an empty host or "localhost", the path
// percent-decoded) or of a plain absolute path.
std::string machinePath(const URL& url) {
    const std::u16string_view text(url.toString());
    std::string path;
    if (startsWithNoCase(text, kFilePrefix)) {
        std::u16string_view rest = text.substr(kFilePrefix.size());
        if (startsWithNoCase(rest, u"localhost/")) rest.remove_prefix(9);
        if (rest.empty() || rest.front() != u'/') refuse(url, "a file address names a file of this machine");
        path = url_decode_bytes(WString(rest).toUtf8(), false);
    } else {
        path = url.toString().toUtf8();
    }
    if (!isPlainAbsolutePath(path)) refuse(url, "the path must be absolute, without \".\" or \"..\" segments");
    return path;
}

class FileSystem final : public IFileSystem {
public:
    Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return kPointer;
        if (iid == IUnknown::iid || iid == IFileSystem::iid) {
            *out = static_cast<IFileSystem*>(this);
            return kOk;
        }
        *out = nullptr;
        return kNoInterface;
    }
    // One object for the whole process, never destroyed.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    // Every file opens read-only, whatever the flags ask.
    ComPtr<IUnknown> openFile(const URL& url, std::uint32_t) override {
        const std::u16string_view text(url.toString());
        if (text.empty()) refuse(url, "the address is empty");
        std::string path;
        if (startsWithNoCase(text, WString(kQelResScheme) + u"://"))
            path = resourcePath(url);
        else if (startsWithNoCase(text, kFilePrefix) || text.front() == u'/')
            path = machinePath(url);
        else
            refuse(url, "the address is neither a file nor a platform resource");
        try {
            return ComPtr<IUnknown>(open_read_only_file(path, url.toString()).get());
        } catch (const FileException&) {
            throw;
        } catch (const Exception& e) {
            throw FileException(u"The file \"" + url.toString() + u"\" cannot be opened: " + e.description());
        }
    }
};

}  // namespace

IFileSystem* file_system() {
    static auto* instance = new FileSystem;
    return instance;
}

ComPtr<IBinaryDataValue> create_binary_data_val(IUnknown* file) {
    const auto stream = query<IRandomAccessStream>(file);
    if (!stream) throw FileException(u"The object is not a file: no binary data can be made of it");
    try {
        return create_binary_data_val_ex(stream.get());
    } catch (const FileException&) {
        throw;
    } catch (const Exception& e) {
        throw FileException(u"The file \"" + stream->getUrl() + u"\" cannot be read: " + e.description());
    }
}

}  // namespace core
