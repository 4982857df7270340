// What a file infobase connection gives the resource servers of modules: the
// configuration's compiled modules, its module builder, metadata and owners
// of modules, and the seance's client kind, locale, interface state and
// infobase session id.
#include <openssl/evp.h>

#include <string_view>

#include "FileInfoBaseConnection.h"
#include "InterfaceState.h"
#include "MetadataRoot.h"
#include "ModuleBuilder.h"
#include "SeanceCommandInterface.h"
#include "OwnerModules.h"
#include "coreqx/EvpDigest.h"

namespace backend {

namespace {

// A UUID (version 8: made by the infobase's own rule) that stands for the
// seance in one role: the first 16 bytes of SHA-256 of the role's label and
// the seance's id. The same seance gives the same id; the id does not give
// the seance back.
Guid derivedSeanceId(const Guid& seance, std::string_view label) {
    core::EvpDigest digest(EVP_sha256());
    digest.add(label.data(), label.size());
    digest.add(seance.bytes.data(), seance.bytes.size());
    const std::array<std::uint8_t, 32> value = digest.value<32>();
    Guid id;
    std::copy_n(value.begin(), id.bytes.size(), id.bytes.begin());
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x80);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

}  // namespace

void FileInfoBaseConnection::getClientApplicationName(WString& name) { name = getApplicationName(); }

ComPtr<core::IUnknown> FileInfoBaseConnection::findCompiledModule(const Guid& key) {
    return infoBase_->compiledModules().find(key);
}

ComPtr<core::IUnknown> FileInfoBaseConnection::getModuleBuilder() {
    return core::makeObject<ModuleBuilder, host::IModuleBuilder>(infoBase_->applicationConfiguration());
}

ComPtr<core::IUnknown> FileInfoBaseConnection::getMetadataRoot() {
    return core::makeObject<MetadataRoot, core::IUnknown>(infoBase_->applicationConfiguration());
}

ComPtr<core::IUnknown> FileInfoBaseConnection::getOwnerModules() {
    return core::makeObject<OwnerModules, host::IOwnerModules>(infoBase_->applicationConfiguration());
}

WString FileInfoBaseConnection::getSessionLocale() { return getLocaleInfo().localeCode; }

ComPtr<core::IUnknown> FileInfoBaseConnection::getInterfaceState() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return nullptr;
    // The user's command-interface settings are digested in: the state changes with them.
    const std::string label = "interface state" + commandInterfaceSettingsRevision();
    return core::makeObject<InterfaceState, host::IInterfaceState>(derivedSeanceId(seance, label));
}

Guid FileInfoBaseConnection::getInfoBaseSessionId() {
    const Guid seance = currentSeanceId();
    return seance.isNull() ? Guid() : derivedSeanceId(seance, "infobase session");
}

ComPtr<core::IUnknown> FileInfoBaseConnection::getCommandInterface() {
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return nullptr;
    WString language;
    {
        auto select = database_.prepare("SELECT language FROM seances WHERE id = ?");
        select.bindText(1, core::to_string(seance).toUtf8());
        if (select.step()) language = WString::fromUtf8(select.columnText(0));
    }
    if (language.isBlank()) language = u"en";
    return core::makeObject<SeanceCommandInterface, host::ICommandInterface>(
        ComPtr<FileInfoBaseConnection>(this), infoBase_->applicationConfiguration(), seanceUserRoles(), language);
}

std::vector<WString> FileInfoBaseConnection::seanceUserRoles() {
    std::vector<WString> roles;
    const Guid seance = currentSeanceId();
    if (seance.isNull()) return roles;
    const std::shared_ptr<const SeanceCache::Seance> found = seanceRecord(seance);
    if (!found || !found->authenticated || !found->hasUser) return roles;
    for (const std::string& role : storedUserRoles(database_, found->userName.toUtf8()))
        roles.push_back(WString::fromUtf8(role));
    return roles;
}

}  // namespace backend
