/*
 * Puts an uploaded value into the temporary storage, whole or joined from parts that earlier calls
 * left in the infobase context's object registry. A part that is not the last is only kept, under
 * a key of prefix and number. The last one arrives in the value, is appended to the kept parts,
 * and the joined file is stored before those parts are removed. The upload limit applies to the
 * joined total as well as to a binary value sent whole.
 */
#include "servers/shared/FileParts.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/Files.h"
#include "host/Multipart.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

std::uint64_t uploadLimit() {
    auto* limits = core::queryService<host::IUploadLimitService>();
    return limits ? limits->getUploadLimit() : host::IUploadLimitService::kDefaultLimit;
}

core::ComPtr<host::IContextObjectRegistry> partRegistry(host::IInfoBaseContext* context) {
    auto registry = core::query<host::IContextObjectRegistry>(context->getContextObjectRegistry().get());
    if (!registry) throwAssertionFailure("contextObjectRegistry != nullptr");
    return registry;
}

void clearParts(host::IContextObjectRegistry* registry, const core::NString& prefix) {
    registry->remove(prefix, prefix, false);
}

void appendData(core::IRandomAccessStream* target, core::IBinaryDataValue* value) {
    auto source = value->getStream();
    if (!source) return;
    std::string chunk(kCopyChunk, '\0');
    while (const std::size_t n = source->read(chunk.data(), chunk.size())) target->write(chunk.data(), n);
}

[[noreturn]] void refuseTooLarge() { throw PontrelException(PontrelException::kContentTooLarge); }

// Joins the parts before the last one and the last one's data in a
// temporary file, and makes the value over it. Nothing is removed here: a
// missing part leaves the store as it was.
std::int32_t assembleParts(host::IContextObjectRegistry* registry, const core::NString& prefix,
                           core::ComPtr<core::IUnknown>& value, std::int32_t partsBefore) {
    auto last = core::query<core::IBinaryDataValue>(value.get());
    if (!last) return kFilePartsMissing;
    std::vector<core::ComPtr<core::IBinaryDataValue>> parts;
    const std::uint64_t limit = uploadLimit();
    // Starting with the last part lets the limit stop the loop early: with limit 100, last part 30
    // and kept parts of 40 and 40, the total goes 70, 110 and is refused before a temporary file
    // exists.
    std::uint64_t total = last->size();
    for (std::int32_t i = 0; i < partsBefore; ++i) {
        auto part = core::query<core::IBinaryDataValue>(registry->find(filePartKey(prefix, i)).get());
        if (!part) return kFilePartsMissing;
        total += part->size();
        if (total > limit) {
            clearParts(registry, prefix);
            refuseTooLarge();
        }
        parts.push_back(std::move(part));
    }
    // Needed when no parts come before the last one, since the check in the loop has then never
    // run.
    if (total > limit) {
        clearParts(registry, prefix);
        refuseTooLarge();
    }
    auto file = core::create_unnamed_temp_file();
    // Parts are written in number order with the last one's data behind them, which restores the
    // order of the upload.
    for (auto& part : parts) appendData(file.get(), part.get());
    appendData(file.get(), last.get());
    file->flush();
    // Writing left the position at the end; the value is made over the file from its start.
    file->seek(0);
    // Replaces the last part in the caller's variable, so the store step that follows sees the
    // joined data.
    value = core::ComPtr<core::IUnknown>(core::create_binary_data_val(file.get()).get());
    return kFilePartsStored;
}

}  // namespace

core::NString filePartKey(const core::NString& prefix, std::int32_t part) {
    char digits[16];
    // Zero-padded to ten digits, enough for the largest 32-bit number: part 7 of prefix "a" is
    // "a0000000007".
    std::snprintf(digits, sizeof digits, "%010i", part);
    return prefix + digits;
}

std::int32_t storeOrAssembleFileParts(host::IInfoBaseContext* context, const core::NString& prefix,
                                      const core::Guid& storageId, core::WString& address,
                                      core::ComPtr<core::IUnknown>& value, bool useParts, bool clear, bool isLast,
                                      std::int32_t part) {
    // Releases the caller's value on every way out, returns and exceptions alike.
    struct Release {
        core::ComPtr<core::IUnknown>& value;
        ~Release() { value.reset(); }
    } release{value};

    bool cleared = false;
    core::ComPtr<host::IContextObjectRegistry> registry;
    if (useParts) {
        registry = partRegistry(context);
        // Clearing drops the kept parts and then goes on to store the value as a whole; the part
        // number and the last flag play no role.
        if (clear) {
            clearParts(registry.get(), prefix);
            cleared = true;
        } else if (part < 0) {
            return kFilePartsMissing;
        } else if (!isLast) {
            if (!value) return kFilePartsMissing;
            try {
                registry->update(filePartKey(prefix, part), value.get());
            } catch (const host::MultipartFormException& e) {
                // Only an excess of size discards the parts kept so far; after other errors they
                // stay.
                if (e.code() == host::MultipartFormException::kTooLarge) clearParts(registry.get(), prefix);
                throw;
            }
            return kFilePartsKept;
        } else if (const std::int32_t joined = assembleParts(registry.get(), prefix, value, part);
                   joined != kFilePartsStored) {
            return joined;
        }
    }
    // A clearing call without a value has done its work by now and succeeds; otherwise there is
    // nothing to store.
    if (!value) return cleared ? kFilePartsStored : kFilePartsMissing;
    // Joined parts were already measured by assembleParts, so only a value sent whole is checked
    // here.
    if (!useParts || clear) {
        auto whole = core::query<core::IBinaryDataValue>(value.get());
        if (whole && whole->size() > uploadLimit()) refuseTooLarge();
    }

    auto* storage = core::queryService<host::ITempStorageService>();
    if (!storage) throwAssertionFailure("tempStorageService != nullptr");
    try {
        storage->putValue(context, address, storageId, value.get(), core::WString());
    } catch (const host::TempStorageException&) {
        throw core::FileException(core::kFileErrorStorageFailed, address, core::WString(), __LINE__, __FILE__);
    }
    // Runs only after the value is stored, so a failed store leaves the parts in place. With part
    // 3, keys 0 to 2 go; the last part was never in the registry.
    if (useParts && !clear)
        for (std::int32_t i = 0; i < part; ++i) {
            const core::NString key = filePartKey(prefix, i);
            registry->remove(key, key, false);
        }
    return kFilePartsStored;
}

}  // namespace zorvcore
