// The values that cross between a movie's script and the program: arguments and results of
// `invoke`, `get_var`/`set_var` and external calls. A value does not own what it points to: a
// string belongs to whoever produced it and is valid only during the call that hands it over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace uikit {

enum class ValueTag : uint32_t {
    undefined = 0,
    null = 1,
    boolean = 2,
    number = 3,
    string = 4,  // UTF-8, owned by the producer
    other = 6,   // a Lua table, function or clip: an opaque pointer
};

struct Value {
    ValueTag tag = ValueTag::undefined;
    union {
        bool boolean;
        double number;
        const char* string;
        const void* other;
    };

    Value() : number(0.0) {}
    static Value make_undefined() { return Value(); }
    static Value make_null() { return with_tag(ValueTag::null); }
    static Value make_boolean(bool b) {
        Value v = with_tag(ValueTag::boolean);
        v.boolean = b;
        return v;
    }
    static Value make_number(double n) {
        Value v = with_tag(ValueTag::number);
        v.number = n;
        return v;
    }
    static Value make_string(const char* s) {
        Value v = with_tag(ValueTag::string);
        v.string = s;
        return v;
    }
    static Value make_other(const void* p) {
        Value v = with_tag(ValueTag::other);
        v.other = p;
        return v;
    }

    bool is_undefined() const { return tag == ValueTag::undefined; }
    bool is_null() const { return tag == ValueTag::null; }

private:
    static Value with_tag(ValueTag t) {
        Value v;
        v.tag = t;
        return v;
    }
};

static_assert(sizeof(Value) == 16, "a Value is a tag at 0 and its payload at 8");
static_assert(offsetof(Value, number) == 8, "a Value's payload is at 8");

}  // namespace uikit
