#pragma once

#include <cerrno>
#include <filesystem>
#include <vector>

#include "storage/file_error.h"
#include "storage/posix_file.h"
#include "testing/quiet_file_events.h"

namespace ordavo::testing {

// While installed, chosen changes (writes and truncations) or flushes of files fail with EIO, as
// on a failing device: each is made, then reported as failed.
class FailingFile : public QuietFileEvents {
public:
    enum class What { Changes, Flushes };
    struct Failure {
        std::filesystem::path file;
        What what = What::Changes;
        int count = 1;  // how many fail, one after another
        int skip = 0;   // how many go through first
    };
    explicit FailingFile(std::vector<Failure> failures) : m_failures(std::move(failures)) {
        setFileEvents(this);
    }
    ~FailingFile() override { setFileEvents(nullptr); }
    FailingFile(const FailingFile&) = delete;
    FailingFile& operator=(const FailingFile&) = delete;

    void wrote(const std::filesystem::path& file, std::uint64_t, const void*,
               std::size_t) override {
        fail(file, What::Changes, FileOperation::Write);
    }
    void truncated(const std::filesystem::path& file, std::uint64_t) override {
        fail(file, What::Changes, FileOperation::Write);
    }
    void synced(const std::filesystem::path& file) override {
        fail(file, What::Flushes, FileOperation::Sync);
    }

private:
    void fail(const std::filesystem::path& file, What what, FileOperation operation) {
        for (Failure& failure : m_failures) {
            if (failure.file != file || failure.what != what) {
                continue;
            }
            if (failure.skip > 0) {
                --failure.skip;
            } else if (failure.count > 0) {
                --failure.count;
                throw FileError(file, operation, EIO);
            }
        }
    }

    std::vector<Failure> m_failures;
};

}  // namespace ordavo::testing
