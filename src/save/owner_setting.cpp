// The owner settings record.
#include "save/owner_setting.h"

namespace application {

OwnerSetting& OwnerSetting::Instance() {
    static OwnerSetting instance;
    return instance;
}

}  // namespace application
