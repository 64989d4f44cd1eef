// The computer opponents' factory.
#include "fighter/ai_factory.h"

#include <iterator>

namespace application {
namespace {

// The key-record modes by name, mode = position + 1.
constexpr std::string_view kKeyRecordModes[] = {"key_record", "key_replay", "key_replay_loop"};

int keyRecordMode = 0;

}  // namespace

bool AIFactory::IsTrainingAction(std::string_view /*name*/) { return false; }

int AIFactory::TrainingKeyRecordMode() { return keyRecordMode; }

void AIFactory::SetTrainingKeyRecord(std::string_view mode) {
    keyRecordMode = 0;
    for (int i = 0; i < static_cast<int>(std::size(kKeyRecordModes)); ++i) {
        if (kKeyRecordModes[i] == mode) keyRecordMode = i + 1;
    }
}

bool AIFactory::IsTrainingSelectAction() { return false; }

bool AIFactory::IsTrialDemoPlay() { return false; }

}  // namespace application
