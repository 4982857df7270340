// What the root commands share: the checks before their work, which they
// make in this order: a further path segment (404), the method (405), the
// session (403); the namespace and the caching of their documents; the call
// target's application information and the forms component's texts.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "answers/PathSegmentIterator.h"
#include "answers/ResponsePreparation.h"
#include "core/Component.h"
#include "core/Strings.h"
#include "host/Application.h"
#include "servers/shared/FormsText.h"
#include "servers/shared/SessionRequirement.h"
#include "zorv/Request.h"

namespace zorvcore {

// The namespace of the managed application's core documents.
// Answers that change only with the platform or the configuration are kept a year.
inline const ResponseCachePolicy kYearPolicy(host::kCachePolicyImmutableForVersion, host::kImmutableMaxAge);

// PontrelException 404 when a segment follows the command's.
void requireNoFurtherSegment(PathSegmentIterator& path, zorv::IRequestContext* context);
// PontrelException 405 for a method not in the list.
void requireMethod(zorv::IRequestContext* context, std::initializer_list<std::uint32_t> methods);

// The request's call target as the application information; an internal
// failure when it is none.
core::ComPtr<host::IApplicationInfo> applicationInfo(zorv::IRequestContext* context);

}  // namespace zorvcore
