// What writes do when the system refuses them, and when two processes share a database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "export/csv_export.h"
#include "storage/cover_files.h"
#include "storage/database.h"
#include "storage/database_lock.h"
#include "storage/file_error.h"
#include "storage/film_table.h"
#include "storage/filter_state.h"
#include "storage/row_redo.h"
#include "storage/write_batch.h"
#include "tabs/detail_tables.h"
#include "testing/failing_file.h"
#include "testing/file_error_check.h"
#include "testing/temp_folder.h"

namespace ordavo {
namespace {

using testing::appendFilms;
using testing::filmIds;
using testing::makeFilm;

using testing::FileSizeLimit;

// Each test gets a new temporary folder, set as the working folder, and a database built in it
// with a sink that records messages. A film table and its detail lists sit over that database.
// Members are built in declaration order, so the folder and working folder exist before the
// database does.
class WriteSafetyTest : public ::testing::Test {
protected:
    // The data files are created before any test body runs. Tests can then append to the films
    // file and the cast file directly.
    WriteSafetyTest() { database.createMissing(true); }
    std::filesystem::path films() const { return database.paths().file(DataFile::Films); }
    std::filesystem::path folder() const { return database.paths().database_folder; }

    testing::TempFolder root;
    testing::WorkingFolderScope cwd{root.path()};
    testing::RecordingSink sink;
    Database database{buildPaths(), sink};
    DetailTables details{database};
    FilmTable table{database, details};
    FilterState filter;
};

// The tests expect ids from 2 on, and a final header counter of 1 + films appended. So the counter
// begins at 1.
TEST_F(WriteSafetyTest, AFullDiskLeavesEveryTableAsItWas) {
    appendFilms(films(), {makeFilm(2, u"Rejs"), makeFilm(3, u"Miś"), makeFilm(4, u"Seksmisja")});
    const auto before = testing::readBytes(films());
    const rlim_t size = before.size();

    {  // a new film that does not fit: no half row stays behind
        // Writes past this many bytes fail with EFBIG. This leaves room for a short redo entry,
        // but not for a whole new row past the three films.
        FileSizeLimit limit(size + 100);
        EXPECT_TRUE(testing::throwsFileError([&] { table.appendRow(false); }, films(),
                                             FileOperation::Write, EFBIG));
    }
    EXPECT_EQ(testing::readBytes(films()), before);

    {  // a delete whose compacted copy does not fit: the old table stays, the copy goes
        // The compacted copy may hold at most one row, so writing it fails as a Copy. The films
        // file itself already exceeds this limit, but it is not written.
        FileSizeLimit limit(kFilmRowSize + 10);
        // The first row, film 2, becomes the current one, so deleteRow targets it.
        table.current_offset = 0;
        ASSERT_TRUE(table.readRow(false));
        EXPECT_TRUE(testing::throwsFileError([&] { table.deleteRow(filter); }, films(),
                                             FileOperation::Copy, EFBIG));
    }
    EXPECT_EQ(testing::readBytes(films()), before);
    EXPECT_FALSE(std::filesystem::exists(folder() / "KR_PDB.kr0"));
    // The film is still held: a save writes it in place rather than appending a copy.
    EXPECT_EQ(table.current().id, 2);
    // The held film is written back with its own bytes at its own offset, so the files stay
    // identical.
    ASSERT_TRUE(table.updateRow());
    EXPECT_EQ(testing::readBytes(films()), before);
    // Offset kFilmRowSize is the second row, film 3. Deleting it with no limit leaves films 2 and
    // 4.
    table.current_offset = kFilmRowSize;
    ASSERT_TRUE(table.readRow(false));
    ASSERT_TRUE(table.deleteRow(filter));
    EXPECT_EQ(filmIds(films()), (std::vector<std::int32_t>{2, 4}));

    // A detail row that cannot be appended stays pending and leaves no partial row.
    DetailTable& cast = details.table(DetailList::Cast);
    cast.loadRows(4);
    // This adds a pending cast row for film 4 without writing anything yet.
    cast.newRow(4);
    {
        // The cast file starts empty, and 100 bytes is too little for the row or for its redo
        // entry.
        FileSizeLimit limit(100);
        EXPECT_TRUE(testing::throwsFileError([&] { cast.saveRows(); },
                                             database.paths().file(DataFile::Cast),
                                             FileOperation::Write, EFBIG));
    }
    EXPECT_EQ(std::filesystem::file_size(database.paths().file(DataFile::Cast)), 0u);
    EXPECT_TRUE(cast.new_row_pending);
    cast.saveRows();
    // With the limit gone, the same pending row is written once: exactly one Obsada.
    EXPECT_EQ(std::filesystem::file_size(database.paths().file(DataFile::Cast)), sizeof(Obsada));
}

TEST_F(WriteSafetyTest, AFailedWriteLeavesNoRecordThatWouldRedoIt) {
    appendFilms(films(), {makeFilm(2, u"Rejs"), makeFilm(3, u"Miś")});
    // Two cast rows for film 2 are written as raw struct bytes, so the cast file holds existing
    // rows before the new one is appended.
    Obsada rows[2] = {};
    rows[0].ID = 1;
    rows[0].IDPDB = 2;
    rows[1].ID = 2;
    rows[1].IDPDB = 2;
    const std::filesystem::path cast_file = database.paths().file(DataFile::Cast);
    const auto* raw = reinterpret_cast<const unsigned char*>(rows);
    testing::writeBytes(cast_file, std::vector<unsigned char>(raw, raw + sizeof rows));
    DetailTable& cast = details.table(DetailList::Cast);
    cast.loadRows(2);
    cast.newRow(2);

    // A record is a little longer than the rows it holds: each limit lets the record be
    // written and stops the row, or stops the record itself.
    const rlim_t films_size = std::filesystem::file_size(films());
    struct Case {
        const char* what;
        rlim_t limit;
        std::function<void()> write;
        std::filesystem::path file;
        // A failed write to the redo log is reported under the first table of the command. For a
        // new film that is the header, and for a cast row it is the cast file.
        std::filesystem::path named;  // in the message: the file whose write failed
    };
    const Case cases[] = {
        {"a new film whose row does not fit", films_size + 100, [&] { table.appendRow(false); },
         films(), films()},
        // The command's first table: the header, whose counter the new film takes.
        {"a new film whose record does not fit", 1000, [&] { table.appendRow(false); }, films(),
         database.paths().file(DataFile::Header)},
        {"a new detail row that does not fit", sizeof rows + 100, [&] { cast.saveRows(); },
         cast_file, cast_file},
        {"a new detail row whose record does not fit", 1000, [&] { cast.saveRows(); }, cast_file,
         cast_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = testing::readBytes(c.file);
        {
            FileSizeLimit limit(c.limit);
            EXPECT_TRUE(testing::throwsFileError(c.write, c.named, FileOperation::Write, EFBIG));
        }
        // Nothing is done after all, also by a program that opens the database next.
        testing::openInAnotherProgram(database.paths());
        EXPECT_EQ(testing::readBytes(c.file), before);
    }
    // No case saved the pending row, so it is still waiting.
    EXPECT_TRUE(cast.new_row_pending);
}

TEST_F(WriteSafetyTest, ANewFilmThatCanBeNeitherWrittenNorTakenBackIsStoredOnceAndHeld) {
    appendFilms(films(), {makeFilm(2, u"Rejs")});
    ASSERT_TRUE(table.readRow(false));
    // The new film starts from an empty current row while the cast list still holds film 2's rows.
    table.emptyCurrent();
    ASSERT_TRUE(details.table(DetailList::Cast).holdsRows());
    {
        // The row's write, its taking back, the first try to finish it from the redo record and
        // the try before the next read.
        const testing::FailingFile failing({{films(), testing::FailingFile::What::Changes, 4}});
        // The file refuses four changes in turn. First the row's write fails, then putting it back
        // fails. The entry still stands, so the first try to finish it fails too, and the command
        // counts as stored.
        EXPECT_TRUE(testing::throwsFileError([&] { table.appendRow(false); }, films(),
                                             FileOperation::Write));
        // The lists let go of the film shown before rather than be taken for the new one's.
        EXPECT_THROW(table.readRow(false), FileError);
        EXPECT_FALSE(details.table(DetailList::Cast).holdsRows());
    }
    // It counts as stored: held, and finished before anything is read.
    const std::int32_t id = table.current().id;
    EXPECT_GT(id, 2);
    EXPECT_TRUE(table.holdsRow());
    // The failures are used up, so this read finishes the log and the new film appears once.
    ASSERT_TRUE(table.readRow(false));
    EXPECT_EQ(table.current().id, id);
    EXPECT_EQ(filmIds(films()), (std::vector<std::int32_t>{2, id}));
    testing::openInAnotherProgram(database.paths());
    EXPECT_EQ(filmIds(films()), (std::vector<std::int32_t>{2, id}));
}

TEST_F(WriteSafetyTest, ACoverOrExportThatDoesNotFitLeavesNoFile) {
    const std::filesystem::path image = root / "front.jpg";
    testing::writeBytes(image, std::vector<unsigned char>(5000, 0xAB));
    appendFilms(films(), {makeFilm(2, u"Rejs")});
    {
        // The 5000-byte image and a whole-database export both go past 1000 bytes.
        FileSizeLimit limit(1000);
        EXPECT_TRUE(testing::throwsFileError(
            [&] { importCover(database.paths().covers_folder, image); },
            database.paths().covers_folder / "front.jpg", FileOperation::Copy, EFBIG));
        EXPECT_THROW(ExportCsv(database.paths(), root / "out.csv", ExportScope::WholeDatabase, 0,
                               ExportSections{}, "UTF-8"),
                     ExportError);
    }
    EXPECT_TRUE(std::filesystem::is_empty(database.paths().covers_folder));
    EXPECT_FALSE(std::filesystem::exists(root / "out.csv"));
    // Neither the export nor its side file may remain.
    EXPECT_FALSE(std::filesystem::exists(root / "out.csv0"));
}

TEST_F(WriteSafetyTest, TwoProcessesAppendingNeverIssueTheSameId) {
    constexpr int kFilmsEach = 150;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Each child builds its own Database objects. Its log state starts empty, so changes made
        // by the other child are found through the log's stamp. _exit skips destructors and gtest
        // teardown, so the child leaves the parent's temporary folder alone.
        if (pid == 0) {
            testing::RecordingSink own_sink;
            Database own(buildPaths(), own_sink);
            DetailTables own_details(own);
            FilmTable own_table(own, own_details);
            FilterState none;
            int status = 0;
            for (int i = 0; i < kFilmsEach; ++i) {
                // The returned flag, whether the table is empty, is passed on to appendRow.
                const bool empty = own_table.refreshCounter(none);
                if (!own_table.appendRow(empty))
                    status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::int32_t> ids = filmIds(films());
    EXPECT_EQ(ids.size(), 2u * kFilmsEach);
    EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), ids.size());
    // 300 appends each took one id from a counter that started at 1.
    EXPECT_EQ(database.readHeader().last_id, 1 + 2 * kFilmsEach);
}

TEST_F(WriteSafetyTest, TheLockIsHeldForTheOperationOnlyAndNests) {
    // A new open file description asks with F_OFD_GETLK. This can report the lock this process
    // holds, as another program would see it.
    const auto locked_elsewhere = [&] {
        // Another descriptor's view, as another program has it.
        const int fd = ::open(database.paths().file(DataFile::Header).c_str(), O_RDWR);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;
        const bool busy = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
        ::close(fd);
        return busy;
    };
    {
        const DatabaseLock outer(database.paths());
        {
            const DatabaseLock inner(database.paths());
            EXPECT_TRUE(locked_elsewhere());
        }
        // Releasing the inner lock must not release the outer one.
        EXPECT_TRUE(locked_elsewhere());
    }
    EXPECT_FALSE(locked_elsewhere());
}

TEST_F(WriteSafetyTest, AReadOnlyDatabaseReadsAndRefusesEveryWriteWithAFileError) {
    appendFilms(films(), {makeFilm(2, u"Rejs"), makeFilm(3, u"Miś")});
    const auto before = testing::readBytes(films());
    const std::string folder_text = folder().parent_path().string();
    // The path is quoted for the shell because it may contain blanks.
    const std::string quoted = "'" + folder_text + "'";
    // A read-only mount of the folder over itself: root ignores file permissions, not this.
    if (std::system(("mount --bind " + quoted + " " + quoted + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no permission to mount here";
    }
    // The unmount runs on every way out, including a failed ASSERT.
    struct Unmount {
        std::string folder;
        ~Unmount() { (void)std::system(("umount " + folder).c_str()); }
    } unmount{quoted};
    // On a read-only mount, writes fail with EROFS even for root, which ignores permission bits.
    ASSERT_EQ(std::system(("mount -o remount,bind,ro " + quoted).c_str()), 0);

    ASSERT_TRUE(table.readRow(true));
    // Reading the counter succeeds and does not count the table as empty.
    EXPECT_EQ(table.refreshCounter(filter), false);
    const auto expect_read_only = [](const std::function<void()>& write) {
        try {
            write();
            ADD_FAILURE() << "the write did not fail";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), EROFS);
        }
    };
    expect_read_only([&] { table.updateRow(); });
    expect_read_only([&] { table.appendRow(false); });
    expect_read_only([&] { table.deleteRow(filter); });
    DetailTable& cast = details.table(DetailList::Cast);
    expect_read_only([&] { cast.newRow(2); });  // "Nowy" saves the list first
    // This succeeds because it only reads.
    ExportCsv(database.paths(), root / "out.csv", ExportScope::WholeDatabase, 0, ExportSections{},
              "UTF-8");  // reading is all an export needs
    EXPECT_EQ(testing::readBytes(films()), before);
}

TEST_F(WriteSafetyTest, LongPathsWithBlanksAndPolishLettersWork) {
    std::filesystem::path deep = root.path();
    // Name components with blanks, Polish letters and a dash are repeated until the path is longer
    // than 1100 bytes.
    while (deep.string().size() < 1100) {
        deep /= "Zażółć gęślą jaźń – filmy";
    }
    std::filesystem::create_directories(deep);
    testing::RecordingSink messages;
    Database far(buildPaths(deep), messages);
    // Before createMissing nothing exists there.
    EXPECT_EQ(far.checkFileSet(), DatabaseState::Absent);
    far.createMissing(false);
    DetailTables far_details(far);
    FilmTable far_table(far, far_details);
    // The first append gets true because the table is empty, and takes id 2. The second takes the
    // next id and becomes current, so the delete removes it.
    ASSERT_TRUE(far_table.appendRow(true));
    ASSERT_TRUE(far_table.appendRow(false));
    ASSERT_TRUE(far_table.deleteRow(filter));
    EXPECT_EQ(filmIds(far.paths().file(DataFile::Films)), (std::vector<std::int32_t>{2}));
    // No step reported anything through the sink.
    EXPECT_TRUE(messages.messages.empty());
}

}  // namespace
}  // namespace ordavo
