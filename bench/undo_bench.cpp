// Taking changes back on generated databases of 1,000 and 10,000 films (10 cast rows and 2
// reviews per film): a film saved with its detail rows and that save taken back, a film deleted
// and the delete taken back (each followed by the counter's refresh, as the window does), and what
// the history of 1,000 saves keeps in memory.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "history/change_history.h"
#include "storage/database.h"
#include "storage/film_table.h"
#include "storage/filter_state.h"
#include "storage/text_field.h"
#include "tabs/detail_tables.h"

namespace ordavo::bench {
namespace {

struct Fixture {
    explicit Fixture(int films, std::size_t limit = kHistoryLimit)
        : database(buildPaths(scratchDatabase(films)), sink),
          tables(database),
          table(database, tables),
          history(database, limit) {}
    void showRandomFilm(std::mt19937& random) {
        const auto rows = static_cast<std::int64_t>(table.tableLength() / kFilmRowSize);
        table.current_offset =
            static_cast<std::int64_t>(random() % rows) * static_cast<std::int64_t>(kFilmRowSize);
        table.readRow(false);
    }
    // A save that changes the title and one cast row, as an edit in the window does; the texts
    // are new in every save of the process, so that each is a step.
    void saveChanged() {
        static int round = 0;
        const std::string digits = std::to_string(++round);
        const std::u16string number(digits.begin(), digits.end());
        storeText(table.current().title, u"Tytuł po zmianie " + number);
        if (tables.cast().rowCount() > 0) {
            storeText(tables.cast().rows[0].role, u"rola " + number);
        }
        table.updateRow();
    }
    SilentSink sink;
    Database database;
    DetailTables tables;
    FilmTable table;
    ChangeHistory history;
    FilterState filter;
};

void BM_SaveFilm(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    std::mt19937 random(1);
    for (auto _ : state) {
        state.PauseTiming();
        f.showRandomFilm(random);
        state.ResumeTiming();
        f.saveChanged();
    }
}

void BM_UndoSave(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    std::mt19937 random(1);
    for (auto _ : state) {
        state.PauseTiming();
        f.showRandomFilm(random);
        f.saveChanged();
        state.ResumeTiming();
        if (f.history.undo(false).result != ChangeHistory::Result::Done) {
            state.SkipWithError("the save was not taken back");
        }
    }
}

void BM_DeleteFilm(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    std::mt19937 random(3);
    for (auto _ : state) {
        state.PauseTiming();
        f.showRandomFilm(random);
        state.ResumeTiming();
        f.table.deleteRow(f.filter);
        f.table.refreshCounter(f.filter);
    }
}

void BM_UndoDelete(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    std::mt19937 random(3);
    for (auto _ : state) {
        state.PauseTiming();
        f.showRandomFilm(random);
        f.table.deleteRow(f.filter);
        f.table.refreshCounter(f.filter);
        state.ResumeTiming();
        if (f.history.undo(false).result != ChangeHistory::Result::Done) {
            state.SkipWithError("the delete was not taken back");
        }
        f.table.moveToFilm(f.history.nextRedo()->film_id);
        f.table.refreshCounter(f.filter);
    }
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// 1,000 saves of random films, each kept (no limit) and with the usual limit of 500 steps.
void BM_ThousandSavesInMemory(benchmark::State& state) {
    for (auto _ : state) {
        Fixture f(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
        std::mt19937 random(4);
        const double before = residentMegabytes();
        for (int round = 0; round < 1000; ++round) {
            f.showRandomFilm(random);
            f.saveChanged();
        }
        state.counters["steps"] = static_cast<double>(f.history.undoSteps());
        state.counters["image_MB"] = static_cast<double>(f.history.imageBytes()) / 1e6;
        state.counters["rss_growth_MB"] = residentMegabytes() - before;
    }
}

#define ORDAVO_SIZES ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_SaveFilm) ORDAVO_SIZES->Iterations(50);
BENCHMARK(BM_UndoSave) ORDAVO_SIZES->Iterations(50);
BENCHMARK(BM_DeleteFilm) ORDAVO_SIZES->Iterations(10);
BENCHMARK(BM_UndoDelete) ORDAVO_SIZES->Iterations(10);
BENCHMARK(BM_ThousandSavesInMemory)
    ->Args({10000, 1000})
    ->Args({10000, 500})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ordavo::bench

BENCHMARK_MAIN();
