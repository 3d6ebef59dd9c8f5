/*
 * Holds the file functions of the catalogue in one guarded map and refills it whole. Reading the
 * folder comes before locking, so a failed read leaves the earlier entries in place.
 */
#include "functions/file/read.hpp"

#include "functions/common/read.hpp"
#include "functions/loaders.hpp"

namespace qm::functions {

namespace {
constexpr const char* kTarget = "project::functions::file::read";
}

Guarded<FileFunctionMap>& FILE_FUNCTIONS() {
    static Guarded<FileFunctionMap> registry;
    return registry;
}

Status load_functions() {
    QM_TRY(auto accepted, read_category<FileFunction>("files", "file", "file.js", &FileFunction::create, kTarget));
    {
        auto locked = FILE_FUNCTIONS().lock_unpoisoned();
        if (!locked) return fail(kPoisonedLock);
        (*locked)->clear();
        for (auto& [id, record] : accepted) (*locked)->insert_or_assign(id, std::move(record));
    }
    // Moving the records out does not shrink accepted, so its size still counts what was read.
    LOG_INFO(kTarget, "Loaded {} file functions", accepted.size());
    return {};
}

}  // namespace qm::functions
