// The bounded pattern functions: a matcher with Lua 5.1's pattern language and answers, which
// counts its steps against the host's budget and bounds its own nesting, and the four string
// functions (find, match, gmatch, gsub) built on it.
//
// The language: single-character classes ("." any byte; "%a" "%c" "%d" "%l" "%p" "%s" "%u" "%w"
// "%x" "%z" and their upper-case complements; "%" before any other byte is that byte; sets in
// "[...]" with ranges, classes and a leading "^" for the complement), each alone or followed by
// "*" (longest run), "+" (longest run of one or more), "-" (shortest run) or "?" (optional);
// captures "(...)" and position captures "()"; back-references "%1" to "%9"; balanced runs
// "%bxy"; frontiers "%f[set]"; "^" anchoring a pattern at its start (not in gmatch) and "$" at
// its end. A pattern ends at its first zero byte, as Lua 5.1's does.
#include "base/lua_patterns.h"

#include <lauxlib.h>
#include <lualib.h>

#include <cctype>
#include <cstddef>
#include <cstring>

namespace vorlin {
namespace {

// The byte that starts a class, a back-reference, a balance or a frontier, and escapes the rest.
constexpr char kEscape = '%';
// The bytes that make a pattern more than plain text for find.
constexpr const char* kSpecials = "^$*+?.([%-";
// The captures a pattern may open.
constexpr int kMaxCaptures = 32;
// A capture's length while it is open, and the length that marks a position capture.
constexpr ptrdiff_t kCaptureOpen = -1;
constexpr ptrdiff_t kCapturePosition = -2;

// The class letters and the bytes each takes (lower case; upper case takes the others).
constexpr struct {
    char letter;
    int (*takes)(int);
} kClasses[] = {
    {'a', [](int c) { return std::isalpha(c); }},  {'c', [](int c) { return std::iscntrl(c); }},
    {'d', [](int c) { return std::isdigit(c); }},  {'l', [](int c) { return std::islower(c); }},
    {'p', [](int c) { return std::ispunct(c); }},  {'s', [](int c) { return std::isspace(c); }},
    {'u', [](int c) { return std::isupper(c); }},  {'w', [](int c) { return std::isalnum(c); }},
    {'x', [](int c) { return std::isxdigit(c); }}, {'z', [](int c) { return static_cast<int>(c == 0); }},
};

// A byte of a subject or a pattern as the classes and sets compare it.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// True when the byte c is in the class named by the byte after "%".
bool InClass(unsigned char c, unsigned char name) {
    const int lower = std::tolower(name);
    for (const auto& entry : kClasses) {
        if (entry.letter != lower) continue;
        const bool taken = entry.takes(c) != 0;
        return std::isupper(name) ? !taken : taken;
    }
    return name == c;
}

// One match of a pattern in a subject: the open and closed captures, the nesting, and the steps
// not yet handed to the budget.
class Matcher {
public:
    Matcher(lua_State* L, PatternBudget& budget, const char* subject, size_t length, const char* pattern)
        : L_(L),
          budget_(budget),
          subject_(subject),
          subjectEnd_(subject + length),
          patternEnd_(pattern + std::strlen(pattern)) {}

    // Starts a new attempt: no capture, no nesting.
    void Reset() {
        level_ = 0;
        depth_ = 0;
    }

    // The end of the match of the pattern from p at s, or null when it does not match there.
    const char* Match(const char* s, const char* p) {
        if (++depth_ > kMaxPatternDepth) luaL_error(L_, "pattern too complex");
        Spend(1);
        const char* end = MatchItems(s, p);
        --depth_;
        return end;
    }

    // Hands the steps counted so far to the budget.
    void Flush() {
        const int64_t steps = pending_;
        pending_ = 0;
        if (steps > 0) budget_.Spend(L_, steps);
    }

    // Pushes capture i of a match from s to e: the whole match when the pattern has no capture.
    void PushCapture(int i, const char* s, const char* e) {
        if (i >= level_) {
            if (i != 0) luaL_error(L_, "invalid capture index");
            lua_pushlstring(L_, s, static_cast<size_t>(e - s));
            return;
        }
        const Capture& capture = captures_[i];
        if (capture.length == kCaptureOpen) luaL_error(L_, "unfinished capture");
        if (capture.length == kCapturePosition) {
            lua_pushinteger(L_, capture.start - subject_ + 1);
        } else {
            lua_pushlstring(L_, capture.start, static_cast<size_t>(capture.length));
        }
    }

    // Pushes every capture of a match from s to e (the whole match when there is none and s is
    // given); answers how many.
    int PushCaptures(const char* s, const char* e) {
        const int count = level_ == 0 && s ? 1 : level_;
        luaL_checkstack(L_, count, "too many captures");
        for (int i = 0; i < count; ++i) PushCapture(i, s, e);
        return count;
    }

private:
    struct Capture {
        const char* start;
        ptrdiff_t length;
    };

    // Counts steps, handing them to the budget in batches.
    void Spend(int64_t steps) {
        pending_ += steps;
        if (pending_ >= kPatternStepsPerSpend) Flush();
    }

    // Matches the items from p on, looping over the items that need no nesting.
    const char* MatchItems(const char* s, const char* p) {
        for (;;) {
            if (p == patternEnd_) return s;
            Spend(1);
            switch (*p) {
            case '(':
                if (p + 1 < patternEnd_ && p[1] == ')') return StartCapture(s, p + 2, kCapturePosition);
                return StartCapture(s, p + 1, kCaptureOpen);
            case ')':
                return EndCapture(s, p + 1);
            case '$':
                if (p + 1 == patternEnd_) return s == subjectEnd_ ? s : nullptr;
                break;
            case kEscape:
                if (p + 1 == patternEnd_) break;
                if (p[1] == 'b') {
                    s = MatchBalance(s, p + 2);
                    if (!s) return nullptr;
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p = MatchFrontier(s, p + 2);
                    if (!p) return nullptr;
                    continue;
                }
                if (std::isdigit(Byte(p[1]))) {
                    s = MatchBackReference(s, Byte(p[1]));
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
            }
            const char* ep = ClassEnd(p);
            const bool matched = s < subjectEnd_ && SingleMatch(Byte(*s), p, ep);
            switch (ep < patternEnd_ ? *ep : '\0') {
            case '?':
                if (matched) {
                    if (const char* end = Match(s + 1, ep + 1)) return end;
                }
                p = ep + 1;
                continue;
            case '*':
                return MaxExpand(s, p, ep);
            case '+':
                return matched ? MaxExpand(s + 1, p, ep) : nullptr;
            case '-':
                return MinExpand(s, p, ep);
            default:
                if (!matched) return nullptr;
                ++s;
                p = ep;
                continue;
            }
        }
    }

    // The end of the single-character class that starts at p.
    const char* ClassEnd(const char* p) {
        if (*p == kEscape) {
            if (p + 1 == patternEnd_) luaL_error(L_, "malformed pattern (ends with '%%')");
            return p + 2;
        }
        if (*p != '[') return p + 1;
        ++p;
        if (p < patternEnd_ && *p == '^') ++p;
        // The first byte of a set is in it even when it is "]".
        do {
            if (p == patternEnd_) luaL_error(L_, "malformed pattern (missing ']')");
            if (*p++ == kEscape && p < patternEnd_) ++p;
        } while (p == patternEnd_ || *p != ']');
        return p + 1;
    }

    // True when the byte c is in the set from "[" at p to its "]" at last.
    static bool InSet(unsigned char c, const char* p, const char* last) {
        bool taken = true;
        if (p[1] == '^') {
            taken = false;
            ++p;
        }
        while (++p < last) {
            if (*p == kEscape) {
                ++p;
                if (InClass(c, Byte(*p))) return taken;
            } else if (p[1] == '-' && p + 2 < last) {
                p += 2;
                if (Byte(p[-2]) <= c && c <= Byte(*p)) return taken;
            } else if (Byte(*p) == c) {
                return taken;
            }
        }
        return !taken;
    }

    // True when the byte c matches the single-character class from p to ep.
    static bool SingleMatch(unsigned char c, const char* p, const char* ep) {
        switch (*p) {
        case '.':
            return true;
        case kEscape:
            return InClass(c, Byte(p[1]));
        case '[':
            return InSet(c, p, ep - 1);
        default:
            return Byte(*p) == c;
        }
    }

    // The longest run of the class from p to ep at s that lets the rest match, tried longest first.
    const char* MaxExpand(const char* s, const char* p, const char* ep) {
        ptrdiff_t count = 0;
        while (s + count < subjectEnd_ && SingleMatch(Byte(s[count]), p, ep)) {
            ++count;
            Spend(1);
        }
        for (; count >= 0; --count) {
            if (const char* end = Match(s + count, ep + 1)) return end;
        }
        return nullptr;
    }

    // The shortest run of the class from p to ep at s that lets the rest match.
    const char* MinExpand(const char* s, const char* p, const char* ep) {
        for (;;) {
            if (const char* end = Match(s, ep + 1)) return end;
            if (s == subjectEnd_ || !SingleMatch(Byte(*s), p, ep)) return nullptr;
            ++s;
        }
    }

    // Opens a capture at s (or takes the position) and matches the rest from p.
    const char* StartCapture(const char* s, const char* p, ptrdiff_t length) {
        if (level_ >= kMaxCaptures) luaL_error(L_, "too many captures");
        captures_[level_] = {s, length};
        ++level_;
        const char* end = Match(s, p);
        if (!end) --level_;
        return end;
    }

    // Closes the innermost open capture at s and matches the rest from p.
    const char* EndCapture(const char* s, const char* p) {
        int open = level_ - 1;
        while (open >= 0 && captures_[open].length != kCaptureOpen) --open;
        if (open < 0) luaL_error(L_, "invalid pattern capture");
        captures_[open].length = s - captures_[open].start;
        const char* end = Match(s, p);
        if (!end) captures_[open].length = kCaptureOpen;
        return end;
    }

    // "%bxy" with x and y from p: a run from x to its balancing y at s.
    const char* MatchBalance(const char* s, const char* p) {
        if (p >= patternEnd_ || p + 1 >= patternEnd_) luaL_error(L_, "unbalanced pattern");
        if (s == subjectEnd_ || *s != p[0]) return nullptr;
        int open = 1;
        while (++s < subjectEnd_) {
            Spend(1);
            if (*s == p[1]) {
                if (--open == 0) return s + 1;
            } else if (*s == p[0]) {
                ++open;
            }
        }
        return nullptr;
    }

    // "%f[set]" with the set from p: s stands where the byte before is outside the set and the
    // byte at s inside it (the subject's ends count as zero bytes). Answers the item after it.
    const char* MatchFrontier(const char* s, const char* p) {
        if (p == patternEnd_ || *p != '[') luaL_error(L_, "missing '[' after '%%f' in pattern");
        const char* ep = ClassEnd(p);
        const unsigned char before = s == subject_ ? 0 : Byte(s[-1]);
        const unsigned char at = s == subjectEnd_ ? 0 : Byte(*s);
        if (InSet(before, p, ep - 1) || !InSet(at, p, ep - 1)) return nullptr;
        return ep;
    }

    // "%1" to "%9": the text of that closed capture again at s.
    const char* MatchBackReference(const char* s, unsigned char digit) {
        const int index = digit - '1';
        if (index < 0 || index >= level_ || captures_[index].length == kCaptureOpen)
            luaL_error(L_, "invalid capture index");
        const ptrdiff_t length = captures_[index].length;
        if (length < 0 || subjectEnd_ - s < length) return nullptr;  // a position never matches
        Spend(length);
        if (std::memcmp(captures_[index].start, s, static_cast<size_t>(length)) != 0) return nullptr;
        return s + length;
    }

    lua_State* L_;
    PatternBudget& budget_;
    const char* subject_;
    const char* subjectEnd_;
    const char* patternEnd_;
    int level_ = 0;
    int depth_ = 0;
    int64_t pending_ = 0;
    Capture captures_[kMaxCaptures];
};

// The registry key of the state's budget: kept out of the scripts' reach, not as an upvalue.
const char kBudgetKey = 0;

// The budget the state's pattern functions count against.
PatternBudget& BudgetOf(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kBudgetKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* budget = static_cast<PatternBudget*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *budget;
}

// A start position as a script gives it (negative from the end) as an offset in 0..length.
size_t StartOffset(lua_State* L, int arg, size_t length) {
    lua_Integer position = luaL_optinteger(L, arg, 1);
    if (position < 0) position += static_cast<lua_Integer>(length) + 1;
    if (position <= 0) return 0;
    return static_cast<size_t>(position) - 1 > length ? length : static_cast<size_t>(position) - 1;
}

// find with plain text: where the text first stands in the subject from the offset.
int FindPlain(lua_State* L, PatternBudget& budget, const char* s, size_t length, size_t start, const char* text,
              size_t textLength) {
    const void* found = textLength == 0 ? s + start : memmem(s + start, length - start, text, textLength);
    const size_t passed = found ? static_cast<size_t>(static_cast<const char*>(found) - s) - start : length - start;
    if (passed + textLength > 0) budget.Spend(L, static_cast<int64_t>(passed + textLength));
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    const lua_Integer at = static_cast<const char*>(found) - s;
    lua_pushinteger(L, at + 1);
    lua_pushinteger(L, at + static_cast<lua_Integer>(textLength));
    return 2;
}

// string.find(s, pattern [, init [, plain]]) and string.match(s, pattern [, init]).
int FindOrMatch(lua_State* L, bool find) {
    size_t length = 0, patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    const size_t start = StartOffset(L, 3, length);
    PatternBudget& budget = BudgetOf(L);
    if (find && (lua_toboolean(L, 4) || !std::strpbrk(pattern, kSpecials)))
        return FindPlain(L, budget, s, length, start, pattern, patternLength);
    const bool anchored = *pattern == '^';
    if (anchored) ++pattern;
    Matcher matcher(L, budget, s, length, pattern);
    const char* from = s + start;
    do {
        matcher.Reset();
        if (const char* end = matcher.Match(from, pattern)) {
            matcher.Flush();
            if (!find) return matcher.PushCaptures(from, end);
            lua_pushinteger(L, from - s + 1);
            lua_pushinteger(L, end - s);
            return matcher.PushCaptures(nullptr, nullptr) + 2;
        }
    } while (from++ < s + length && !anchored);
    matcher.Flush();
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int MatchFunction(lua_State* L) { return FindOrMatch(L, false); }

// The iterator of gmatch: the subject, the pattern and the offset to go on from are its upvalues.
int GMatchNext(lua_State* L) {
    size_t length = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* pattern = lua_tostring(L, lua_upvalueindex(2));
    if (!s || !pattern) return luaL_error(L, "gmatch: the iterator has lost its subject or pattern");
    Matcher matcher(L, BudgetOf(L), s, length, pattern);
    for (auto offset = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); offset <= length; ++offset) {
        matcher.Reset();
        const char* from = s + offset;
        if (const char* end = matcher.Match(from, pattern)) {
            // An empty match moves on by one byte, so the iterator always ends.
            const ptrdiff_t next = end - s + (end == from ? 1 : 0);
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            matcher.Flush();
            return matcher.PushCaptures(from, end);
        }
    }
    matcher.Flush();
    return 0;
}

// string.gmatch(s, pattern): an iterator over the matches, each answering its captures.
int GMatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GMatchNext, 3);
    return 1;
}

// Adds the replacement string (argument 3) for a match from s to e: "%0" is the whole match,
// "%1" to "%9" its captures, "%" before any other byte that byte.
void AddReplacementText(lua_State* L, Matcher& matcher, luaL_Buffer& buffer, const char* s, const char* e) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != kEscape) {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        ++i;
        const char escaped = text[i];  // a "%" at the end takes the string's closing zero
        if (!std::isdigit(Byte(escaped))) {
            luaL_addchar(&buffer, escaped);
        } else if (escaped == '0') {
            luaL_addlstring(&buffer, s, static_cast<size_t>(e - s));
        } else {
            matcher.PushCapture(escaped - '1', s, e);
            luaL_addvalue(&buffer);
        }
    }
}

// Adds what replaces a match from s to e: from the replacement string, the function's answer
// for the captures, or the table's value for the first capture; nil or false keeps the match.
void AddReplacement(lua_State* L, Matcher& matcher, luaL_Buffer& buffer, const char* s, const char* e) {
    switch (lua_type(L, 3)) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int count = matcher.PushCaptures(s, e);
        lua_call(L, count, 1);
        break;
    }
    case LUA_TTABLE:
        matcher.PushCapture(0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        AddReplacementText(L, matcher, buffer, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(&buffer);
}

// string.gsub(s, pattern, replacement [, n]): the subject with its first n matches (all by
// default) replaced, and the number replaced.
int GSub(lua_State* L) {
    size_t length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checkstring(L, 2);
    const int replacementType = lua_type(L, 3);
    const int most = luaL_optint(L, 4, static_cast<int>(length + 1));
    const bool anchored = *pattern == '^';
    if (anchored) ++pattern;
    luaL_argcheck(L,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    Matcher matcher(L, BudgetOf(L), s, length, pattern);
    const char* from = s;
    const char* subjectEnd = s + length;
    int replaced = 0;
    while (replaced < most) {
        matcher.Reset();
        const char* end = matcher.Match(from, pattern);
        if (end) {
            ++replaced;
            AddReplacement(L, matcher, buffer, from, end);
        }
        if (end && end > from) {
            from = end;
        } else if (from < subjectEnd) {
            luaL_addchar(&buffer, *from++);
        } else {
            break;
        }
        if (anchored) break;
    }
    matcher.Flush();
    luaL_addlstring(&buffer, from, static_cast<size_t>(subjectEnd - from));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, replaced);
    return 2;
}

}  // namespace

void InstallBoundedPatterns(lua_State* L, PatternBudget& budget) {
    static constexpr luaL_Reg kFunctions[] = {
        {"find", Find}, {"match", MatchFunction}, {"gmatch", GMatch}, {"gfind", GMatch}, {"gsub", GSub},
    };
    lua_pushlightuserdata(L, const_cast<char*>(&kBudgetKey));
    lua_pushlightuserdata(L, &budget);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, LUA_STRLIBNAME);
    for (const luaL_Reg& function : kFunctions) {
        lua_getfield(L, -1, function.name);
        const bool offered = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!offered) continue;
        lua_pushcfunction(L, function.func);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);
}

}  // namespace vorlin
