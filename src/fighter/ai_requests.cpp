// The developer tools' requests of the computer opponents' driver.
#include "fighter/ai_requests.h"

namespace application {
namespace {

bool testModeAIDifficulty = false;

}  // namespace

void RequestTestModeAIDifficulty() { testModeAIDifficulty = true; }

bool IsTestModeAIDifficultyRequested() { return testModeAIDifficulty; }

void ClearTestModeAIDifficultyRequest() { testModeAIDifficulty = false; }

}  // namespace application
