// A bank as the engine uses it: the file's description with lookups by id. The mixer's voices and
// the streams they play hold it while they need its sounds.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "snd/bank_format.h"
#include "snd/snd.h"

namespace snd::detail {

struct LoadedBank {
    bank::Bank desc;
    std::unordered_map<Id, uint32_t> events, params, groups;
};
using BankPtr = std::shared_ptr<const LoadedBank>;

}  // namespace snd::detail
