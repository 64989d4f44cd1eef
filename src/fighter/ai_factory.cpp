// The computer opponents' factory.
#include "fighter/ai_factory.h"

namespace application {

bool AIFactory::IsTrainingAction(std::string_view /*name*/) { return false; }

}  // namespace application
