#include "history/change_history.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>

#include "storage/database.h"
#include "storage/film_table.h"
#include "storage/filter_state.h"
#include "storage/posix_file.h"
#include "storage/text_field.h"
#include "tabs/detail_tables.h"
#include "testing/failing_file.h"
#include "testing/file_error_check.h"
#include "testing/temp_folder.h"

namespace ordavo {
namespace {

using testing::readBytes;
using namespace std::string_view_literals;
using Files = std::map<DataFile, std::vector<unsigned char>>;

constexpr std::uint64_t kRow = kFilmRowSize;

class ChangeHistoryTest : public ::testing::Test {
public:
    ChangeHistoryTest() {
        database.createMissing(true);
        for (std::u16string_view title : {u"Noc nad Wisłą", u"Rejs", u"Miś"}) {
            table.emptyCurrent();
            storeText(table.current().title, title);
            EXPECT_TRUE(table.appendRow(false));
            ids.push_back(table.current().id);
        }
        // Two cast rows of the second film.
        show(1);
        for (std::u16string_view name : {u"Jan Himilsbach", u"Zdzisław Maklakiewicz"}) {
            EXPECT_TRUE(tables.cast().newRow(ids[1]));
            confirmCast(tables.cast().rowCount() - 1, name);
        }
        EXPECT_TRUE(tables.cast().saveRows());
        history.clear();
    }

    // Every table's bytes (the header holds the id counter, which no undo takes back).
    Files tables_now() const {
        Files files;
        for (DataFile file : kAllDataFiles) {
            if (file != DataFile::Header) {
                files[file] = readBytes(database.paths().file(file));
            }
        }
        return files;
    }
    void show(std::size_t row) {
        table.current_offset = static_cast<std::int64_t>(row * kRow);
        ASSERT_TRUE(table.readRow(false));
    }
    void confirmCast(std::size_t row, std::u16string_view name) {
        std::optional<std::vector<std::u16string>> texts = tables.cast().editRow(row);
        ASSERT_TRUE(texts);
        (*texts)[0] = name;
        ASSERT_TRUE(tables.cast().confirmRow(*texts, row));
    }
    void retitle(std::size_t row, std::u16string_view title) {
        show(row);
        storeText(table.current().title, title);
        ASSERT_TRUE(table.updateRow());
    }
    const std::string& lastMessage() const { return sink.messages.back().first; }

    testing::TempFolder root;
    testing::WorkingFolderScope cwd{root.path()};
    testing::RecordingSink sink;
    Database database{buildPaths(), sink};
    DetailTables tables{database};
    FilmTable table{database, tables};
    ChangeHistory history{database};
    FilterState filter;
    std::vector<std::int32_t> ids;
};

struct StepCase {
    const char* name;
    std::function<void(ChangeHistoryTest&)> step;
    ChangeKind kind;
    // What the tables hold before the step, when the seed is not enough.
    std::function<void(ChangeHistoryTest&)> prepare = {};
};

class EveryStep : public ChangeHistoryTest, public ::testing::WithParamInterface<StepCase> {};

const StepCase kSteps[] = {
    {"save_film", [](ChangeHistoryTest& t) { t.retitle(1, u"Rejs (wersja reżyserska)"); },
     ChangeKind::SaveFilm},
    {"save_film_with_changed_and_new_rows",
     [](ChangeHistoryTest& t) {
         t.show(1);
         ASSERT_TRUE(t.tables.cast().newRow(t.ids[1]));  // saves nothing new: no step
         t.confirmCast(0, u"Stanisław Tym");
         ASSERT_TRUE(t.table.updateRow());
     },
     ChangeKind::SaveFilm},
    {"new_film",
     [](ChangeHistoryTest& t) {
         t.table.emptyCurrent();
         ASSERT_TRUE(t.table.appendRow(false));
     },
     ChangeKind::NewFilm},
    {"delete_film_in_the_middle",
     [](ChangeHistoryTest& t) {
         t.show(1);
         ASSERT_TRUE(t.table.deleteRow(t.filter));
     },
     ChangeKind::DeleteFilm},
    {"delete_film_of_a_table_ending_in_a_partial_row",
     [](ChangeHistoryTest& t) {
         t.show(0);
         ASSERT_TRUE(t.table.deleteRow(t.filter));  // the copy pads the partial row whole
     },
     ChangeKind::DeleteFilm,
     [](ChangeHistoryTest& t) {
         // Another program left half a row at the end.
         PosixFile films(t.database.paths().file(DataFile::Films), PosixFile::Mode::ReadWrite);
         const FilmRecord half = testing::makeFilm(77, u"Pół");
         films.writeAt(&half, kRow / 2, 3 * kRow);
     }},
    {"save_list_rows",
     [](ChangeHistoryTest& t) {
         t.show(1);
         t.confirmCast(1, u"Jan Himilsbach Jr.");
         ASSERT_TRUE(t.tables.cast().saveRows());
     },
     ChangeKind::SaveRows},
    {"delete_list_row",
     [](ChangeHistoryTest& t) {
         t.show(1);
         ASSERT_TRUE(t.tables.cast().deleteRow(0, t.ids[1]));
     },
     ChangeKind::DeleteRow},
};

TEST_P(EveryStep, UndoRestoresTheTablesByteForByteAndRedoDoesTheStepAgain) {
    if (GetParam().prepare) {
        GetParam().prepare(*this);
        history.clear();
    }
    const Files before = tables_now();
    GetParam().step(*this);
    const Files after = tables_now();
    ASSERT_NE(before, after);
    ASSERT_EQ(history.undoSteps(), 1u);
    EXPECT_EQ(history.nextUndo()->kind, GetParam().kind);

    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), before);
    EXPECT_EQ(history.redoSteps(), 1u);

    EXPECT_EQ(history.redo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), after);

    // And back once more: the stamps of the history's own writes are its own.
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), before);
    EXPECT_TRUE(sink.messages.empty()) << lastMessage();
}

INSTANTIATE_TEST_SUITE_P(Steps, EveryStep, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeHistoryTest, StepsGoBackInOrderAndANewChangeDropsWhatWasUndone) {
    const Files start = tables_now();
    retitle(0, u"Noc nad Wisłą (1)");
    const Files one = tables_now();
    retitle(2, u"Miś (2)");
    retitle(2, u"Miś (2)");  // stores nothing new: no step
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(describeChange(*history.nextUndo()), "zapis filmu „Miś (2)”");

    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), one);
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), start);
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Nothing);
    EXPECT_EQ(history.redoSteps(), 2u);

    // A save that changes nothing keeps what can be done again; one that changes drops it.
    show(1);
    ASSERT_TRUE(table.updateRow());
    EXPECT_EQ(history.redoSteps(), 2u);
    retitle(1, u"Rejs (3)");
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_EQ(history.redo(false).result, ChangeHistory::Result::Nothing);
}

TEST_F(ChangeHistoryTest, UndoingANewFilmKeepsItsIdIssued) {
    table.emptyCurrent();
    ASSERT_TRUE(table.appendRow(false));
    const std::int32_t taken = table.current().id;
    ASSERT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(testing::filmIds(database.paths().file(DataFile::Films)), ids);
    table.emptyCurrent();
    ASSERT_TRUE(table.appendRow(false));
    EXPECT_GT(table.current().id, taken);
}

TEST_F(ChangeHistoryTest, FilterModeRefusesStepsThatAddOrRemoveAFilm) {
    table.emptyCurrent();
    ASSERT_TRUE(table.appendRow(false));
    const Files with_new = tables_now();
    EXPECT_EQ(history.undo(true).result, ChangeHistory::Result::Refused);
    EXPECT_EQ(lastMessage(), kDeleteInFilterModeMessage);
    EXPECT_EQ(tables_now(), with_new);

    ASSERT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(history.redo(true).result, ChangeHistory::Result::Refused);
    EXPECT_EQ(lastMessage(), kNewInFilterModeMessage);

    show(0);
    ASSERT_TRUE(table.deleteRow(filter));
    EXPECT_EQ(history.undo(true).result, ChangeHistory::Result::Refused);
    EXPECT_EQ(lastMessage(), kNewInFilterModeMessage);

    // A film changed in place is taken back in filter mode too.
    ASSERT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    retitle(1, u"Rejs (filtr)");
    EXPECT_EQ(history.undo(true).result, ChangeHistory::Result::Done);
}

TEST_F(ChangeHistoryTest, AChangeByAnotherProgramIsNeverWrittenOver) {
    struct Foreign {
        const char* name;
        DataFile file;
        std::function<void(ChangeHistoryTest&)> change;
        bool own_step_after = false;  // this program stored a step of its own after the change
    };
    const std::vector<Foreign> cases = {
        // The very row the step wrote, rewritten at once with the same length: only its bytes
        // tell (the clock may not have moved).
        {"same_row_same_length", DataFile::Films,
         [](ChangeHistoryTest& t) {
             PosixFile films(t.database.paths().file(DataFile::Films), PosixFile::Mode::ReadWrite);
             const std::u16string other(40, u'X');
             films.writeAt(other.data(), other.size() * 2, kRow + offsetof(FilmRecord, title));
         }},
        // Another film appended: the stamps tell.
        {"film_appended", DataFile::Films,
         [](ChangeHistoryTest& t) {
             testing::appendFilms(t.database.paths().file(DataFile::Films),
                                  {testing::makeFilm(900, u"Obcy")});
         }},
        // Then this program wrote the same table again: its own stamp hides nothing.
        {"film_appended_then_another_film_saved", DataFile::Films,
         [](ChangeHistoryTest& t) {
             testing::appendFilms(t.database.paths().file(DataFile::Films),
                                  {testing::makeFilm(900, u"Obcy")});
             t.show(0);
             storeText(t.table.current().original_title, u"x");
             ASSERT_TRUE(t.table.updateRow());
         },
         true},
    };
    char16_t version = u'A';
    for (const Foreign& foreign : cases) {
        SCOPED_TRACE(foreign.name);
        history.clear();
        retitle(1, std::u16string(u"Rejs ") + version++);
        foreign.change(*this);
        if (foreign.own_step_after) {
            EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
        }
        const Files changed = tables_now();
        const std::size_t messages = sink.messages.size();
        EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Refused);
        ASSERT_EQ(sink.messages.size(), messages + 1);
        EXPECT_NE(lastMessage().find(database.paths().file(foreign.file).string()),
                  std::string::npos);
        EXPECT_EQ(tables_now(), changed);
        EXPECT_EQ(history.undoSteps(), 0u);
    }
}

TEST_F(ChangeHistoryTest, AForeignChangeRefusesOnlyStepsOfItsTables) {
    retitle(1, u"Rejs (1)");
    {
        // Another program adds a cast row: the film-only save still goes back.
        PosixFile cast(database.paths().file(DataFile::Cast), PosixFile::Mode::ReadWrite);
        Obsada row{};
        row.ID = 99;
        row.IDPDB = ids[0];
        cast.writeAt(&row, sizeof row, cast.size());
    }
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);

    // Between undo and redo: the redo is refused.
    testing::appendFilms(database.paths().file(DataFile::Films), {testing::makeFilm(901, u"Obcy")});
    const Files changed = tables_now();
    EXPECT_EQ(history.redo(false).result, ChangeHistory::Result::Refused);
    EXPECT_EQ(tables_now(), changed);
    EXPECT_EQ(history.redoSteps(), 0u);
}

TEST_F(ChangeHistoryTest, AWriteThatFailsChangesNoTableAndKeepsEveryStep) {
    // Rows of a deleted film make the cast table far longer than the film table and the redo
    // record: under a size limit between them, a new cast row fails after the film's own row was
    // written in place.
    const std::filesystem::path cast = database.paths().file(DataFile::Cast);
    {
        PosixFile file(cast, PosixFile::Mode::ReadWrite);
        Obsada row{};
        row.IDPDB = 999;
        for (int k = 0; k < 400; ++k) {
            row.ID = 100 + k;
            file.writeAt(&row, sizeof row, file.size());
        }
    }
    retitle(1, u"Rejs (1)");
    const Files one = tables_now();
    const std::uint64_t limit = std::filesystem::file_size(cast) + 100;
    const auto save_with_new_cast_row = [&] {
        storeText(table.current().title, u"Noc nad Wisłą (2)");
        ASSERT_TRUE(tables.cast().newRow(ids[0]));
        confirmCast(tables.cast().rowCount() - 1, u"Barbara Kwiatkowska");
        table.updateRow();
    };
    show(0);
    {
        const testing::FileSizeLimit small(limit);
        EXPECT_TRUE(testing::throwsFileError(save_with_new_cast_row, cast, FileOperation::Write));
    }
    EXPECT_EQ(tables_now(), one);  // the film's row too, though it had been written
    testing::openInAnotherProgram(database.paths());  // which finishes nothing of it either
    EXPECT_EQ(tables_now(), one);
    EXPECT_EQ(history.undoSteps(), 1u);
    show(0);
    save_with_new_cast_row();
    const Files two = tables_now();
    ASSERT_EQ(history.undoSteps(), 2u);

    // Redo that fails the same way: nothing done, and it can be done later.
    ASSERT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    ASSERT_EQ(tables_now(), one);
    {
        const testing::FileSizeLimit small(limit);
        EXPECT_TRUE(
            testing::throwsFileError([&] { history.redo(false); }, cast, FileOperation::Write));
    }
    EXPECT_EQ(tables_now(), one);
    ASSERT_EQ(history.redoSteps(), 1u);
    EXPECT_EQ(history.redo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), two);

    // A delete whose undo does not fit: the film stays deleted, and comes back later.
    show(1);
    ASSERT_TRUE(table.deleteRow(filter));
    const Files deleted = tables_now();
    {
        const testing::FileSizeLimit small(kRow + 10);
        EXPECT_TRUE(testing::throwsFileError([&] { history.undo(false); },
                                             database.paths().file(DataFile::Films),
                                             FileOperation::Write));
    }
    EXPECT_EQ(tables_now(), deleted);
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), two);
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(history.undoSteps(), 0u);
    EXPECT_TRUE(sink.messages.empty()) << lastMessage();
}

TEST_F(ChangeHistoryTest, AFlushThatFailsLeavesTheStepsTheirTables) {
    // The delete flushes the tables first, which fails: written again from the redo record before
    // the next command, they hold what they held, and the save is still taken back.
    const Files before = tables_now();
    retitle(1, u"Rejs (1)");
    show(0);
    const std::filesystem::path films = database.paths().file(DataFile::Films);
    {
        const testing::FailingFile failing({{films, testing::FailingFile::What::Flushes}});
        EXPECT_TRUE(
            testing::throwsFileError([&] { table.deleteRow(filter); }, films, FileOperation::Sync));
    }
    EXPECT_EQ(testing::filmIds(films), ids);
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), before);
    EXPECT_TRUE(sink.messages.empty()) << lastMessage();
}

TEST_F(ChangeHistoryTest, ASaveThatChangesNoTextIsNoStepWhateverFollowsTheNuls) {
    // Another program left bytes after the NUL of the shown film's title.
    {
        PosixFile films(database.paths().file(DataFile::Films), PosixFile::Mode::ReadWrite);
        const std::u16string rest = u"RESZTKI";
        films.writeAt(rest.data(), rest.size() * 2,
                      kRow + offsetof(FilmRecord, title) + (u"Rejs"sv.size() + 1) * 2);
    }
    const Files start = tables_now();
    show(1);
    ASSERT_TRUE(table.updateRow());
    EXPECT_EQ(tables_now(), start);
    EXPECT_EQ(history.undoSteps(), 0u);

    // A changed field is written clean; the others keep their bytes. Undone, the bytes come back,
    // and saving the film unchanged again keeps what can be done again.
    retitle(1, u"Rejs (1)");
    ASSERT_EQ(history.undo(false).result, ChangeHistory::Result::Done);
    EXPECT_EQ(tables_now(), start);
    show(1);
    ASSERT_TRUE(table.updateRow());
    EXPECT_EQ(history.redoSteps(), 1u);
}

TEST_F(ChangeHistoryTest, AnotherDatabaseStartsAnEmptyHistory) {
    retitle(1, u"Rejs (1)");
    ASSERT_EQ(history.undoSteps(), 1u);
    testing::TempFolder other;
    database.setPaths(buildPaths(other.path() / "db"));
    EXPECT_EQ(history.nextUndo(), nullptr);
    EXPECT_EQ(history.undo(false).result, ChangeHistory::Result::Nothing);
}

TEST_F(ChangeHistoryTest, KeepsAtMostItsLimitAndNamesCovers) {
    ChangeHistory small{database, 3};  // takes over as the database's recorder
    for (int k = 0; k < 5; ++k) {
        retitle(0, u"Tytuł " + std::u16string(1, static_cast<char16_t>(u'A' + k)));
    }
    EXPECT_EQ(small.undoSteps(), 3u);
    {
        const ChangeHistory::Naming naming(small, ChangeKind::AttachCover);
        show(2);
        storeText(table.current().front_cover_path, u"/okładki/miś.png");
        ASSERT_TRUE(table.updateRow());
    }
    EXPECT_EQ(describeChange(*small.nextUndo()), "dołączenie okładki filmu „Miś”");
    EXPECT_LT(small.imageBytes(), 4 * 1024u);  // the changed bytes only, not whole rows
}

TEST(DescribeChange, NamesEachKindOfStep) {
    EXPECT_EQ(describeChange({ChangeKind::DeleteFilm, 4, u"Noc nad Wisłą"}),
              "usunięcie filmu „Noc nad Wisłą”");
    EXPECT_EQ(describeChange({ChangeKind::SaveFilm, 4, u""}), "zapis filmu „bez tytułu”");
    EXPECT_EQ(describeChange({ChangeKind::NewFilm, 12, u""}), "dodanie nowego filmu (ID 12)");
    EXPECT_EQ(describeChange({ChangeKind::SaveRows, 4, u"", DetailList::Cast}),
              "zapis wierszy listy Obsada");
    EXPECT_EQ(describeChange({ChangeKind::DeleteRow, 4, u"", DetailList::LoansTo}),
              "usunięcie wiersza listy Katalog wypożyczeń innym");
    EXPECT_EQ(describeChange({ChangeKind::RemoveCover, 4, u"Miś"}),
              "usunięcie okładki filmu „Miś”");
}

}  // namespace
}  // namespace ordavo
