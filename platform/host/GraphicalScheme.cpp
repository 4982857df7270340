// A graphical scheme: named rectangles and the lines between them, drawn as
// PNG (cairo). The same object serves a form's scheme attribute and a
// scheme opened from a file; it takes its content from a scheme reader or
// a JSON text, writes itself as a file, and is kept in the temporary
// storage in its file's form.
#include <algorithm>
#include <atomic>

#include <cairo.h>

#include "ChartServices.h"
#include "DocumentJson.h"
#include "PlatformServices.h"
#include "SchemeDocuments.h"
#include "coreqx/Counted.h"
#include "host/Documents.h"

namespace host {

namespace {

// Keeps its own copy of the item's description, so it stays usable and unchanged after the scheme
// has taken other content.
class SchemeItem final : public core::Counted<IGraphicalSchemeItem> {
public:
    SchemeItem(const SchemeItemDescription& item, std::uint32_t position) : item_(item), position_(position) {}
    void getHitArea(std::vector<ChartPolyline>& polylines) override {
        // The corners go round from the top left in the scheme's own coordinates; the scale that
        // draw applies isn't included, so a caller comparing with a scaled picture must scale them
        // too.
        polylines = {ChartPolyline{{{item_.left, item_.top},
                                    {item_.right, item_.top},
                                    {item_.right, item_.bottom},
                                    {item_.left, item_.bottom}},
                                   0}};
    }
    // The id is simply the position, so it names an item only within the content it was taken
    // from.
    std::uint32_t getId() override { return position_; }
    std::uint32_t getPosition() override { return position_; }

private:
    const SchemeItemDescription item_;
    const std::uint32_t position_;
};

// Holds the content that was current when getItems was called. The count and the indexes stay
// consistent even if the scheme is reloaded while a caller walks the items.
class SchemeItems final : public core::Counted<IGraphicalSchemeItems> {
public:
    explicit SchemeItems(std::shared_ptr<const GraphicalSchemeContent> content) : content_(std::move(content)) {}
    std::uint32_t count() override { return static_cast<std::uint32_t>(content_->items.size()); }
    void item(ComPtr<IGraphicalSchemeItem>& item, std::uint32_t index) override {
        // The index counts from 0 and the position from 1, so index 0 gives the item at position
        // 1. An index past the end gives null, not an exception.
        item = index < content_->items.size()
                   ? core::makeObject<SchemeItem, IGraphicalSchemeItem>(content_->items[index], index + 1)
                   : nullptr;
    }

private:
    const std::shared_ptr<const GraphicalSchemeContent> content_;
};

class GraphicalScheme final : public core::Counted<IGraphicalScheme, IGraphicalSchemePictureMaker, IJsonDocument,
                                                   core::IStorableValue> {
public:
    GraphicalScheme() : content_(std::make_shared<const GraphicalSchemeContent>()) {}
    explicit GraphicalScheme(GraphicalSchemeContent content)
        : content_(std::make_shared<const GraphicalSchemeContent>(std::move(content))) {}

    void getItems(ComPtr<IGraphicalSchemeItems>& items) override {
        items = core::makeObject<SchemeItems, IGraphicalSchemeItems>(content());
    }
    void takeContent(core::IUnknown* reader) override {
        // The reader is known only by its content interface, and an object without it is refused.
        const auto source = core::query<IGraphicalSchemeContentSource>(reader);
        if (!source) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "reader is a scheme reader");
        // The content is shared with the reader, not copied, which works because it is const. A
        // reader that has read nothing returns null; it must be refused here, as the other methods
        // dereference the content unchecked.
        std::shared_ptr<const GraphicalSchemeContent> read = source->getContent();
        if (!read) throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "the reader has read a scheme");
        replace(std::move(read));
    }
    void write(core::IRandomAccessStream* stream) override {
        if (!stream) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "stream != nullptr");
        core::write_all(stream, writeGraphicalScheme(*content()));
    }

    void makePicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height, std::int32_t,
                     bool, std::int32_t scale) override {
        picture = pictureValue(draw(width, height, scale, 0.2, 0.4, 0.8));
    }
    // The second picture shows the items as selected.
    void makeSecondPicture(ComPtr<core::IUnknown>& picture, std::int32_t width, std::int32_t height, std::int32_t,
                           std::int32_t scale) override {
        picture = pictureValue(draw(width, height, scale, 0.9, 0.5, 0.1));
    }
    // The size reaches the furthest right and bottom edges, measured from 0, 0 and without
    // scaling. Items at 10 to 60 and 40 to 120 across give a width of 120. Connections need no
    // check, since they run between centres and stay within these edges.
    ChartSize getPictureSize() override {
        ChartSize size;
        for (const SchemeItemDescription& item : content()->items) {
            size.width = std::max(size.width, item.right);
            size.height = std::max(size.height, item.bottom);
        }
        return size;
    }

    void loadJson(const core::NString& json) override {
        std::string fault;
        std::optional<GraphicalSchemeContent> read = parseGraphicalScheme(json, fault);
        // Thrown before replace, so a faulty text leaves the current content in place.
        if (!read) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, fault.c_str());
        replace(std::make_shared<const GraphicalSchemeContent>(std::move(*read)));
    }

    std::string storageKind() override { return kGraphicalSchemeKind; }
    core::NString serialize() override { return writeGraphicalScheme(*content()); }

private:
    std::shared_ptr<const GraphicalSchemeContent> content() const { return content_.load(); }
    void replace(std::shared_ptr<const GraphicalSchemeContent> content) { content_.store(std::move(content)); }

    std::string draw(std::int32_t width, std::int32_t height, std::int32_t scale, double red, double green,
                     double blue) const {
        // One fetched pointer serves the whole drawing, so the connections' indexes belong to the
        // same items even if the content is replaced meanwhile.
        const std::shared_ptr<const GraphicalSchemeContent> content = this->content();
        return drawPngPicture(width, height, [&](cairo_t* cairo) {
            // The scale is a percentage and covers all that follows, line width and font included:
            // at 200 an edge at 50 is drawn at 100 and the lines are 4 pixels wide. The picture's
            // width and height aren't scaled, so the caller has to choose them to fit.
            cairo_scale(cairo, scale / 100.0, scale / 100.0);
            cairo_set_line_width(cairo, 2);
            cairo_set_source_rgb(cairo, red, green, blue);
            for (const SchemeItemDescription& item : content->items) {
                cairo_rectangle(cairo, item.left, item.top, item.right - item.left, item.bottom - item.top);
                cairo_stroke(cairo);
                // cairo places text by its baseline, so 4 units below the middle make a 12-unit
                // label look centred. It starts 6 units inside the left edge and isn't clipped to
                // the rectangle.
                cairo_move_to(cairo, item.left + 6, (item.top + item.bottom) / 2.0 + 4);
                cairo_set_font_size(cairo, 12);
                cairo_show_text(cairo, item.name.toUtf8().c_str());
            }
            // A connection runs from the centre of one item to the centre of the other.
            for (const SchemeConnection& connection : content->connections) {
                // Connections name their items by index from 0, and at() throws for an index
                // outside the list.
                const SchemeItemDescription& from = content->items.at(connection.from);
                const SchemeItemDescription& to = content->items.at(connection.to);
                // Dividing by 2.0 keeps the half: edges at 10 and 25 have their centre at 17.5.
                cairo_move_to(cairo, (from.left + from.right) / 2.0, (from.top + from.bottom) / 2.0);
                cairo_line_to(cairo, (to.left + to.right) / 2.0, (to.top + to.bottom) / 2.0);
                cairo_stroke(cairo);
            }
        });
    }

    std::atomic<std::shared_ptr<const GraphicalSchemeContent>> content_;
};

}  // namespace

ComPtr<IGraphicalScheme> createGraphicalScheme(GraphicalSchemeContent content) {
    return core::makeObject<GraphicalScheme, IGraphicalScheme>(std::move(content));
}

core::Result createGraphicalSchemeInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<GraphicalScheme>(outer, iid, out);
}

// The counterpart of serialize: unreadable data gives null, and the parser's message is dropped.
ComPtr<core::IUnknown> readStoredGraphicalScheme(std::string_view data) {
    std::string fault;
    std::optional<GraphicalSchemeContent> content = parseGraphicalScheme(data, fault);
    if (!content) return nullptr;
    return ComPtr<core::IUnknown>(createGraphicalScheme(std::move(*content)).get());
}

}  // namespace host
