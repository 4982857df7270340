// What an infobase opened in-process (file mode) calls on the platform: the
// temporary-file host of its process, the start of its process, and the
// objects made for each new connection and the services they go to. (The
// entries of the SDC data service and of the type-information service that
// it sets and clears are with those services, host/Desktop.h and
// host/Application.h.)
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Streams.h"
#include "host/InfoBase.h"

namespace host {

using core::ComPtr;
using core::Guid;

// Takes the host of the process's temporary files (a process service).
struct ITempFileHostService : core::IUnknown {
    static constexpr Guid iid = core::guid("68CDB09F-2364-493A-A532-8DAFAAE86E53");
    virtual void setTempFileHost(core::ITempFileHost* host) = 0;
};

// Told when a local infobase's process has its components and its resource
// paths (a process service).
struct IProcessStartService : core::IUnknown {
    static constexpr Guid iid = core::guid("5BB3A551-35F7-11D4-940F-008048DA11F9");
    virtual void processStarted() = 0;
};

// An object the platform makes for a connection, given the connection.
struct IConnectionObject : core::IUnknown {
    static constexpr Guid iid = core::guid("DA451479-6ADC-4B2A-A603-A8A41F086B7A");
    virtual void setConnection(IInfoBaseContext* connection) = 0;
};

// The object for a connection whose two interfaces go to the two entries of
// the SDC data service (ISdcDataService::setEntry, host/Desktop.h).
inline constexpr Guid kConnectionEntriesClsid = core::guid("390D4E3D-D7C6-4B10-B74D-9B9D282A83AD");
struct IConnectionEntryFirst : core::IUnknown {
    static constexpr Guid iid = core::guid("44D5901A-BC22-4D96-AE7A-DB3E72B03FC1");
};
struct IConnectionEntrySecond : core::IUnknown {
    static constexpr Guid iid = core::guid("9F98CBBD-E93B-41AC-86E7-49516BEDB0D0");
};

// Makes the object a connection keeps while it is the one in use (a process
// service): from its configuration object, its metadata and a flag.
struct IPerConnectionService : core::IUnknown {
    static constexpr Guid iid = core::guid("BFD90C0A-2E48-4997-8E9E-51D67BBB0815");
    virtual ComPtr<core::IUnknown> createConnectionObject(IConfigurationObject* configuration,
                                                          IMetadataService* metadata, std::uint32_t flag) = 0;
};

// Takes the connection whose regional settings the process now formats with
// (a process service).
struct ICurrentConnectionService : core::IUnknown {
    static constexpr Guid iid = core::guid("CA181FE9-5691-4E2E-A69C-7BAB5E41F4A6");
    virtual void setCurrentConnection(IInfoBaseContext* connection) = 0;
};

// The two objects made for each new connection: each is given the
// connection (IConnectionObject) and registered with the registry of its
// class, the service published under the id beside it.
struct IConnectionObjectRegistry : core::IUnknown {
    static constexpr Guid iid = core::guid("862E8F2F-A447-4CB6-9028-B87E3CA15C9B");
    virtual void registerObject(IConnectionObject* object) = 0;
};
inline constexpr Guid kFirstConnectionObjectClsid = core::guid("29BDBDD7-7C46-4C95-8AB9-219C093B0CA6");
inline constexpr Guid kFirstConnectionObjectRegistryId = core::guid("AD7DE4C2-385F-45B6-9844-151F29B16D09");
inline constexpr Guid kSecondConnectionObjectClsid = core::guid("254F77F4-AB96-41BE-9768-38765CDD9594");
inline constexpr Guid kSecondConnectionObjectRegistryId = core::guid("67823AB1-B3EB-4FC0-B21B-E99F002A52A0");

// What the configuration-properties service (host::IConfigurationProperties)
// is given of a new connection: a fresh object of the class below, and the
// connection's configuration object as the source of the properties.
inline constexpr Guid kConfigurationPropertiesObjectClsid = core::guid("EB3FE0BC-82D7-4559-B68E-E8DE11B379D2");
struct IConfigurationPropertiesSource : core::IUnknown {
    static constexpr Guid iid = core::guid("7565FDF9-36F1-48D2-A034-72A5C2FE1A0D");
};

}  // namespace host
