// Text documents and formatted documents: the classes created by their
// class ids (host/Documents.h), their stored kinds in the temporary storage,
// and the model of a formatted document with the writers of its formats.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "host/Documents.h"

namespace host {

core::Result createTextDocument(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createFormattedDocument(core::IUnknown* outer, const Guid& iid, void** out);

// Storable kinds of the documents: a text document stores its text (UTF-8),
// a formatted document its JSON form.
inline constexpr const char* kTextDocumentKind = "textDocument";
inline constexpr const char* kFormattedDocumentKind = "formattedDocument";
// Registers the readers of both kinds (core::register_value_kind).
void registerTextDocumentValueKinds();

// The type of a form attribute that holds a formatted document, and the
// document of such an attribute (its JSON form in the description); null
// when the description holds none that loads.
inline constexpr std::u16string_view kFormattedDocumentType = u"FormattedDocument";
ComPtr<IFormattedDocument> createFormattedDocumentElement(const NString& json);

// A piece of text of one style; `color` is 0xRRGGBB when set.
struct FormattedRun {
    WString text;
    bool bold = false;
    bool italic = false;
    std::optional<std::uint32_t> color;
};

// A paragraph: runs of text, or a picture alone (PNG bytes). A heading is
// written larger.
struct FormattedParagraph {
    std::vector<FormattedRun> runs;
    bool heading = false;
    std::string picture;
};

struct FormattedDocumentModel {
    std::vector<FormattedParagraph> paragraphs;
};

// The JSON form: {"paragraphs": [{"runs": [{"text": "...", "bold": true,
// "italic": false, "color": "#RRGGBB"}], "heading": true}, {"picture":
// "<Base64 of PNG bytes>"}]}. Reading refuses anything else with
// core::IllegalArgumentException saying what is wrong.
FormattedDocumentModel readFormattedDocumentJson(std::string_view json);
std::string writeFormattedDocumentJson(const FormattedDocumentModel& document);

// The text of the paragraphs, separated by line ends (pictures have none).
WString formattedDocumentText(const FormattedDocumentModel& document);
// An HTML page titled `name`. With `pictureFiles` each picture is an extra
// file "<name>_files/image<N>.png" (N from 1) that the page refers to by
// that relative path; otherwise pictures are data: URLs.
std::string formattedDocumentHtml(const FormattedDocumentModel& document, const WString& name, bool pictureFiles,
                                  std::vector<DocumentFile>& extraFiles);
// A PDF of A4 pages (cairo); a picture that is no readable PNG is left out.
std::string formattedDocumentPdf(const FormattedDocumentModel& document);

}  // namespace host
