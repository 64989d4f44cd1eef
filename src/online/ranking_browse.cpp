// The ranking browser's slot and the neutral browser's answers.
#include "online/ranking_browser.h"

#include "base/installable.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<OnlineRankingBrowser> installedBrowser;

}  // namespace

OnlineRankingBrowser& OnlineRankingBrowser::Instance() { return installedBrowser.Get(); }

void OnlineRankingBrowser::Install(OnlineRankingBrowser* browser) { installedBrowser.Install(browser); }

const OnlineRoomMember& OnlineRankingBrowser::GetDetailRecord() const {
    static const OnlineRoomMember fresh = OnlineRoomMember::Fresh();
    return fresh;
}

}  // namespace application
