// The developer tools' requests of the computer opponents' driver.
#include "fighter/ai/ai_requests.h"

namespace application {
namespace {

bool testModeAIDifficulty = false;
bool aiDump = false;

}  // namespace

void RequestTestModeAIDifficulty() { testModeAIDifficulty = true; }

bool IsTestModeAIDifficultyRequested() { return testModeAIDifficulty; }

void ClearTestModeAIDifficultyRequest() { testModeAIDifficulty = false; }

void RequestAIDump() { aiDump = true; }

bool IsAIDumpRequested() { return aiDump; }

void ClearAIDumpRequest() { aiDump = false; }

}  // namespace application
