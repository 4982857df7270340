// Values read from data-object XML as text, and the platform's failures of
// reading them.
#pragma once
#include <cstdint>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Numeric.h"
#include "core/Strings.h"

namespace zorvcore {

// The XML message service's conversion failure for a text.
xml2::XMLException makeXmlConversionException(const core::WString& text);
// "true"/"false" in any letter case, or "1"/"0"; anything else raises the conversion failure.
bool parseBooleanText(const core::WString& text);
// A number with no text after it; anything else raises the conversion failure.
core::Numeric parseNumeric(const core::WString& text);
// The data-object read failure (code 11) naming the reader's position.
kebo::KeboException makeKeboReadException(xml2::IXmlReader* reader, std::int32_t position,
                                          const core::ComPtr<core::IExceptionObject>& cause);

}  // namespace zorvcore
