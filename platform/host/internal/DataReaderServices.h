// The platform's readers of data objects from JSON (DataReaderService.cpp)
// and the documents a data-object factory builds from them
// (JsonDocumentTypes.cpp).
#pragma once
#include <cstddef>

#include "core/Component.h"
#include "host/Documents.h"

namespace host {

// The largest text a data-object reader takes (bytes), and the deepest
// nesting of objects and arrays it accepts.
inline constexpr std::size_t kMaxDataReaderTextSize = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxDataReaderNesting = 64;

ComPtr<IDataReaderService> createDataReaderService();

// The document of one of the document types (k...TypeId of host/Documents.h)
// that the reader's JSON text describes: an object of the type's class,
// made through the current process, that loaded the text (IJsonDocument).
// Null for any other type. A class the process cannot make raises
// core::Exception; a text that is no document of the type, the class's
// core::IllegalArgumentException.
ComPtr<core::IUnknown> readJsonDocument(IDataObjectReader* reader, const Guid& typeId);

}  // namespace host
