// The files of formatted documents: plain text, an HTML page (libxml2
// escapes its texts) and PDF (cairo's PDF surface, its toy text API).
#include <cairo-pdf.h>
#include <cairo.h>
#include <libxml/entities.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "PictureImages.h"
#include "TextDocuments.h"
#include "core/Base64.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "core/Streams.h"

namespace host {

namespace {

// Calls the function for each line of a text with the line end that
// follows it (false after the last line).
template <class F>
void forEachLine(std::u16string_view text, F&& line) {
    // The pieces of "a\r\nb\n" are "a" and "b" with a line end, then "" without one. An empty text
    // still gives one call, with an empty line and false.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r') continue;
        line(text.substr(start, i - start), true);
        // CR LF counts as one line end; without the skip the LF would give an extra empty line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    line(text.substr(start), false);
}

// --- HTML -------------------------------------------------------------------

void appendEscaped(std::string& out, std::u16string_view text) {
    const std::string utf8 = WString(text).toUtf8();
    // libxml2 allocates the result, so it goes back through xmlFree once it is copied.
    xmlChar* escaped = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(utf8.c_str()));
    if (!escaped) throw std::bad_alloc();
    out += reinterpret_cast<const char*>(escaped);
    xmlFree(escaped);
}

// Opening tags are appended and closing tags put in front, which keeps them nested: a coloured
// bold run gives <span><b>text</b></span>.
void appendRun(std::string& out, const FormattedRun& run) {
    std::string open, close;
    if (run.color) {
        // Eight characters hold '#', six digits and the terminating null. The mask keeps the
        // number to six digits: 0xFF8000 gives "#ff8000".
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(*run.color & 0xFFFFFF));
        open += "<span style=\"color:" + std::string(colour) + "\">";
        close = "</span>" + close;
    }
    if (run.bold) {
        open += "<b>";
        close = "</b>" + close;
    }
    if (run.italic) {
        open += "<i>";
        close = "</i>" + close;
    }
    out += open;
    forEachLine(run.text, [&](std::u16string_view line, bool lineEnd) {
        appendEscaped(out, line);
        if (lineEnd) out += "<br>";
    });
    out += close;
}

// --- PDF --------------------------------------------------------------------

constexpr double kPageWidth = 595.28, kPageHeight = 841.89, kMargin = 56;
constexpr double kBodySize = 11, kHeadingSize = 18, kLineSpacing = 1.35;

// Cairo hands over the PDF in pieces; closure is the string of formattedDocumentPdf, which must
// live as long as the surface may write.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Lays paragraphs out top to bottom, word by word, starting new pages.
class PdfLayout {
public:
    explicit PdfLayout(cairo_t* cairo) : cairo_(cairo) {}

    // Size and line height come first, because startLine uses lineHeight_ to decide whether the
    // line still fits on the page. A heading is bold whatever its runs say.
    void text(const FormattedParagraph& paragraph) {
        const double size = paragraph.heading ? kHeadingSize : kBodySize;
        lineHeight_ = size * kLineSpacing;
        cairo_set_font_size(cairo_, size);
        startLine();
        for (const FormattedRun& run : paragraph.runs) {
            cairo_select_font_face(cairo_, "sans-serif", run.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                   run.bold || paragraph.heading ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
            // A run without a colour is drawn black. Each channel is brought from 0..255 to
            // cairo's 0..1.
            const std::uint32_t colour = run.color.value_or(0);
            cairo_set_source_rgb(cairo_, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                 (colour & 0xFF) / 255.0);
            // The last piece has no line end and leaves x_ where it stopped, so the next run goes
            // on in the same line.
            forEachLine(run.text, [&](std::u16string_view line, bool lineEnd) {
                words(line);
                if (lineEnd) newLine();
            });
        }
        // Passes the last line and leaves 0.4 of a line as a gap: for body text 11 * 1.35 * 1.4 =
        // 20.79 points.
        y_ += lineHeight_ * 1.4;
    }

    void picture(const std::string& png) {
        const Surface surface(decodePngSurface(png), &cairo_surface_destroy);
        if (!surface) return;  // no PNG the platform draws
        const double width = cairo_image_surface_get_width(surface.get());
        const double height = cairo_image_surface_get_height(surface.get());
        // One pixel counts as one point, and a picture is shrunk to the area inside the margins
        // but not enlarged. That area is 483.28 by 729.89, so 1000 by 500 pixels get the scale
        // 0.48328 and take 483.28 by 241.64 points.
        const double scale =
            std::min({1.0, (kPageWidth - 2 * kMargin) / width, (kPageHeight - 2 * kMargin) / height});
        // At the top of a page a break would gain no room and leave a blank page behind.
        if (y_ + height * scale > kPageHeight - kMargin && y_ > kMargin) newPage();
        // The translation and scale hold for this picture; without the restore they would also
        // move and shrink what follows.
        cairo_save(cairo_);
        cairo_translate(cairo_, kMargin, y_);
        cairo_scale(cairo_, scale, scale);
        cairo_set_source_surface(cairo_, surface.get(), 0, 0);
        cairo_paint(cairo_);
        cairo_restore(cairo_);
        y_ += height * scale + kBodySize;
    }

private:
    void newPage() {
        cairo_show_page(cairo_);
        y_ = kMargin;
    }
    void startLine() {
        x_ = kMargin;
        if (y_ + lineHeight_ > kPageHeight - kMargin) newPage();
    }
    void newLine() {
        y_ += lineHeight_;
        startLine();
    }
    // Each word with the blanks after it; a word that passes the right margin
    // starts a new line.
    void words(std::u16string_view line) {
        // A piece is a word with its trailing blanks: "ab  cd" gives "ab  " and "cd". Blanks at
        // the start of a line form a piece of their own.
        std::size_t start = 0;
        while (start < line.size()) {
            std::size_t end = line.find(u' ', start);
            end = end == line.npos ? line.size() : line.find_first_not_of(u' ', end);
            if (end == line.npos) end = line.size();
            WString word(line.substr(start, end - start));
            std::replace(word.begin(), word.end(), u'\t', u' ');
            const std::string utf8 = word.toUtf8();
            cairo_text_extents_t extents;
            cairo_text_extents(cairo_, utf8.c_str(), &extents);
            // The width covers the ink without trailing blanks, so blanks alone do not push a word
            // to the next line, while x_advance below includes them. A word wider than the line is
            // drawn from the left margin and runs past the right one, since a new line would not
            // help it.
            if (x_ > kMargin && x_ + extents.width > kPageWidth - kMargin) newLine();
            // Cairo places text by its baseline, while y_ is the top of the line. The division
            // gives back the font size, so the baseline lies 11 points below the top for body text
            // and 18 for a heading.
            cairo_move_to(cairo_, x_, y_ + lineHeight_ / kLineSpacing);
            cairo_show_text(cairo_, utf8.c_str());
            x_ += extents.x_advance;
            start = end;
        }
    }

    cairo_t* cairo_;
    double x_ = kMargin, y_ = kMargin, lineHeight_ = kBodySize * kLineSpacing;
};

[[noreturn]] void pdfFailed(cairo_status_t status) {
    throw core::Exception(u"The document cannot be written as PDF: " + WString::fromUtf8(cairo_status_to_string(status)));
}

}  // namespace

// The line feed stands between paragraphs, not after each. Pictures are skipped without a trace,
// while a paragraph without runs still gives an empty line.
WString formattedDocumentText(const FormattedDocumentModel& document) {
    WString text;
    bool first = true;
    for (const FormattedParagraph& paragraph : document.paragraphs) {
        if (!paragraph.picture.empty()) continue;
        if (!first) text += u'\n';
        first = false;
        for (const FormattedRun& run : paragraph.runs) text += run.text;
    }
    return text;
}

// With pictureFiles each picture becomes an entry of extraFiles that the page links to; otherwise
// its bytes are embedded in the page and extraFiles is left alone.
std::string formattedDocumentHtml(const FormattedDocumentModel& document, const WString& name, bool pictureFiles,
                                  std::vector<DocumentFile>& extraFiles) {
    std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendEscaped(page, name);
    page += "</title>\n</head>\n<body>\n";
    std::size_t pictures = 0;
    for (const FormattedParagraph& paragraph : document.paragraphs) {
        if (!paragraph.picture.empty()) {
            page += "<p><img src=\"";
            if (pictureFiles) {
                // Counts pictures, not paragraphs: the first is image1.png wherever it stands. The
                // link and the entry added below must name the same file; the link has the folder
                // URL-encoded, the entry has it as it is.
                const WString number = core::toWString(static_cast<std::uint64_t>(++pictures));
                const WString file = u"image" + number + u".png";
                page += core::url_encode(name + u"_files").toUtf8() + "/" + file.toUtf8();
                auto stream = core::create_memory_stream();
                core::write_all(stream.get(), paragraph.picture);
                stream->seek(0);
                extraFiles.push_back({name + u"_files/" + file, stream});
            } else {
                page += "data:image/png;base64," + core::encode_base64(paragraph.picture);
            }
            page += "\" alt=\"\"></p>\n";
            continue;
        }
        const char* tag = paragraph.heading ? "h1" : "p";
        page += std::string("<") + tag + ">";
        for (const FormattedRun& run : paragraph.runs) appendRun(page, run);
        // Browsers collapse an empty paragraph; the break gives it the height of a line.
        if (paragraph.runs.empty()) page += "<br>";
        page += std::string("</") + tag + ">\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

std::string formattedDocumentPdf(const FormattedDocumentModel& document) {
    std::string pdf;
    // pdf is declared before the surface and so destroyed after it, which keeps the target of
    // appendBytes valid even when an exception unwinds.
    Surface surface(cairo_pdf_surface_create_for_stream(appendBytes, &pdf, kPageWidth, kPageHeight),
                    &cairo_surface_destroy);
    if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        pdfFailed(status);
    {
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cairo(cairo_create(surface.get()), &cairo_destroy);
        PdfLayout layout(cairo.get());
        for (const FormattedParagraph& paragraph : document.paragraphs) {
            if (!paragraph.picture.empty()) layout.picture(paragraph.picture);
            else layout.text(paragraph);
        }
        // PdfLayout emits a page when it moves on to the next, so the last one is emitted here. A
        // document without paragraphs gets one blank page.
        cairo_show_page(cairo.get());
        // A cairo context keeps its first error and ignores later drawing, so one check covers all
        // the calls made by the layout.
        if (const cairo_status_t status = cairo_status(cairo.get()); status != CAIRO_STATUS_SUCCESS)
            pdfFailed(status);
    }
    // Finishing writes the rest of the file through appendBytes, so pdf is complete only after
    // this call, and the status is read again for errors that arise in it.
    cairo_surface_finish(surface.get());
    if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        pdfFailed(status);
    return pdf;
}

}  // namespace host
