// The stand-in spreadsheet document: areas as the client names them, the
// undo history over every edit, row groups and the levels the view opens
// to, find and replace, and the snapshot the file writers get.
#include <gtest/gtest.h>

#include "GreltDocuments.h"
#include "core/Exception.h"

namespace {

using host::GreltArea;
using host::GreltSheet;
using core::WString;

GreltSheet priceList() {
    GreltSheet sheet;
    sheet.title = u"Prices";
    sheet.rows = 4;
    sheet.columns = 2;
    const char16_t* texts[4][2] = {{u"Code", u"Price"}, {u"P-001", u"10"}, {u"P-002", u"20"}, {u"P-003", u"30"}};
    for (std::uint32_t row = 0; row < 4; ++row)
        for (std::uint32_t column = 0; column < 2; ++column)
            sheet.cells[{row, column}] = {row, column, texts[row][column]};
    sheet.rowLevels = {0, 1, 2, 2};
    return sheet;
}

TEST(GreltDocument, AreasAreReadAsTheClientWritesThemAndAnythingElseIsNone) {
    const struct {
        const char16_t* text;
        std::optional<GreltArea> area;
    } cases[] = {
        {u"R2C1:R3C4", GreltArea{2, 1, 3, 4}}, {u"r3c4:R2C1", GreltArea{2, 1, 3, 4}}, {u"R5C6", GreltArea{5, 6, 5, 6}},
        {u"R0C1", std::nullopt}, {u"R1C", std::nullopt}, {u"R1C1:", std::nullopt}, {u"R1C1x", std::nullopt},
        {u"R99999999C1", std::nullopt}, {u"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(host::parseGreltArea(c.text), c.area) << WString(c.text).toUtf8();
}

TEST(GreltDocument, EveryEditIsUndoneAndRedoneAndAFailingEditChangesNothing) {
    const auto document = host::createGreltDocument(priceList());
    const auto cellsOf = [&] {
        std::vector<WString> texts;
        for (const auto& [position, cell] : document->sheet().cells) texts.push_back(cell.text);
        return texts;
    };
    const auto before = cellsOf();
    const std::function<void(GreltSheet&)> edits[] = {
        [](GreltSheet& s) { host::mergeCells(s, {1, 1, 1, 2}); },
        [](GreltSheet& s) { host::clearCells(s, {2, 1, 3, 2}); },
        [](GreltSheet& s) { host::insertRows(s, {2, 1, 3, 1}); },
        [](GreltSheet& s) { host::deleteRows(s, {2, 1, 2, 1}); },
        [](GreltSheet& s) { host::replaceText(s, u"P-", u"Q-"); },
    };
    for (const auto& edit : edits) document->edit(edit);
    EXPECT_EQ(document->sheet().rows, 5u);
    EXPECT_EQ(document->sheet().merges.size(), 1u);
    const auto after = cellsOf();
    for (std::size_t n = 0; n < std::size(edits); ++n) EXPECT_TRUE(document->undo());
    EXPECT_FALSE(document->undo());
    EXPECT_EQ(cellsOf(), before);
    EXPECT_TRUE(document->sheet().merges.empty());
    for (std::size_t n = 0; n < std::size(edits); ++n) EXPECT_TRUE(document->redo());
    EXPECT_EQ(cellsOf(), after);

    EXPECT_THROW(document->edit([](GreltSheet& s) {
        host::clearCells(s, {1, 1, 1, 1});
        host::mergeCells(s, {1, 1, 9, 9});
    }), core::Exception);
    EXPECT_EQ(cellsOf(), after);
    EXPECT_TRUE(document->undo()) << "the failed edit left no step of its own";
    EXPECT_FALSE(document->redo() && document->redo()) << "one step to redo";
}

TEST(GreltDocument, TheViewShowsTheRowsOfTheLevelsItIsOpenTo) {
    const auto document = host::createGreltDocument(priceList());
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    document->openToLevel(1);
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1}));
    document->edit([](GreltSheet& s) { host::groupRows(s, {2, 1, 2, 1}, false); });
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1}));
    document->edit([](GreltSheet& s) { host::groupRows(s, {3, 1, 3, 1}, false); });
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(GreltDocument, FindIgnoresCaseAndTheSnapshotHoldsEveryCell) {
    const GreltSheet sheet = priceList();
    EXPECT_EQ(host::findText(sheet, u"p-002"), std::make_pair(2u, 0u));
    EXPECT_EQ(host::findText(sheet, u"absent"), std::nullopt);
    EXPECT_EQ(host::findText(sheet, u""), std::nullopt);
    const host::SheetSnapshot snapshot = host::snapshotOf(sheet);
    EXPECT_EQ(snapshot.cells.size(), 8u);
    EXPECT_EQ(snapshot.rowLevels, sheet.rowLevels);
    EXPECT_EQ(snapshot.title, u"Prices");
}

}  // namespace
