// The memory report: the figures of this process and machine, the report's texts and their
// placement, and the recorded history.
#include "debug/disp_memory_info.h"

#include <fcntl.h>
#include <lua.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/game_pause.h"
#include "core/kit_allocator.h"
#include "debug/cheat_flags.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

// The report's switch.
constexpr int kReportByte = 1;
constexpr int kReportBit = 0;

// The lines' labels, the history's title and the number format: fixed, 3 decimals, right-aligned
// in 6 places.
constexpr const char* kFreeLabel = "空きメモリ";
constexpr const char* kUsedLabel = "使用メモリ";
constexpr const char* kKitInUseLabel = "使用GMemory";
constexpr const char* kKitReservedLabel = "配置GMemory";
constexpr const char* kLuaLabel = "使用luaメモリ";
constexpr const char* kHistoryTitle = "過去のメモリ使用状況\n";
constexpr const char* kNumberFormat = "%6.3f";

// Both texts end at x 1140 in the text drawer's 1280 x 720 screen, at font size 19; the current
// figures stand from y 506 and the history from y 360.
constexpr float kRightEdge = 1140;
constexpr float kFontSize = 19;
constexpr float kCurrentTop = 506;
constexpr float kHistoryTop = 360;

// History slots.
enum : size_t { kHistoryFree, kHistoryUsed, kHistoryKit, kHistoryLua };

constexpr double kKiBPerMiB = 1024;
constexpr double kBytesPerMiB = 1024 * 1024;

// The system's memory figures; the Linux kernel's count of available memory stands for free.
constexpr const char* kMemInfoPath = "/proc/meminfo";
constexpr const char* kTotalKey = "MemTotal:";
constexpr const char* kAvailableKey = "MemAvailable:";
constexpr size_t kMemInfoReadLimit = 4096;

// The kilobytes on the line of the key, or nothing when there is no such line.
std::optional<double> MemInfoKiB(std::string_view text, std::string_view key) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.starts_with(key)) {
            const std::string number(line.substr(key.size()));
            char* after = nullptr;
            const double value = std::strtod(number.c_str(), &after);
            if (after == number.c_str()) return std::nullopt;
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The first part of the kernel's memory table (the lines read here stand at its top).
std::string ReadMemInfo() {
    const int file = ::open(kMemInfoPath, O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    std::string text(kMemInfoReadLimit, '\0');
    const ssize_t got = ::read(file, text.data(), text.size());
    ::close(file);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

class SystemFigures final : public DispMemoryInfo::FigureSource {
public:
    DispMemoryInfo::Figures Read(lua_State* lua) override {
        DispMemoryInfo::Figures figures;
        const std::string memInfo = ReadMemInfo();
        const std::optional<double> total = MemInfoKiB(memInfo, kTotalKey);
        const std::optional<double> available = MemInfoKiB(memInfo, kAvailableKey);
        if (total && available) {
            figures.freeMemory = *available / kKiBPerMiB;
            figures.usedMemory = (*total - *available) / kKiBPerMiB;
        }
        uikit::HeapStats stats{};
        if (MyDebugAllocator::Instance().GetStats(stats)) {
            figures.kitInUse = static_cast<double>(stats.c[kHandedOut] - stats.c[kTakenBack]) / kBytesPerMiB;
            figures.kitReserved = static_cast<double>(stats.c[kReserved] - stats.c[kGivenBack]) / kBytesPerMiB;
        }
        if (lua) figures.luaInUse = lua_gc(lua, LUA_GCCOUNT, 0) / kKiBPerMiB;
        return figures;
    }

private:
    // The kit heap's counters.
    enum : size_t { kReserved = 2, kGivenBack = 3, kHandedOut = 4, kTakenBack = 5 };
};

void AppendLine(std::string& text, const char* label, std::optional<double> value) {
    if (!value) return;
    char number[32];
    std::snprintf(number, sizeof(number), kNumberFormat, *value);
    text.append(label).append("\t").append(number).append("M\n");
}

}  // namespace

DispMemoryInfo::FigureSource& DispMemoryInfo::ProcessFigures() {
    static SystemFigures figures;
    return figures;
}

// ---- The display -----------------------------------------------------------------------------

// The renderer is made first, so that it outlives the hook attached to it.
DispMemoryInfo::Entity::Entity() : source_(&ProcessFigures()) {
    Renderer::Instance().AttachHook(*this, kRendererShutdown);
}

DispMemoryInfo::Entity::~Entity() = default;

void DispMemoryInfo::Entity::OnRendererEvent(uint32_t event) {
    if (event == kRendererShutdown) lua_ = {};
}

void DispMemoryInfo::Entity::Update(vorlin::VrDevice&) {
    if (!CheatFlags::Instance().Test(kReportByte, kReportBit) || GamePause::Instance().IsFrozen()) return;
    GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::Entity::Instance();
    drawer.DrawText(CurrentText(Read()), kRightEdge, kCurrentTop, kFontSize, GFX_TextDrawer::kAlignRight, false);
    drawer.DrawText(HistoryText(), kRightEdge, kHistoryTop, kFontSize, GFX_TextDrawer::kAlignRight, false);
}

void DispMemoryInfo::Entity::RecordNowMemory() {
    const Figures figures = Read();
    const auto keep = [this](size_t slot, std::optional<double> value) {
        if (value) history_[slot] = *value;
    };
    keep(kHistoryFree, figures.freeMemory);
    keep(kHistoryUsed, figures.usedMemory);
    keep(kHistoryKit, figures.kitInUse);
    keep(kHistoryLua, figures.luaInUse);
    ++snapshots_;
}

std::string DispMemoryInfo::Entity::CurrentText(const Figures& figures) {
    std::string text;
    AppendLine(text, kFreeLabel, figures.freeMemory);
    AppendLine(text, kUsedLabel, figures.usedMemory);
    AppendLine(text, kKitInUseLabel, figures.kitInUse);
    AppendLine(text, kKitReservedLabel, figures.kitReserved);
    AppendLine(text, kLuaLabel, figures.luaInUse);
    return text;
}

std::string DispMemoryInfo::Entity::HistoryText() const {
    std::string text = kHistoryTitle;
    AppendLine(text, kFreeLabel, history_[kHistoryFree]);
    AppendLine(text, kUsedLabel, history_[kHistoryUsed]);
    AppendLine(text, kKitInUseLabel, history_[kHistoryKit]);
    AppendLine(text, kLuaLabel, history_[kHistoryLua]);
    return text;
}

// ---- The holder ------------------------------------------------------------------------------

DispMemoryInfo::Entity& DispMemoryInfo::CreateEntity() {
    static Entity entity;
    return entity;
}

FrameUpdaterPtr DispMemoryInfo::GetUpdater(vorlin::VrRefCountablePtr<LuaState> lua) {
    Entity& entity = CreateEntity();
    entity.SetLuaState(std::move(lua));
    return FrameUpdaterPtr(&entity);
}

}  // namespace application
