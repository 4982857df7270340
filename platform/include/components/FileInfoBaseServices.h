// What the file infobase offers the platform beyond host::IInfoBaseContext:
// the interfaces its connections also answer, and the process service
// through which the runtime environment opens them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Component.h"
#include "core/Strings.h"
#include "host/InfoBase.h"

namespace backend {

using core::ComPtr;
using core::Guid;
using core::WString;

// The compatibility value of a configuration whose description names none.
inline constexpr std::uint32_t kDefaultCompatibility = 3;

// The configuration description of a file infobase: this file of its folder.
inline constexpr const char* kConfigurationFileName = "configuration.json";

// The second factor of the attached seance, as the host's second-factor
// service asks for it (a file infobase connection answers it).
struct ISecondFactorSeance : core::IUnknown {
    static constexpr Guid iid = core::guid("7B1E4C93-2D58-4A6F-8E07-C3A95F1B6D24");
    // Whether the attached seance's user, or the user whose second factor is
    // pending on it, has a second factor.
    virtual bool hasSecondFactor() = 0;
    // Makes the attached seance's second factor pending for the user (the
    // seance has no authenticated user then); false, with nothing changed,
    // without a seance, for a user without a second factor, and unless
    // checkCredentials accepted the user's password last on this thread.
    virtual bool prepareSecondFactor(const WString& user) = 0;
    // The user whose second factor is pending on the attached seance; empty when none.
    virtual WString pendingSecondFactorUser() = 0;
    // Whether the attached seance has an authenticated user.
    virtual bool hasAuthenticatedUser() = 0;
    // Checks a code of the pending second factor: true when it is the user's
    // one-time password of the current time step or of one step either
    // side, and no code of that step or a later one was accepted before.
    virtual bool verifySecondFactor(const WString& code) = 0;
    // Drops the attached seance's pending second factor.
    virtual void resetSecondFactor() = 0;
};

// The user settings of the attached seance's user, kept in the infobase's
// database across restarts: the desktop description and the window settings
// of forms by object key. A seance without an authenticated user has those
// of the empty user name. Every operation raises SeanceContextException with
// code 2 without a seance.
struct IUserSettingsStore : core::IUnknown {
    static constexpr Guid iid = core::guid("AFFCF412-73CA-4A61-A57B-C53C3923704E");
    // The stored desktop description in the storage's own form; false when the user stored none.
    virtual bool loadDesktopData(std::string& data) = 0;
    virtual void saveDesktopData(std::string_view data) = 0;
    // The window setting stored under the object key; null when none.
    virtual ComPtr<core::IUnknown> loadWindowSetting(const WString& objectKey) = 0;
    // Stores a storable value under the object key; null removes the key.
    virtual void saveWindowSetting(const WString& objectKey, core::IUnknown* value) = 0;
    // A text that changes whenever one of the user's window settings changes.
    virtual std::string windowSettingsRevision() = 0;
};

// The file infobases of the process (a process service of the infobase component).
struct IFileInfoBaseService : core::IUnknown {
    static constexpr Guid iid = core::guid("3A6D9E27-B04C-4F15-8C72-E9D1F5A3B860");
    static constexpr Guid clsid = core::guid("91C5F30E-6A2B-4D78-B4E9-0F7C8A2D5E13");
    // A new connection (a database handle of its own) to the infobase of the
    // directory, opened with the connect string: the infobase already open
    // in the process for the directory, else opened now, its database
    // created when missing. Raises InfoBaseException with code 7 when the
    // directory or its configuration description cannot be used,
    // DataBaseException when the database cannot be opened.
    virtual ComPtr<host::IInfoBaseContext> openConnection(const std::string& directory,
                                                          const WString& connectString) = 0;
};

}  // namespace backend
