// Seance reuse of published services: the reuse settings the web-server
// extension states for a request (header "Ovra-servicesReuseSeances"), the
// platform object that reads them, and the platform's pool of seances.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Strings.h"

namespace host {

using core::Guid;
using core::WString;

// How the requests of a published service get their seances.
enum SeanceReuseMode : std::uint32_t {
    kSeanceReuseNone = 0,     // a new seance for each request, closed after it
    kSeanceReuseClient = 1,   // a seance kept for the client across requests
    kSeanceReusePool = 2,     // a seance taken from the pool and put back
    kSeanceReuseService = 3,  // the service chooses for each request
};

// The reuse settings of a request. The defaults are those of a service that
// chooses itself.
struct SeanceReuseSettings {
    std::uint32_t mode = kSeanceReusePool;
    // Seconds a kept or pooled seance lives unused; only the low 32 bits
    // reach the infobase.
    std::uint64_t lifetime = 20;
    // Read by the pool only: the most seances it holds for one key.
    std::uint64_t poolValue1 = 5;
    // Read by the pool only: seconds a request waits for a free seance.
    std::uint64_t poolValue2 = 10;
    bool operator==(const SeanceReuseSettings&) const = default;
};

// The platform's reader of the reuse header, made for each read.
struct ISeanceReuseSettings : core::IUnknown {
    static constexpr Guid iid = core::guid("76B0AD91-AEF6-41C5-B23C-F84104657460");
    static constexpr Guid clsid = core::guid("2782FF76-CFE1-4B08-9FC2-D4376039B779");
    // Reads the header's value; a malformed value raises core::Exception
    // and leaves the settings as they were.
    virtual void parse(const WString& headerValue) = 0;
    virtual SeanceReuseSettings getSettings() = 0;
    virtual void setSettings(const SeanceReuseSettings& settings) = 0;
    // The text that stands for the parsed header in pool keys: requests
    // with the same reuse settings give the same text.
    virtual void getKey(WString& settingsKey) = 0;
};

// What seances of the pool are shared by: a request is only given a seance
// put into the pool under an equal key.
struct SeancePoolKey {
    WString settingsKey;
    WString user;
    // A digest (SHA-256, hexadecimal) of every credential of the request;
    // a key never carries the password itself.
    WString password;
    WString zone;
    WString safeSession;
    bool operator==(const SeancePoolKey&) const = default;
};

// The platform's pool of seances (a process service under either id).
struct ISeancePool : core::IUnknown {
    static constexpr Guid iid = core::guid("34D5D07A-F70F-4AA8-B8B6-D5182BCE0F72");
    static constexpr Guid iid2 = core::guid("5C18859B-1A90-483E-8A11-75B894000865");
    // The class of the pool the infobase component publishes.
    static constexpr Guid clsid = core::guid("6E0A4C9B-2F73-4D18-A5B6-D81E3C7F2A94");

    // Answers of acquire.
    enum AcquireAnswer : std::uint32_t {
        kAcquireTimedOut = 0,     // no seance of the key became free in time
        kAcquireUseSeance = 1,    // attach the seance of the out id
        kAcquireOpenSeance = 2,   // open a new seance (under the out id; null: the infobase's choice)
        kAcquireLeftToCaller = 3, // the caller opens or chooses the seance itself
    };
    // Gets the request a seance of the key. `flag` 1: the service chooses
    // when no pooled seance is free. The pool may change the settings.
    virtual std::uint32_t acquire(const SeancePoolKey& key, const Guid& reserved, WString& poolText, std::uint8_t flag,
                                  SeanceReuseSettings& settings, Guid& seanceId) = 0;
    // Takes the seance out of the pool (it stays open).
    virtual void remove(const SeancePoolKey& key, const Guid& seanceId) = 0;
    // Closes a seance of the key for good.
    virtual void close(const SeancePoolKey& key, const Guid& seanceId) = 0;
    // Puts the seance into the pool: flag 0 while the current request still
    // uses it, 1 when the request has finished with it.
    virtual void put(const SeancePoolKey& key, const Guid& seanceId, std::uint32_t flag) = 0;
};

}  // namespace host
