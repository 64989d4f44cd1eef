// Command stroke patterns: the element and group tests against the input history, the stroke
// compiler, and the canonical text of a compiled pattern.
#include "fighter/commands/command_pattern.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>

#include "base/debug_log.h"
#include "fighter/commands/input_history.h"

namespace application {
namespace command_table_detail {
namespace {

using Constants = CommandPatternConstants;

// The texts the compiler writes to the debug log, each on a line of its own.
constexpr std::string_view kWarningText = "Command Pattern Warning";
constexpr std::string_view kParseErrorText = "Command Pattern Pars Error..";
constexpr std::string_view kInternalErrorText = "Command Table Internal Error";

// A character of the language and the bits it stands for.
struct Symbol {
    char ch;
    BattleInputWord bits;
};
// Numeric-keypad directions for a fighter facing right.
constexpr Symbol kDirections[] = {{'6', 0x1},  {'9', 0x2},  {'8', 0x4},  {'7', 0x8},
                                  {'4', 0x10}, {'1', 0x20}, {'2', 0x40}, {'3', 0x80}};
// Screen-fixed directions after "s" (second byte, never mirrored).
constexpr Symbol kScreenDirections[] = {{'6', 0x100},  {'9', 0x200},  {'7', 0x800},
                                        {'4', 0x1000}, {'1', 0x2000}, {'3', 0x8000}};
// Direction classes: any backward, downward, forward or upward direction.
constexpr Symbol kDirectionClasses[] = {{'b', 0x38}, {'d', 0xE0}, {'f', 0x83}, {'u', 0x0E}};
// "battle_lp", "battle_lk", "battle_hp", "battle_hk" and the extra button.
constexpr Symbol kButtons[] = {{'p', 0x10000}, {'k', 0x20000}, {'P', 0x40000}, {'K', 0x80000}, {'Z', 0x100000}};
// The modifier characters, by modifier value.
constexpr std::string_view kModifierChars = "!?^-~/%";

// What a neutral ("5" or "n") adds under each direction modifier.
struct NeutralForm {
    bool adds;
    int32_t modifier;
    bool any;
};
constexpr NeutralForm kNeutralForms[] = {
    {true, Constants::kRelease, true},   // "!": a direction held one frame earlier and none now
    {true, Constants::kNotHeld, false},  // "?": no direction held
    {true, Constants::kNotHeld, false},  // "^": no direction held
    {true, Constants::kPress, true},     // "-": none one frame earlier, some now
    {true, Constants::kHold, true},      // "~": any direction held
    {false, 0, false},                   // "/": nothing
    {false, 0, false},                   // "%": nothing
};

// The bits of the symbol table for the character; 0 when it has none.
template <size_t N>
BattleInputWord BitsOf(const Symbol (&table)[N], char ch) {
    for (const Symbol& symbol : table) {
        if (symbol.ch == ch) return symbol.bits;
    }
    return 0;
}

// The modifier of the character, or -1.
int32_t ModifierOf(char ch) {
    size_t at = kModifierChars.find(ch);
    return at == std::string_view::npos || ch == '\0' ? -1 : static_cast<int32_t>(at);
}

// The group marker that a charge or rapid child gives.
int32_t MarkerOf(const MatchExpression& expression) {
    if (expression.IsCharge()) return Constants::kMarkerCharge;
    if (expression.IsWeakRapid()) return Constants::kMarkerWeakRapid;
    if (expression.IsStrongRapid()) return Constants::kMarkerStrongRapid;
    return Constants::kMarkerNone;
}

// The bits newly set at the age.
BattleInputWord PressedAt(const InputHistory& history, int64_t age) {
    return history.WordAt(age) & history.ChangedAt(age);
}

// The bits newly cleared at the age.
BattleInputWord ReleasedAt(const InputHistory& history, int64_t age) {
    return history.ChangedAt(age) & ~history.WordAt(age);
}

// Whether the mask has more than one bit.
bool HasSeveralBits(BattleInputWord mask) { return std::popcount(mask) > 1; }

// The elements and sub-groups of one step or group while it is read.
class GroupBuilder {
public:
    explicit GroupBuilder(bool any) : any_(any) {}

    // Merges into the element of the same modifier and any flag (which moves to the front), or
    // appends a new element.
    void AddElement(int32_t modifier, bool any, BattleInputWord mask) {
        auto same = std::find_if(elements_.begin(), elements_.end(), [&](const SimpleMatchExpression& element) {
            return element.Modifier() == modifier && element.Any() == any;
        });
        SimpleMatchExpression added(modifier, any, mask);
        if (same != elements_.end()) {
            added = SimpleMatchExpression(modifier, any, same->Mask() | mask);
            elements_.erase(same);
            elements_.insert(elements_.begin(), added);
        } else {
            elements_.push_back(added);
        }
        NoteMarker(added);
    }

    // Appends a finished sub-group.
    void AddGroup(std::unique_ptr<MatchExpression> group) {
        NoteMarker(*group);
        groups_.push_back(std::move(group));
    }

    // The expression: the lone element or group, a group of them all, or, when nothing was read,
    // an empty element that always matches.
    std::unique_ptr<MatchExpression> Build(StrokeDiagnostics& diagnostics) {
        if (elements_.empty() && groups_.empty()) {
            vorlin::DebugLog(vorlin::kLogAlways) << kInternalErrorText << "\n";
            ++diagnostics.errors;
            return std::make_unique<SimpleMatchExpression>(Constants::kPress, false, 0);
        }
        if (elements_.size() == 1 && groups_.empty()) return std::make_unique<SimpleMatchExpression>(elements_[0]);
        if (groups_.size() == 1 && elements_.empty()) return std::move(groups_[0]);
        std::vector<std::unique_ptr<MatchExpression>> children;
        children.reserve(elements_.size() + groups_.size());
        for (const SimpleMatchExpression& element : elements_) {
            children.push_back(std::make_unique<SimpleMatchExpression>(element));
        }
        for (std::unique_ptr<MatchExpression>& group : groups_) children.push_back(std::move(group));
        return std::make_unique<ComplexMatchExpression>(any_, marker_, std::move(children));
    }

private:
    // A charge or rapid child gives the group its marker.
    void NoteMarker(const MatchExpression& child) {
        int32_t marker = MarkerOf(child);
        if (marker != Constants::kMarkerNone) marker_ = marker;
    }

    bool any_;
    int32_t marker_ = Constants::kMarkerNone;
    std::vector<SimpleMatchExpression> elements_;
    std::vector<std::unique_ptr<MatchExpression>> groups_;
};

// The recursive reader of one stroke.
class StrokeParser {
public:
    StrokeParser(std::string_view text, StrokeDiagnostics& diagnostics) : text_(text), diagnostics_(diagnostics) {}

    // Reads separators, brackets and steps to the end of the text.
    CommandPattern Compile() {
        CommandPattern pattern;
        int32_t time = Constants::kDefaultStepTime;
        bool strict = false;
        while (!AtEnd()) {
            char ch = text_[pos_];
            if (ch == ',' || ch == '|') {
                strict = ch == '|';
                ++pos_;
            } else if (ch == '[') {
                ++pos_;
                ReadBracket(time, strict);
            } else {
                pattern.steps.push_back({time, strict, ParseElements(Constants::kHold, Constants::kPress, '\0')});
            }
        }
        std::reverse(pattern.steps.begin(), pattern.steps.end());
        int64_t total = 0;
        for (const CommandStep& step : pattern.steps) total += step.time;
        pattern.totalTime = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
        return pattern;
    }

private:
    // What one character of a step or group turned out to be.
    enum class Read { kElement, kNothing, kStray };

    bool AtEnd() const { return pos_ >= text_.size(); }
    static bool EndsStep(char ch) { return ch == ',' || ch == '[' || ch == '|'; }

    // Logs and counts a stray character.
    void Warn() {
        vorlin::DebugLog(vorlin::kLogAlways) << kWarningText << "\n";
        ++diagnostics_.warnings;
    }

    // After "[": an optional "|", a decimal time (0 means the default; a missing or unreadable
    // number keeps the time), and everything up to and including "]". A negative time is a stray
    // and a time beyond what a step holds an error naming the stroke and the limit; both keep the
    // time.
    void ReadBracket(int32_t& time, bool& strict) {
        strict = false;
        if (!AtEnd() && text_[pos_] == '|') {
            strict = true;
            ++pos_;
        }
        if (Decimal read; ReadDecimal(read)) {
            if (read.negative) {
                Warn();
            } else if (read.magnitude > Constants::kMaxStepTime) {
                vorlin::DebugLog(vorlin::kLogAlways)
                    << kParseErrorText << " step time " << read.digits << " is over "
                    << std::to_string(Constants::kMaxStepTime) << " in \"" << text_ << "\"\n";
                ++diagnostics_.errors;
            } else {
                time = read.magnitude == 0 ? Constants::kDefaultStepTime : static_cast<int32_t>(read.magnitude);
            }
        }
        size_t close = text_.find(']', pos_);
        pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    }

    // A decimal integer as read: its sign, its digits and their value, held at one above the
    // longest step time.
    struct Decimal {
        bool negative = false;
        std::string_view digits;
        int64_t magnitude = 0;
    };

    // A decimal integer after optional spaces and a sign; false, with nothing read, when there is
    // none.
    bool ReadDecimal(Decimal& read) {
        size_t at = pos_;
        while (at < text_.size() && std::isspace(static_cast<unsigned char>(text_[at]))) ++at;
        read.negative = at < text_.size() && text_[at] == '-';
        if (at < text_.size() && (text_[at] == '-' || text_[at] == '+')) ++at;
        const size_t digits = at;
        constexpr int64_t kBeyond = static_cast<int64_t>(Constants::kMaxStepTime) + 1;
        while (at < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at]))) {
            read.magnitude = std::min(read.magnitude * 10 + (text_[at] - '0'), kBeyond);
            ++at;
        }
        if (at == digits) return false;
        read.digits = text_.substr(digits, at - digits);
        pos_ = at;
        return true;
    }

    // Reads elements until the closing character (a step: until a separator or the end) with the
    // direction and button modifiers in force where it opened.
    std::unique_ptr<MatchExpression> ParseElements(int32_t startDirection, int32_t startButton, char closer) {
        const bool anyGroup = closer == '>';
        GroupBuilder group(anyGroup);
        int32_t direction = startDirection;
        int32_t button = startButton;
        while (true) {
            if (AtEnd()) {
                if (closer != '\0') {
                    vorlin::DebugLog(vorlin::kLogAlways) << kParseErrorText << "\n";
                    ++diagnostics_.errors;
                }
                break;
            }
            char ch = text_[pos_];
            if (closer == '\0' && EndsStep(ch)) break;
            ++pos_;
            if (closer != '\0' && ch == closer) break;
            if (int32_t modifier = ModifierOf(ch); modifier >= 0) {
                direction = button = modifier;
                continue;
            }
            Read read = ReadElement(ch, direction, button, anyGroup, group);
            if (read == Read::kStray) Warn();
            if (read == Read::kElement) {
                direction = startDirection;
                button = startButton;
            }
        }
        return group.Build(diagnostics_);
    }

    // One element or group starting with the character.
    Read ReadElement(char ch, int32_t direction, int32_t button, bool anyGroup, GroupBuilder& group) {
        if (BattleInputWord bits = BitsOf(kDirections, ch)) {
            group.AddElement(direction, anyGroup, bits);
        } else if (ch == 's') {
            BattleInputWord screen = AtEnd() ? 0 : BitsOf(kScreenDirections, text_[pos_]);
            if (!screen) return Read::kNothing;
            ++pos_;
            group.AddElement(direction, anyGroup, screen);
        } else if (BattleInputWord bits = BitsOf(kDirectionClasses, ch)) {
            group.AddElement(direction, true, bits);
        } else if (ch == '5' || ch == 'n') {
            const NeutralForm& form = kNeutralForms[direction];
            if (form.adds) group.AddElement(form.modifier, form.any, Constants::kNeutralMask);
        } else if (BattleInputWord bits = BitsOf(kButtons, ch)) {
            group.AddElement(button, anyGroup, bits);
        } else if (ch == '(' || ch == '<') {
            if (depth_ == kGroupDepthLimit) {
                // Nesting this deep is no stroke: the rest of the text is dropped.
                vorlin::DebugLog(vorlin::kLogAlways) << kParseErrorText << "\n";
                ++diagnostics_.errors;
                pos_ = text_.size();
                return Read::kNothing;
            }
            ++depth_;
            group.AddGroup(ParseElements(direction, button, ch == '(' ? ')' : '>'));
            --depth_;
        } else {
            return Read::kStray;
        }
        return Read::kElement;
    }

    // Groups open inside groups at most this deep.
    static constexpr int kGroupDepthLimit = 16;

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0;
    StrokeDiagnostics& diagnostics_;
};

// The neutral text of an element of the full neutral mask; null when the element is no neutral.
const char* NeutralText(int32_t modifier, bool any) {
    for (size_t d = 0; d < std::size(kNeutralForms); ++d) {
        const NeutralForm& form = kNeutralForms[d];
        if (form.adds && form.modifier == modifier && form.any == any) {
            static constexpr const char* kTexts[] = {"!5", "?5", "^5", "-5", "~5"};
            return kTexts[d];
        }
    }
    return nullptr;
}

// The symbol of one bit: a direction, a screen direction or a button; empty for a bit the language
// has no symbol for.
std::string SymbolOf(BattleInputWord bit) {
    for (const Symbol& symbol : kDirections) {
        if (symbol.bits == bit) return std::string(1, symbol.ch);
    }
    for (const Symbol& symbol : kScreenDirections) {
        if (symbol.bits == bit) return std::string("s") + symbol.ch;
    }
    for (const Symbol& symbol : kButtons) {
        if (symbol.bits == bit) return std::string(1, symbol.ch);
    }
    return {};
}

// The texts that add an element's bits inside a step or group, one text for each time the
// compiler adds to the element: a neutral for the full neutral mask, the direction classes an any
// element holds whole, then one modifier per bit. Empty when the element cannot be added there (it
// is then written as a group of its own).
std::vector<std::string> ElementTexts(const SimpleMatchExpression& element, bool inAnyGroup) {
    const std::string modifier(1, kModifierChars[static_cast<size_t>(element.Modifier())]);
    std::vector<std::string> texts;
    BattleInputWord rest = element.Mask();
    if ((rest & Constants::kNeutralMask) == Constants::kNeutralMask) {
        const char* neutral = NeutralText(element.Modifier(), element.Any());
        if (!neutral) return {};
        texts.push_back(neutral);
        rest &= ~Constants::kNeutralMask;
    }
    if (element.Any()) {  // direction classes first: an element of one class is added at once
        BattleInputWord covered = 0;
        for (const Symbol& direction : kDirectionClasses) {
            if ((rest & direction.bits) != direction.bits) continue;
            texts.push_back(modifier + direction.ch);
            covered |= direction.bits;
        }
        rest &= ~covered;
    }
    if (rest && element.Any() != inAnyGroup) return {};
    for (; rest; rest &= rest - 1) {
        std::string symbol = SymbolOf(rest & (~rest + 1));
        if (symbol.empty()) return {};
        texts.push_back(modifier + symbol);
    }
    return texts;
}

// The text of an expression written as a group of its own: what compiling it between its
// parentheses (or angle brackets) builds is the expression itself.
std::string GroupText(const MatchExpression& expression);

// One thing the compiler adds to a group while it reads it, and the marker that gives the group.
struct Addition {
    std::string text;
    int32_t marker;
};

// The marker of a group built from the additions: that of the last one giving one.
int32_t LastMarker(const std::vector<Addition>& additions) {
    int32_t marker = Constants::kMarkerNone;
    for (const Addition& addition : additions) {
        if (addition.marker != Constants::kMarkerNone) marker = addition.marker;
    }
    return marker;
}

// The inside of a group written with its first `elementCount` children as elements and the rest
// as groups of their own, in the order of additions that gives the group's marker when there is
// one (`found`), else in the first order tried. The compiler keeps a group's elements ahead of its
// sub-groups; adding to an element moves it to the front, a new element goes to the back; the
// marker is the last one given. So the elements are written the first `moved` of them last to
// first, each added to at least twice so that it moves to the front, then the rest once each in
// order; the groups up to the last one giving a marker go ahead of them or all of them behind.
struct ArrangedBody {
    std::string text;
    bool found = false;
};
ArrangedBody ArrangeBody(const ComplexMatchExpression& group, size_t elementCount) {
    const auto& children = group.Children();
    std::vector<std::vector<std::string>> elements;  // the texts of each element
    for (size_t i = 0; i < elementCount; ++i) {
        elements.push_back(ElementTexts(static_cast<const SimpleMatchExpression&>(*children[i]), group.Any()));
    }
    std::vector<Addition> groups;
    size_t lastMarkedGroup = 0;  // the groups up to the last one giving a marker
    for (size_t i = elementCount; i < children.size(); ++i) {
        groups.push_back({GroupText(*children[i]), MarkerOf(*children[i])});
        if (groups.back().marker != Constants::kMarkerNone) lastMarkedGroup = groups.size();
    }
    size_t fewestMoved = 0;  // an element added to more than once is moved
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].size() > 1) fewestMoved = i + 1;
    }

    // The additions with the first `moved` elements moved, and the groups up to the last marked one
    // ahead of the elements or all of them behind.
    auto arrange = [&](bool groupsFirst, size_t moved) {
        const auto split = groups.begin() + static_cast<ptrdiff_t>(groupsFirst ? lastMarkedGroup : 0);
        std::vector<Addition> additions(groups.begin(), split);
        auto add = [&](size_t element, bool twice) {
            const int32_t marker = MarkerOf(*children[element]);
            for (const std::string& text : elements[element]) additions.push_back({text, marker});
            if (twice && elements[element].size() == 1) additions.push_back({elements[element][0], marker});
        };
        for (size_t i = moved; i-- > 0;) add(i, true);
        for (size_t i = moved; i < elements.size(); ++i) add(i, false);
        additions.insert(additions.end(), split, groups.end());
        return additions;
    };
    std::vector<Addition> additions = arrange(false, fewestMoved);
    for (const bool groupsFirst : {false, true}) {
        for (size_t moved = fewestMoved; moved <= elements.size() && LastMarker(additions) != group.Marker(); ++moved) {
            if (LastMarker(arrange(groupsFirst, moved)) == group.Marker()) additions = arrange(groupsFirst, moved);
        }
    }
    ArrangedBody body;
    for (const Addition& addition : additions) body.text += addition.text;
    body.found = LastMarker(additions) == group.Marker();
    return body;
}

// The inside of a group, written so that compiling it builds the same children in the same order
// with the same marker. The leading children that can be elements are written as elements, as
// many as give the group's marker: a lone element the compiler read between brackets sits among
// the sub-groups, and only written as a group of its own does it give its marker in its place.
std::string GroupBody(const ComplexMatchExpression& group) {
    const auto& children = group.Children();
    std::vector<std::pair<int32_t, bool>> kinds;  // the leading elements' modifiers and any flags, each once
    size_t elementCount = 0;
    for (; elementCount < children.size(); ++elementCount) {
        const auto* element = dynamic_cast<const SimpleMatchExpression*>(children[elementCount].get());
        if (!element) break;
        const std::pair<int32_t, bool> kind{element->Modifier(), element->Any()};
        if (ElementTexts(*element, group.Any()).empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) break;
        kinds.push_back(kind);
    }
    for (size_t count = elementCount + 1; count-- > 0;) {
        if (ArrangedBody body = ArrangeBody(group, count); body.found) return body.text;
    }
    return ArrangeBody(group, elementCount).text;
}

std::string GroupText(const MatchExpression& expression) {
    if (const auto* group = dynamic_cast<const ComplexMatchExpression*>(&expression)) {
        return (group->Any() ? "<" : "(") + GroupBody(*group) + (group->Any() ? ">" : ")");
    }
    const auto& element = static_cast<const SimpleMatchExpression&>(expression);
    for (const bool inAnyGroup : {false, true}) {
        std::vector<std::string> texts = ElementTexts(element, inAnyGroup);
        if (texts.empty()) continue;
        std::string text(1, inAnyGroup ? '<' : '(');
        for (const std::string& part : texts) text += part;
        return text + (inAnyGroup ? '>' : ')');
    }
    // An empty element (what an empty group builds), or one no stroke builds: its bits in
    // hexadecimal where the language has no symbol.
    std::string text = "(";
    for (BattleInputWord rest = element.Mask(); rest; rest &= rest - 1) {
        const BattleInputWord bit = rest & (~rest + 1);
        std::string symbol = SymbolOf(bit);
        if (symbol.empty()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "{0x%X}", bit);
            symbol = hex;
        }
        text += kModifierChars[static_cast<size_t>(element.Modifier())] + symbol;
    }
    return text + ")";
}

}  // namespace

bool SimpleMatchExpression::Match(const InputHistory& history, bool mirror, int64_t age) const {
    const BattleInputWord mask = mirror ? MirrorFighterInput(mask_) : mask_;
    const BattleInputWord now = history.WordAt(age);
    switch (modifier_) {
        case kPress:
        case kWeakRapid:
        case kStrongRapid: {
            if (any_) return (now & mask) && !(history.WordAt(age + 1) & mask);
            BattleInputWord pressed = PressedAt(history, age);
            if (HasSeveralBits(mask) && pressed) pressed |= PressedAt(history, age + 1) | PressedAt(history, age + 2);
            return (mask & ~pressed) == 0;
        }
        case kRelease: {
            if (any_) return (history.WordAt(age + 1) & mask) && !(now & mask);
            BattleInputWord released = ReleasedAt(history, age);
            if (HasSeveralBits(mask)) released |= ReleasedAt(history, age + 1) | ReleasedAt(history, age + 2);
            return (released & mask) != 0;
        }
        case kHold:
        case kCharge:
            return any_ ? (now & mask) != 0 : (now & mask) == mask;
        case kNotHeld:
            return any_ ? (now & mask) != mask : (now & mask) == 0;
        default:
            return false;
    }
}

bool SimpleMatchExpression::MatchHeld(const InputHistory& history, bool mirror, int64_t age) const {
    if (modifier_ != kPress || !(mask_ & kButtonBits)) return false;
    return SimpleMatchExpression(kHold, any_ != 0, mask_).Match(history, mirror, age);
}

bool SimpleMatchExpression::HasButtonPress() const {
    bool press = modifier_ == kPress || modifier_ == kWeakRapid || modifier_ == kStrongRapid;
    return press && (mask_ & kButtonBits) != 0;
}

BattleInputWord SimpleMatchExpression::InputWord() const {
    if (modifier_ == kNotHeld) return 0;
    if (!any_) return mask_;
    BattleInputWord buttons = mask_ & kButtonBits;
    BattleInputWord lowestButton = buttons & (~buttons + 1);
    BattleInputWord directions = mask_ & kNeutralMask;
    // A direction class gives its cardinal direction.
    if (directions & 0xBBAA) directions &= 0x4455;
    return lowestButton | directions;
}

std::string SimpleMatchExpression::Describe(bool inAnyGroup) const {
    std::string text;
    for (const std::string& part : ElementTexts(*this, inAnyGroup)) text += part;
    return text.empty() ? GroupText(*this) : text;
}

bool ComplexMatchExpression::Match(const InputHistory& history, bool mirror, int64_t age) const {
    auto matches = [&](const std::unique_ptr<MatchExpression>& child) { return child->Match(history, mirror, age); };
    return any_ ? std::any_of(children_.begin(), children_.end(), matches)
                : std::all_of(children_.begin(), children_.end(), matches);
}

bool ComplexMatchExpression::MatchHeld(const InputHistory& history, bool mirror, int64_t age) const {
    auto held = [&](const std::unique_ptr<MatchExpression>& child) { return child->MatchHeld(history, mirror, age); };
    return any_ ? std::any_of(children_.begin(), children_.end(), held)
                : std::all_of(children_.begin(), children_.end(), held);
}

BattleInputWord ComplexMatchExpression::InputWord() const {
    if (any_) return children_.empty() ? 0 : children_.front()->InputWord();
    BattleInputWord word = 0;
    for (const std::unique_ptr<MatchExpression>& child : children_) word |= child->InputWord();
    // With a diagonal, the cardinal directions of other children give way.
    if (word & 0xAAAA) word &= 0x1FAAAA;
    return word;
}

std::string ComplexMatchExpression::Describe(bool) const { return GroupText(*this); }

}  // namespace command_table_detail

CommandPattern CompileStroke(std::string_view stroke, StrokeDiagnostics* diagnostics) {
    StrokeDiagnostics local;
    return command_table_detail::StrokeParser(stroke, diagnostics ? *diagnostics : local).Compile();
}

std::string DescribePattern(const CommandPattern& pattern) {
    using command_table_detail::ComplexMatchExpression;
    std::string text;
    for (auto step = pattern.steps.rbegin(); step != pattern.steps.rend(); ++step) {
        if (!text.empty()) text += ',';
        text += (step->strict ? "[|" : "[") + std::to_string(step->time) + "]";
        // A step reads as an all-of group without its parentheses.
        const auto* group = dynamic_cast<const ComplexMatchExpression*>(step->expression.get());
        text += group && !group->Any() ? command_table_detail::GroupBody(*group) : step->expression->Describe(false);
    }
    return text;
}

}  // namespace application
