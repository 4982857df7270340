// The platform's tracker of the request jobs of a file-mode connection: told
// when a job is built, when it starts and when it ends.
#pragma once
#include <cstdint>

#include "core/Component.h"

namespace host {

struct IRequestJobTracker : core::IUnknown {
    static constexpr core::Guid iid = core::guid("F66A4D0E-AFC1-4F4F-A4E5-7BC3006C6F1A");
    static constexpr core::Guid clsid = core::guid("0B6F3D2E-8C41-4A57-9E13-5D27A8C6F490");
    virtual void jobBuilt(std::uint32_t requestNumber) = 0;
    virtual void jobStarted() = 0;
    virtual void jobEnded() = 0;
};

}  // namespace host
