/*
 * Holds the one installed StickerUnlockTables behind a mutex, so install and current may run on
 * different queues; current gives nullptr until install.
 */
#include "content/StickerUnlockTables.h"

#include <mutex>

namespace {

std::mutex s_mutex;
std::shared_ptr<StickerUnlockTables> s_tables;

} // namespace

void StickerUnlockTables::install(std::shared_ptr<StickerUnlockTables> tables) {
    std::lock_guard lock(s_mutex);
    s_tables = std::move(tables);
}

std::shared_ptr<StickerUnlockTables> StickerUnlockTables::current() {
    std::lock_guard lock(s_mutex);
    return s_tables;
}
