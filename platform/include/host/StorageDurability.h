// When what a request stored is on disk: the infobase's storage commits
// without waiting for the disk and puts many commits there at once; an
// answer leaves the host only once the commits made before it are there.
#pragma once
#include <functional>

#include "core/Component.h"

namespace host {

using core::Guid;

// A process service of the infobase component.
struct IStorageDurability : core::IUnknown {
    static constexpr Guid iid = core::guid("C4E1A7B3-58D2-4F90-B6C3-2A9E7D15F048");
    static constexpr Guid clsid = core::guid("5F9B2D86-E1C4-47A3-8D05-B3A6C27E91F4");
    // Calls `release` once every commit made in the process before this call
    // is on disk: at once on the calling thread when none waits for the
    // disk, else from the thread that put it there. `stored` is false when
    // that failed. `release` must not throw.
    virtual void whenStored(std::function<void(bool stored)> release) = 0;
    // The same, waiting on the calling thread.
    virtual bool waitUntilStored() = 0;
};

}  // namespace host
