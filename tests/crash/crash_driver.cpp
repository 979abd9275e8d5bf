/*
 * Drives the crash model's commands through the storage core the way the window's handlers do,
 * then checks the result against the model. execute carries out one Operation on the database, the
 * current film and the detail tables, and require turns any refusal into a DriverError.
 * prepareImport and prepareCover must run before a command that reads their files. compareSession
 * takes the film buffer, the row offset and each detail list as raw bytes and lists every mismatch
 * with the model's Session.
 */
#include "crash_driver.h"

#include "history/change_history.h"

#include <cstring>
#include <fstream>

#include "history/change_history.h"
#include "import/csv_import.h"
#include "storage/cover_files.h"
#include "storage/database.h"
#include "storage/film_table.h"
#include "storage/filter_state.h"
#include "storage/text_field.h"
#include "storage/unicode_text.h"
#include "tabs/detail_tables.h"

namespace ordavo::crash {

namespace fs = std::filesystem;

namespace {

// Copies the row's object representation byte for byte, so comparisons with the model are
// bytewise, padding included.
template <class Row>
Bytes bytesOf(const Row& row) {
    const auto* data = reinterpret_cast<const unsigned char*>(&row);
    return Bytes(data, data + sizeof row);
}

template <class Row>
Rows rowsOf(const DetailEngine<Row>& engine) {
    // One byte string per row, in the engine's row order, so a reordered list counts as different.
    Rows rows;
    for (const Row& row : engine.rows) {
        rows.push_back(bytesOf(row));
    }
    return rows;
}

Rows listRows(DetailTables& tables, DetailList list) {
    switch (list) {
        case DetailList::Reviews:
            return rowsOf(tables.reviews());
        case DetailList::Cast:
            return rowsOf(tables.cast());
        case DetailList::Distributors:
            return rowsOf(tables.distributors());
        case DetailList::Producers:
            return rowsOf(tables.producers());
        case DetailList::Locations:
            return rowsOf(tables.locations());
        case DetailList::LoansTo:
            return rowsOf(tables.loansTo());
        case DetailList::LoansFrom:
            return rowsOf(tables.loansFrom());
    }
    // Reached only for a value outside the listed enumerators; it yields no rows.
    return {};
}

fs::path coverSource(const fs::path& work, const Operation& op) {
    // The path is work/sources/<variant>/<name>: variant 2 and "a.jpg" give work/sources/2/a.jpg.
    // prepareCover and AttachCover build it the same way, so both use one file.
    return work / "sources" / std::to_string(op.cover_variant) / op.cover_name;
}

void require(bool condition, const Operation& op, std::string_view what) {
    if (!condition) {
        throw DriverError(op.describe() + ": " + std::string(what));
    }
}

}  // namespace

// What the window holds against the model's session.
std::vector<std::string> compareSession(FilmTable& film, DetailTables& tables,
                                        const Session& session) {
    std::vector<std::string> faults;
    // The whole buffer is compared as raw bytes; the message quotes both ids only as a hint, since
    // other fields may be the ones that differ.
    if (std::memcmp(&film.current(), &session.buffer, sizeof session.buffer) != 0) {
        faults.push_back("the current-film buffer differs from the model (id " +
                         std::to_string(film.current().id) + ", model " +
                         std::to_string(session.buffer.id) + ")");
    }
    if (film.current_offset != session.current_offset) {
        faults.push_back("current_offset " + std::to_string(film.current_offset) + ", model " +
                         std::to_string(session.current_offset));
    }
    // Lists are walked by casting 0 to kDetailListCount-1 to DetailList, which holds only while
    // the enumerators run contiguously from zero. Each check adds its own fault instead of
    // returning early, so one call reports every difference.
    for (std::size_t l = 0; l < kDetailListCount; ++l) {
        const auto list = static_cast<DetailList>(l);
        const std::string name = tableName(tableOf(list));
        if (listRows(tables, list) != session.list(list).rows) {
            faults.push_back(name + ": the list's rows differ from the model");
        }
        if (tables.table(list).new_row_pending != session.list(list).new_row_pending) {
            faults.push_back(name + ": the pending flag differs from the model");
        }
    }
    return faults;
}

// Carries out one command through the core, as the window's handlers do.
void execute(const Operation& op, const fs::path& work, Database& database, FilmTable& film,
             DetailTables& tables, ChangeHistory& history) {
    // The table is looked up before the switch for every kind, including kinds that never use it.
    DetailTable& table = tables.table(op.list);
    switch (op.kind) {
        case OpKind::Navigate:
            // A film index maps to a byte offset in fixed-size rows: film 3 starts at 3 *
            // kFilmRowSize.
            film.current_offset = static_cast<std::int64_t>(op.film * kFilmRowSize);
            require(film.readRow(false), op, "readRow refused");
            break;
        case OpKind::EditFilm:
            // Only the in-memory buffer changes; nothing reaches the table until SaveFilm or
            // AttachCover calls updateRow.
            for (const FieldText& text : op.texts) {
                setFieldText(film.current(), kFilmFields[text.field], text.text);
            }
            break;
        case OpKind::ConfirmRow: {
            // The row's current texts are taken first, so fields the command does not type keep
            // their stored values.
            std::optional<std::vector<std::u16string>> texts = table.editRow(op.row);
            require(texts.has_value(), op, "editRow found no item");
            for (const FieldText& typed : op.texts) {
                (*texts)[typed.field] = typed.text;
            }
            require(table.confirmRow(*texts, op.row), op, "confirmRow stored nothing");
            break;
        }
        case OpKind::NewRow:
            table.newRow(film.current().id);
            break;
        case OpKind::SaveTable:
            table.saveRows();
            break;
        case OpKind::SaveFilm:
            require(film.updateRow(), op, "updateRow refused");
            // The row is read back after the update so the buffer holds what was stored; this
            // read's result is not checked.
            film.readRow(false);
            break;
        case OpKind::DeleteRow:
            table.deleteRow(op.row, film.current().id);
            break;
        case OpKind::DeleteFilm:
            require(film.deleteRow(FilterState{}), op, "deleteRow refused");
            film.readRow(true);
            break;
        case OpKind::AppendFilm: {
            // The buffer is emptied before appending, and appendRow is told whether the table had
            // no rows yet.
            emptyFilmRecord(film.current());
            const bool empty = film.tableLength() == 0;
            require(film.appendRow(empty), op, "appendRow refused");
            film.readRow(false);
            break;
        }
        case OpKind::AttachCover: {
            const std::optional<fs::path> stored =
                importCover(database.paths().covers_folder, coverSource(work, op));
            require(stored.has_value(), op, "the cover path is too long");
            // value() throws std::bad_optional_access if the stored path does not convert.
            const std::u16string path = fromUtf8(stored->string()).value();
            // op.front picks the front or the back cover field of the current film.
            storeText(op.front ? film.current().front_cover_path : film.current().back_cover_path,
                      path);
            require(film.updateRow(), op, "updateRow refused");
            film.readRow(false);
            break;
        }
        case OpKind::Export:
            runExport(database.paths(), exportPath(work, op.index), op, film.current().id);
            break;
        case OpKind::Import: {
            const fs::path file = importPath(work, op.index);
            ImportOptions options;
            options.charset = "UTF-8";
            options.mode = ImportMode::Append;
            options.duplicates = DuplicateFilms::Keep;
            const ImportSummary analysed = analyseImport(database.paths(), file, options);
            bool completed = false;
            // The progress callback ignores its counts and always returns true; completed reports
            // whether the import finished.
            runImport(
                database, file, options, analysed,
                [](std::uint64_t, std::uint64_t) { return true; }, completed);
            require(completed, op, "the import did not complete");
            history.clear();  // as the window forgets its steps after an import
            break;
        }
        case OpKind::Undo:
        case OpKind::Redo: {
            const ChangeHistory::Outcome outcome =
                op.kind == OpKind::Undo ? history.undo(false) : history.redo(false);
            require(outcome.result == ChangeHistory::Result::Done, op, "the step was not taken");
            film.readRow(true);
            break;
        }
    }
}

// Writes the file an import command reads, before the command starts.
void prepareImport(const Operation& op, const fs::path& work) {
    const fs::path file = importPath(work, op.index);
    // Parent folders are made first, and trunc replaces any file a previous run left.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << importText(op);
    // The stream state is checked once after writing, which catches a failed open as well as a
    // failed write.
    if (!out) {
        throw DriverError("cannot write " + file.string());
    }
}

// Writes the image a cover command chooses, before the command starts.
void prepareCover(const Operation& op, const fs::path& work) {
    const fs::path source = coverSource(work, op);
    fs::create_directories(source.parent_path());
    const Bytes content = coverContent(op.cover_name, op.cover_variant);
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    // The byte count is cast to std::streamsize because write takes a signed length.
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw DriverError("cannot write " + source.string());
    }
}

}  // namespace ordavo::crash
