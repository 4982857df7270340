// The stand-in spreadsheet document: areas as the client names them, the
// undo history over every edit, row and column and cell edits, row groups
// and the levels the view opens to, find, replace and paste, and the
// snapshot the file writers get.
#include <gtest/gtest.h>

#include "GreltDocuments.h"
#include "core/Exception.h"

namespace {

using host::GreltArea;
using host::GreltSheet;
using core::WString;

// Builds a sheet of four rows and two columns with a text in each cell. Cells are keyed by
// zero-based row and column and repeat that position inside, so both have to agree. The levels
// leave the heading row at 0, put the first price at 1 and the last two at 2.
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

// Areas count rows and columns from 1 and hold top, left, bottom, right. Corners given in the
// wrong order are sorted, so r3c4:R2C1 becomes 2, 1, 3, 4, and a single cell is an area whose
// corners are equal. Zero, a missing number, a dangling colon, trailing characters and a row far
// too large give no area at all.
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
    // Collects the texts in the map's order, so it shows changed, lost or added cells but not a
    // cell that only changed its place.
    const auto cellsOf = [&] {
        std::vector<WString> texts;
        for (const auto& [position, cell] : document->sheet().cells) texts.push_back(cell.text);
        return texts;
    };
    const auto before = cellsOf();
    // Each edit works on the result of the one before. The sheet starts with 4 rows, inserting
    // rows 2 to 3 makes 6 and deleting row 2 leaves 5. The merge in row 1 lies above all of that
    // and stays. By the time of the replacement only P-003 is left to change, since the other
    // codes were cleared.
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
    // Five edits make five steps, so a sixth undo has nothing to take back and answers false.
    EXPECT_FALSE(document->undo());
    EXPECT_EQ(cellsOf(), before);
    EXPECT_TRUE(document->sheet().merges.empty());
    for (std::size_t n = 0; n < std::size(edits); ++n) EXPECT_TRUE(document->redo());
    EXPECT_EQ(cellsOf(), after);

    // The clearing succeeds before the merge past the sheet's edge throws, so the check after it
    // proves that the whole edit is rolled back, not just its failing part.
    EXPECT_THROW(document->edit([](GreltSheet& s) {
        host::clearCells(s, {1, 1, 1, 1});
        host::mergeCells(s, {1, 1, 9, 9});
    }), core::Exception);
    EXPECT_EQ(cellsOf(), after);
    EXPECT_TRUE(document->undo()) << "the failed edit left no step of its own";
    // The undo above took back one step. The pair of redos is true only if two steps could be
    // redone, so false means there was at most one.
    EXPECT_FALSE(document->redo() && document->redo()) << "one step to redo";
}

// The sheet row by row, "." for an empty cell, "|" between cells, and its merges as areas.
std::string layoutOf(const GreltSheet& sheet) {
    std::string text;
    for (std::uint32_t row = 0; row < sheet.rows; ++row) {
        for (std::uint32_t column = 0; column < sheet.columns; ++column) {
            const auto found = sheet.cells.find({row, column});
            text += column ? "|" : "";
            text += found == sheet.cells.end() ? "." : found->second.text.toUtf8();
        }
        text += "/";
    }
    // Merges are stored from 0 and printed from 1, as top, left, bottom, right with no separator,
    // so {0, 1, 0, 2} reads m1213. This stays readable only while each number has one digit.
    // Merges appear in their stored order, which the expected layouts depend on.
    for (const host::SheetMerge& m : sheet.merges)
        text += " m" + std::to_string(m.top + 1) + std::to_string(m.left + 1) + std::to_string(m.bottom + 1) +
                std::to_string(m.right + 1);
    return text;
}

// A 3x3 sheet a..i with b and c merged in the first row and h over the third
// row's last two columns.
GreltSheet letters() {
    GreltSheet sheet;
    sheet.rows = sheet.columns = 3;
    // Fills row by row: n = 5 goes to row 1, column 2, counted from 0, and holds f.
    for (std::uint32_t n = 0; n < 9; ++n)
        sheet.cells[{n / 3, n % 3}] = {n / 3, n % 3, WString(std::u16string(1, static_cast<char16_t>(u'a' + n)))};
    // Both merges cover cells that keep their own texts, so the layouts can show where the covered
    // texts go as well.
    sheet.merges = {{0, 1, 0, 2}, {2, 1, 2, 2}};
    return sheet;
}

TEST(GreltDocument, RowColumnAndCellEditsShiftCellsAndMergesAndAreUndone) {
    using Edit = void (*)(GreltSheet&, const GreltArea&);
    // Column edits use only the area's columns: inserting at column 2 moves all three rows and
    // turns m1213 into m1314. Cell edits shift only the area's columns, up or down: inserting at
    // R2C1 pushes d and g down and adds a fourth row, while deleting part of a row leaves the
    // sheet at three rows. An area as wide as the sheet inserts or deletes whole rows, so the row
    // count changes with it. Merges travel with the cells they cover.
    const struct {
        const char* name;
        Edit edit;
        GreltArea area;
        // A merge is dropped when its cells are deleted or when only one cell of it would be left,
        // as after deleting column 3. Splitting R1C1:R2C2 removes the merge R1C2:R1C3 whole,
        // although the area covers only half of it.
        const char* layout;
    } cases[] = {
        {"insert columns", host::insertColumns, {1, 2, 2, 2}, "a|.|b|c/d|.|e|f/g|.|h|i/ m1314 m3334"},
        {"delete columns", host::deleteColumns, {3, 1, 3, 1}, "b|c/e|f/h|i/ m1112 m3132"},
        {"delete a merged column", host::deleteColumns, {1, 3, 1, 3}, "a|b/d|e/g|h/"},
        {"insert cells", host::insertCells, {2, 1, 2, 1}, "a|b|c/.|e|f/d|h|i/g|.|./ m1213 m3233"},
        {"insert cells under a merge", host::insertCells, {2, 2, 2, 3}, "a|b|c/d|.|./g|e|f/.|h|i/ m1213 m4243"},
        {"delete cells", host::deleteCells, {1, 2, 1, 3}, "a|e|f/d|h|i/g|.|./ m2223"},
        {"delete cells of a column", host::deleteCells, {1, 1, 2, 1}, "g|b|c/.|e|f/.|h|i/ m1213 m3233"},
        {"insert over whole rows", host::insertCells, {1, 1, 1, 3}, ".|.|./a|b|c/d|e|f/g|h|i/ m2223 m4243"},
        {"delete over whole rows", host::deleteCells, {2, 1, 2, 3}, "a|b|c/g|h|i/ m1213 m2223"},
        {"split", host::splitCells, {1, 1, 2, 2}, "a|b|c/d|e|f/g|h|i/ m3233"},
    };
    for (const auto& c : cases) {
        // Each case gets its own document, so no layout depends on the case before it.
        const auto document = host::createGreltDocument(letters());
        const std::string original = layoutOf(document->sheet());
        document->edit([&](GreltSheet& s) { c.edit(s, c.area); });
        EXPECT_EQ(layoutOf(document->sheet()), c.layout) << c.name;
        EXPECT_TRUE(document->undo());
        EXPECT_EQ(layoutOf(document->sheet()), original) << c.name;
        // After the undo the sheet is 3 by 3 again, so an area that reaches row 4 and column 4
        // lies partly outside it, and each of the edits has to refuse it.
        EXPECT_THROW(document->edit([&](GreltSheet& s) { c.edit(s, {1, 1, 4, 4}); }), core::Exception) << c.name;
    }
}

TEST(GreltDocument, ColumnWidthsFollowTheLongestTextsAndMoveWithTheirColumns) {
    GreltSheet sheet = priceList();
    sheet.cells[{1, 0}].text = u"P-001 long";
    sheet.merges = {{0, 0, 0, 1}};  // the merged title does not widen its first column
    sheet.cells[{0, 0}].text = u"A merged title wider than all";
    // The column is counted from 1 and 0 stands for all columns. The result is the number of
    // columns whose width changed: fitting column 2 gives 1, fitting all then gives 1 because only
    // the first column is new, and a repeat gives 0. A width of 0 marks a column not fitted yet.
    EXPECT_EQ(host::fitColumnWidths(sheet, 2), 1u);
    EXPECT_EQ(sheet.columnWidths, (std::vector<std::uint32_t>{0, 5}));
    EXPECT_EQ(host::fitColumnWidths(sheet, 0), 1u);
    EXPECT_EQ(host::fitColumnWidths(sheet, 0), 0u);
    // The first column gets 10, the length of "P-001 long", and not that of the longer merged
    // title.
    EXPECT_EQ(sheet.columnWidths, (std::vector<std::uint32_t>{10, 5}));
    EXPECT_THROW(host::fitColumnWidths(sheet, 3), core::Exception);
    // The new first column starts with width 0 and pushes 10 and 5 to the right. Deleting column 2
    // afterwards takes the 10 away with it, and the snapshot shows the same widths.
    host::insertColumns(sheet, {1, 1, 1, 1});
    EXPECT_EQ(sheet.columnWidths, (std::vector<std::uint32_t>{0, 10, 5}));
    host::deleteColumns(sheet, {1, 2, 1, 2});
    EXPECT_EQ(host::snapshotOf(sheet).columnWidths, (std::vector<std::uint32_t>{0, 5}));
}

TEST(GreltDocument, PastedTextOverwritesItsAreaAndGrowsTheSheet) {
    GreltSheet sheet = letters();
    // Tabs separate columns and line ends separate rows, either \r\n or \n, and the last line end
    // starts no further row. The second line has three fields, so the area runs from R3C2 to R4C4
    // and the 3 by 3 sheet grows to 4 by 4. The empty field after x blanks the cell that held i,
    // and the merges stay where they were.
    EXPECT_EQ(host::pasteText(sheet, 3, 2, u"x\t\r\ny\tz\tw\n"), (GreltArea{3, 2, 4, 4}));
    EXPECT_EQ(layoutOf(sheet), "a|b|c|./d|e|f|./g|x|.|./.|y|z|w/ m1213 m3233");
    // The sheet has four rows by now, so a paste cannot start in row 5. An empty text is refused
    // as well.
    EXPECT_THROW(host::pasteText(sheet, 5, 1, u"x"), core::Exception);
    EXPECT_THROW(host::pasteText(sheet, 1, 1, u""), core::Exception);
}

TEST(GreltDocument, WhatIsCopiedIsPastedAtTheAreasTopLeftAndFoundByValue) {
    const auto document = host::createGreltDocument(letters());
    // Wraps a text as a value. The test uses it both for area names and for the value to look for.
    const auto areaText = [](const char16_t* text) {
        return host::Value(core::ComPtr<core::IUnknown>(core::create_text_value(text).get()));
    };
    host::GreltOperations operations(nullptr);
    host::GreltRangeParams range;
    range.document = document;
    range.value = areaText(u"R1C1:R2C2");
    host::GreltPasteParams paste;
    paste.document = document;
    paste.value = areaText(u"R3C2:R3C2");
    host::GreltPasteResult pasted;
    // Nothing has been copied yet. This is answered with a message in the result and not with an
    // exception.
    operations.pasteFromClipboard(paste, pasted);
    EXPECT_EQ(pasted.text, u"Nothing to paste");
    host::GreltClipboard copied;
    operations.copyToClipboard(range, copied);
    // The paste is not handed the copied record; it uses what the operations object kept from the
    // copy. The 2 by 2 block a, b, d, e lands at R3C2 although the target names one cell, so it
    // fills R3C2:R4C3, touches columns 2 and 3 and adds a fourth row.
    operations.pasteFromClipboard(paste, pasted);
    EXPECT_EQ(pasted.columns, (std::vector<std::int32_t>{2, 3}));
    WString written;
    EXPECT_TRUE(pasted.value.getText(written));
    EXPECT_EQ(written, u"R3C2:R4C3");
    EXPECT_EQ(layoutOf(document->sheet()), "a|b|c/d|e|f/g|a|b/.|d|e/ m1213 m3233");

    host::GreltFindValueParams find;
    find.document = document;
    find.value = areaText(u"e");
    host::Value found;
    operations.findValue(find, found);
    EXPECT_TRUE(found.getText(written));
    EXPECT_EQ(written, u"R2C2");
    // One undo brings back the letters, so the paste, with the row it added, is a single step and
    // the search left none.
    EXPECT_TRUE(document->undo());
    EXPECT_EQ(layoutOf(document->sheet()), layoutOf(letters()));
}

TEST(GreltDocument, TheViewShowsTheRowsOfTheLevelsItIsOpenTo) {
    const auto document = host::createGreltDocument(priceList());
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // Rows with a level up to the open one are shown. With levels 0, 1, 2, 2 opening to 1 leaves
    // rows 0 and 1, counted from 0.
    document->openToLevel(1);
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1}));
    // The false argument ungroups, which lowers the row's level by one. Row 2 of the area is index
    // 1 and was visible already, so the view does not change. Ungrouping row 3 next takes index 2
    // from level 2 to 1 and brings it into view, while index 3 stays hidden. The open level holds
    // across both edits.
    document->edit([](GreltSheet& s) { host::groupRows(s, {2, 1, 2, 1}, false); });
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1}));
    document->edit([](GreltSheet& s) { host::groupRows(s, {3, 1, 3, 1}, false); });
    EXPECT_EQ(document->visibleRows(), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(GreltDocument, FindIgnoresCaseAndTheSnapshotHoldsEveryCell) {
    const GreltSheet sheet = priceList();
    // Positions found are pairs of row and column counted from 0, unlike the areas. An empty
    // search text finds nothing instead of matching each cell.
    EXPECT_EQ(host::findText(sheet, u"p-002"), std::make_pair(2u, 0u));
    EXPECT_EQ(host::findText(sheet, u"absent"), std::nullopt);
    EXPECT_EQ(host::findText(sheet, u""), std::nullopt);
    GreltSheet replaced = priceList();
    EXPECT_EQ(host::replaceText(replaced, u"p-", u"Q-"), 3u) << "replaced as found, letter case aside";
    EXPECT_EQ(replaced.cells[std::make_pair(2u, 0u)].text, u"Q-002");
    GreltSheet numbers = priceList();
    // The cell keeps its text "30" and becomes a number too, so a text value and a number value
    // can both find it. The cell with 20 is left as text and must not be found by the number.
    numbers.cells[{3, 1}].isNumber = true;
    numbers.cells[{3, 1}].number = 30;
    const auto text = [](const char16_t* t) {
        return host::Value(core::ComPtr<core::IUnknown>(core::create_text_value(t).get()));
    };
    const auto number = [](std::int64_t n) {
        return host::Value(core::ComPtr<core::IUnknown>(core::create_number_value(n).get()));
    };
    EXPECT_EQ(host::findValue(numbers, text(u"P-002")), std::make_pair(2u, 0u));
    EXPECT_EQ(host::findValue(numbers, text(u"p-002")), std::nullopt) << "the value matches exactly";
    EXPECT_EQ(host::findValue(numbers, text(u"P-00")), std::nullopt);
    EXPECT_EQ(host::findValue(numbers, text(u"30")), std::make_pair(3u, 1u));
    EXPECT_EQ(host::findValue(numbers, number(30)), std::make_pair(3u, 1u));
    EXPECT_EQ(host::findValue(numbers, number(20)), std::nullopt) << "the cell of 20 holds a text";
    // An empty value matches no cell.
    EXPECT_EQ(host::findValue(numbers, host::Value()), std::nullopt);
    const host::SheetSnapshot snapshot = host::snapshotOf(sheet);
    EXPECT_EQ(snapshot.cells.size(), 8u);
    EXPECT_EQ(snapshot.rowLevels, sheet.rowLevels);
    EXPECT_EQ(snapshot.title, u"Prices");
}

// The PNG signature and one more character: enough to be told apart from other pictures by its
// bytes, though not an image that could be drawn.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "2";

// Three drawings side by side below the cells; the second holds a picture.
GreltSheet withDrawings() {
    GreltSheet sheet = priceList();
    // Each drawing has its number, its area counted from 1 and its picture's bytes. The sheet has
    // only four rows, so drawings may lie beyond its cells.
    sheet.drawings = {{1, {5, 1, 6, 2}, {}}, {2, {5, 4, 7, 5}, kPng}, {3, {8, 9, 8, 9}, {}}};
    return sheet;
}

// Lists the areas in stored order, which is also the order of the expected lists; a new drawing
// comes last.
std::vector<GreltArea> areasOf(const GreltSheet& sheet) {
    std::vector<GreltArea> areas;
    for (const host::GreltDrawing& drawing : sheet.drawings) areas.push_back(drawing.area);
    return areas;
}

TEST(GreltDocument, EveryDrawingEditIsUndoneAndABadOneRefused) {
    using host::GreltDrawingMove;
    // Moving and copying take only the top left corner of the given area and keep the size:
    // drawing 2 is 3 rows by 2 columns, so at R1C1 it becomes 1, 1, 3, 2. Resizing takes the area
    // whole. Aligning and equal sizing follow the first drawing named: with 2 first, the right
    // edge is column 5 and the size is 3 by 2. Drawings that are not named stay put.
    const struct {
        const char* name;
        // Distributing keeps the outer drawings and evens out the gaps, whatever order the numbers
        // come in. Between columns 1-2, 4-5 and 9 four columns are free, two for each gap, so the
        // middle drawing moves to columns 5-6. At least three different drawings are needed; 1, 2,
        // 1 names only two.
        std::function<void(GreltSheet&)> edit;
        std::vector<GreltArea> areas;  // empty: refused
    } cases[] = {
        {"create", [](GreltSheet& s) { EXPECT_EQ(host::createDrawing(s, {1, 1, 2, 2}, {}), 4); },
         {{5, 1, 6, 2}, {5, 4, 7, 5}, {8, 9, 8, 9}, {1, 1, 2, 2}}},
        {"move keeps the size", [](GreltSheet& s) { host::moveDrawings(s, {{2, {1, 1, 1, 1}}}, host::kMoveDrawings); },
         {{5, 1, 6, 2}, {1, 1, 3, 2}, {8, 9, 8, 9}}},
        {"resize", [](GreltSheet& s) { host::moveDrawings(s, {{1, {2, 2, 9, 9}}}, host::kResizeDrawings); },
         {{2, 2, 9, 9}, {5, 4, 7, 5}, {8, 9, 8, 9}}},
        {"copy", [](GreltSheet& s) {
             // The copy gets number 4, the next after the three present, and takes the picture
             // along with the size.
             EXPECT_EQ(host::moveDrawings(s, {{2, {1, 7, 1, 7}}}, host::kCopyDrawings), std::vector<std::int32_t>{4});
             EXPECT_EQ(s.drawings.back().png, kPng);
         }, {{5, 1, 6, 2}, {5, 4, 7, 5}, {8, 9, 8, 9}, {1, 7, 3, 8}}},
        {"align right", [](GreltSheet& s) { host::alignDrawings(s, {2, 1, 3}, host::kAlignRight); },
         {{5, 4, 6, 5}, {5, 4, 7, 5}, {8, 5, 8, 5}}},
        {"align bottom", [](GreltSheet& s) { host::alignDrawings(s, {3, 1}, host::kAlignBottom); },
         {{7, 1, 8, 2}, {5, 4, 7, 5}, {8, 9, 8, 9}}},
        {"distribute across", [](GreltSheet& s) { host::distributeDrawings(s, {3, 2, 1}, host::kArrangeWidth); },
         {{5, 1, 6, 2}, {5, 5, 7, 6}, {8, 9, 8, 9}}},
        {"same size", [](GreltSheet& s) { host::sameSizeDrawings(s, {2, 1, 3}, host::kArrangeBoth); },
         {{5, 1, 7, 2}, {5, 4, 7, 5}, {8, 9, 10, 10}}},
        {"set area", [](GreltSheet& s) { host::setDrawingArea(s, 3, {1, 1, 1, 1}); },
         {{5, 1, 6, 2}, {5, 4, 7, 5}, {1, 1, 1, 1}}},
        {"nothing to copy", [](GreltSheet& s) { host::moveDrawings(s, {}, host::kCopyDrawings); }, {}},
        {"unknown drawing", [](GreltSheet& s) { host::moveDrawings(s, {{9, {1, 1, 1, 1}}}, host::kMoveDrawings); }, {}},
        {"unknown mode", [](GreltSheet& s) { host::moveDrawings(s, {{1, {1, 1, 1, 1}}}, 7); }, {}},
        {"distribute two", [](GreltSheet& s) { host::distributeDrawings(s, {1, 2, 1}, host::kArrangeHeight); }, {}},
        {"inverted area", [](GreltSheet& s) { host::setDrawingArea(s, 1, {3, 1, 2, 1}); }, {}},
    };
    for (const auto& c : cases) {
        const auto document = host::createGreltDocument(withDrawings());
        const auto before = areasOf(document->sheet());
        // A refused edit has to throw, leave the areas alone and add no undo step. The continue
        // skips the checks meant for edits that succeed.
        if (c.areas.empty()) {
            EXPECT_THROW(document->edit(c.edit), core::Exception) << c.name;
            EXPECT_EQ(areasOf(document->sheet()), before) << c.name;
            EXPECT_FALSE(document->undo()) << c.name;
            continue;
        }
        document->edit(c.edit);
        EXPECT_EQ(areasOf(document->sheet()), c.areas) << c.name;
        EXPECT_TRUE(document->undo()) << c.name;
        EXPECT_EQ(areasOf(document->sheet()), before) << c.name;
    }
}

TEST(GreltDocument, GroupingJoinsDrawingsAndUngroupingOneFreesItsWholeGroup) {
    GreltSheet sheet = withDrawings();
    EXPECT_THROW(host::groupDrawings(sheet, {1, 1}, true), core::Exception) << "one drawing is no group";
    // The answer lists the drawings whose group changed. Members share a group number other than
    // 0, and 0 means the drawing is in no group.
    EXPECT_EQ(host::groupDrawings(sheet, {1, 3}, true), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(sheet.drawings[0].group, sheet.drawings[2].group);
    EXPECT_NE(sheet.drawings[0].group, 0);
    EXPECT_EQ(sheet.drawings[1].group, 0);
    // Only drawing 3 is named, yet drawing 1 is answered and freed too.
    EXPECT_EQ(host::groupDrawings(sheet, {3}, false), (std::vector<std::int32_t>{1, 3}));
    for (const host::GreltDrawing& drawing : sheet.drawings) EXPECT_EQ(drawing.group, 0);
}

TEST(GreltDocument, OperationsAnswerRectsPicturesByKeyAndTheSheetAsFirstBuilt) {
    const auto document = host::createGreltDocument(withDrawings());
    host::GreltOperations operations(nullptr);
    host::GreltDocumentParams params;
    params.document = document;
    params.drawing = 2;
    params.area = {3, 3, 4, 4};
    // The same parameters serve several operations: this one reads both the drawing's number and
    // the area, the ones below leave the area unused.
    operations.setDrawingRect(params);
    host::GreltPlainRecord rect;
    operations.getDrawingRect(params, rect);
    EXPECT_EQ(std::vector<std::int32_t>({rect.first, rect.second, rect.third, rect.fourth}),
              (std::vector<std::int32_t>{3, 3, 4, 4}));
    EXPECT_TRUE(document->undo()) << "setting the rect is an edit";
    params.drawing = 9;
    EXPECT_THROW(operations.getDrawingRect(params, rect), core::Exception);

    // This picture is asked for first and still gets key 2, since key 1 already belongs to the
    // picture of drawing 2.
    EXPECT_EQ(document->pictureKey("other"), 2) << "the drawings' pictures hold the first keys";
    EXPECT_EQ(document->pictureKey(kPng), 1);
    host::GreltPictureResult picture;
    // Here the drawing field carries a picture key. Key 1 gives the picture although drawing 1 has
    // none. Key 3 fails although there is a drawing 3, because only keys 1 and 2 were given out.
    params.drawing = 1;
    operations.getPictureByKey(params, picture);
    EXPECT_EQ(picture.picture.kind(), core::QelPicture::kObject);
    EXPECT_EQ(std::string(picture.picture.object()->getData()), kPng);
    params.drawing = 3;
    EXPECT_THROW(operations.getPictureByKey(params, picture), core::Exception);

    // The current sheet loses its eight cells, while the sheet as first built keeps them, and also
    // the drawing areas from before the rect was set.
    document->edit([](GreltSheet& s) { host::clearCells(s, {1, 1, 4, 2}); });
    EXPECT_TRUE(document->sheet().cells.empty());
    EXPECT_EQ(document->originalSheet().cells.size(), 8u);
    EXPECT_EQ(areasOf(document->originalSheet()), areasOf(withDrawings()));

    host::GreltImageUrlsParams images;
    images.document = document;
    images.keys = {7};
    std::vector<WString> addresses;
    EXPECT_THROW(operations.getImageURLs(images, addresses), core::Exception) << "no picture of the key";
    // A key wider than 32 bits must be refused as it stands; cut to 32 bits it would turn into 0.
    // The 64-bit 1 is needed because shifting a plain int by 40 is undefined.
    images.keys = {std::uint64_t(1) << 40};
    EXPECT_THROW(operations.getImageURLs(images, addresses), core::Exception);
    EXPECT_TRUE(addresses.empty());
    host::GreltPrintObjParams printed;
    printed.value = host::Value(core::ComPtr<core::IUnknown>(core::create_text_value(u"not a document").get()));
    WString address;
    EXPECT_THROW(operations.printObj(printed, address), core::Exception) << "only a spreadsheet document prints";
}

}  // namespace
