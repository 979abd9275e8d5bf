#pragma once

#include <filesystem>

#include "storage/posix_file.h"

namespace ordavo::testing {

// File events that do nothing, for a test's recorder to override the ones it watches.
class QuietFileEvents : public FileEvents {
public:
    void created(const std::filesystem::path&) override {}
    void wrote(const std::filesystem::path&, std::uint64_t, const void*, std::size_t) override {}
    void truncated(const std::filesystem::path&, std::uint64_t) override {}
    void synced(const std::filesystem::path&) override {}
    void renamed(const std::filesystem::path&, const std::filesystem::path&) override {}
    void removed(const std::filesystem::path&) override {}
    void madeFolder(const std::filesystem::path&) override {}
    void removedFolder(const std::filesystem::path&) override {}
    void syncedFolder(const std::filesystem::path&) override {}
};

}  // namespace ordavo::testing
