-- The script-API fuzz driver. The harness appends it to a data file the game runs, with the run's
-- settings in place of the @...@ marks. It finds every function the script can reach (the
-- globals' tables, the script's own environment, and the methods of the engine objects the calls
-- hand back) and calls them in a seeded random order with random arguments, each call through
-- pcall so that one error does not end the sequence: a sequence as the file loads, and a few
-- calls more inside each function the file leaves for the game to call later and inside each
-- look-up of a field its tables lack. With the trace on, each call is printed before it is made.
--
-- Lua's numbers are 32-bit floats here: the generator (Wichmann and Hill's three small
-- congruential generators) keeps every product below 2^24, where a float counts exactly.
do
local function ScriptApiFuzz(kSeed, kCallsAtLoad, kCallsPerCallback, kTrace)
    -- A script whose environment offers no globals table reaches no library.
    local G = _G
    if G == nil then return end
    local type = G.type
    if type == nil or type(G) ~= "table" then return end
    local pcall, pairs, tostring, unpack = G.pcall, G.pairs, G.tostring, G.unpack
    local rawget, setmetatable, getmetatable = G.rawget, G.setmetatable, G.getmetatable
    local print, getfenv, newproxy, select, error = G.print, G.getfenv, G.newproxy, G.select, G.error
    local rawset, ipairs = G.rawset, G.ipairs
    local math, string, coroutine, debug = G.math, G.string, G.coroutine, G.debug
    local table = G.table
    if not (pcall and pairs and ipairs and unpack and select and table and math and math.floor and string) then return end
    local insert, concat = table.insert, table.concat
    local floor = math.floor

    -- The library functions left out of the sequences because a fault of theirs is known and not
    -- yet mended (their paths from the globals; a method through its object's metatable). Each
    -- one added waits for its mend with a row of the hostile table; none waits now.
    local kKnownFaults = {}

    -- The known faults' functions, by their paths from the globals (a method through its
    -- object's metatable).
    local skipped = {}
    for _, path in ipairs(kKnownFaults) do
        local value = G
        for part in string.gmatch(path, "[^.]+") do
            local ok, field = pcall(function() return value[part] end)
            value = ok and field or nil
        end
        if value ~= nil then skipped[value] = true end
    end

    -- The generator's three states and moduli.
    local kModuli = {30269, 30307, 30323}
    local kMultipliers = {171, 172, 170}
    local states = {kSeed % 30268 + 1, floor(kSeed / 30268) % 30306 + 1, floor(kSeed / 7) % 30322 + 1}

    -- A number in [0, 1).
    local function Random()
        local sum = 0
        for i = 1, 3 do
            local m = kModuli[i]
            local s = kMultipliers[i] * states[i] % m
            if s < 0 then s = s + m elseif s >= m then s = s - m end
            if s == 0 then s = 1 end
            states[i] = s
            sum = sum + s / m
        end
        return sum - floor(sum)
    end

    -- A whole number in 1..n.
    local function Pick(n)
        local i = floor(Random() * n) + 1
        if i > n then i = n end
        return i
    end

    -- The values the arguments are drawn from.
    local huge = math.huge or 1 / 0
    local kNumbers = {0, -0, 1, -1, 2, 3, 7, 10, 100, 255, 256, 1000, 65535, 65536, 2 ^ 24, 2 ^ 24 + 2, 2 ^ 31,
                      -2 ^ 31, 2 ^ 32, 2 ^ 63, -2 ^ 63, 1e38, -1e38, 3.4e38, 1e-45, 1e-38, 0.5, -0.5, 0.1, 1.5,
                      -2.75, huge, -huge, 0 / 0}
    local kStrings = {"", "a", "0", "1", "-1", "0x10", "1e309", "nan", "inf", "%", "%s", "%d%d%d%d", "%999.999f",
                      "%q", "%b()", "(", "[", "[^", "\0", "a\0b", "\255\254\253", "\226\136", "en", "fr", "default",
                      "main", "title", "ui/title.gfx", "fighter/00.lua", "../outside", "/dev/zero", "x.y.z", " ",
                      "\n"}
    kStrings[#kStrings + 1] = string.rep("0123456789abcdef", 32)

    -- What was found: the functions (name, function, and the object a method belongs to), the
    -- tables, the strings seen in them, and what the calls handed back.
    local functions, seenFunctions = {}, {}
    local tables, seenTables = {}, {}
    local strings = {}
    local returned = {}
    local kMaxFunctions, kMaxTables, kMaxStrings, kMaxReturned = 3000, 600, 400, 64

    -- Adds the function (a method when it belongs to the object) unless it is a known fault or
    -- already there.
    local function AddFunction(name, f, object)
        if #functions >= kMaxFunctions or skipped[f] then return end
        local key = object ~= nil and name or f
        if seenFunctions[key] then return end
        seenFunctions[key] = true
        functions[#functions + 1] = {name = name, f = f, object = object}
    end

    -- Walks the table to the depth, adding its functions, tables and strings.
    local function Walk(t, prefix, depth)
        if seenTables[t] or #tables >= kMaxTables then return end
        seenTables[t] = true
        tables[#tables + 1] = t
        pcall(function()
            for k, v in pairs(t) do
                local name = prefix .. tostring(k)
                local kind = type(v)
                if type(k) == "string" and #strings < kMaxStrings then strings[#strings + 1] = k end
                if kind == "function" then
                    AddFunction(name, v)
                elseif kind == "table" and depth > 1 then
                    Walk(v, name .. ".", depth - 1)
                elseif kind == "string" and #strings < kMaxStrings then
                    strings[#strings + 1] = v
                end
            end
        end)
    end

    -- The methods of a value that has a metatable: its metamethods, and the functions of a table
    -- its __index names, each called on the value (or, drawn at random, on another).
    local function AddMethods(value, name)
        if not getmetatable then return end
        local ok, meta = pcall(getmetatable, value)
        if not ok or type(meta) ~= "table" then return end
        pcall(function()
            for k, v in pairs(meta) do
                if type(v) == "function" then AddFunction(name .. ":" .. tostring(k), v, value) end
            end
            local index = rawget(meta, "__index")
            if type(index) == "table" then
                for k, v in pairs(index) do
                    if type(v) == "function" then AddFunction(name .. ":" .. tostring(k), v, value) end
                end
            end
        end)
    end

    local env = getfenv and getfenv(1) or G
    Walk(G, "", 2)
    if env ~= G then Walk(env, "", 2) end
    if string then AddMethods("", "string") end

    -- A random value: a number, a string, a table, a function, nil, a boolean, an engine object
    -- or anything else a call handed back.
    local Value
    local function Table(depth)
        local kind = Pick(8)
        if kind == 1 then return {} end
        if kind == 2 then return {Value(depth + 1), Value(depth + 1), Value(depth + 1)} end
        if kind == 3 then
            local t = {}
            t[Value(depth + 1) or 1] = Value(depth + 1)
            t.x, t.y, t.id = Value(depth + 1), Value(depth + 1), Value(depth + 1)
            return t
        end
        if kind == 4 then
            local t = {}
            t.self, t[1] = t, t
            return t
        end
        if kind == 5 and setmetatable then
            return setmetatable({}, {__index = function() return Value(depth + 1) end})
        end
        return tables[Pick(#tables)]
    end
    local function Function()
        local kind = Pick(4)
        if kind == 1 and #functions > 0 then return functions[Pick(#functions)].f end
        if kind == 2 then return function() error("script fuzz: a function that fails") end end
        if kind == 3 then return function(...) return ... end end
        local answer = Value(2)
        return function() return answer end
    end
    local function Text()
        local kind = Pick(4)
        if kind == 1 and #strings > 0 then return strings[Pick(#strings)] end
        if kind == 2 then return tostring(kNumbers[Pick(#kNumbers)]) end
        return kStrings[Pick(#kStrings)]
    end
    Value = function(depth)
        depth = depth or 0
        local kind = Pick(depth > 1 and 5 or 10)
        if kind == 1 or kind == 2 then
            if Pick(3) == 1 then return Pick(40) - 5 end
            return kNumbers[Pick(#kNumbers)]
        end
        if kind == 3 or kind == 4 then return Text() end
        if kind == 5 then return nil end
        if kind == 6 then return Table(depth) end
        if kind == 7 then return Function() end
        if kind == 8 then
            if #returned > 0 then return returned[Pick(#returned)] end
            return Pick(2) == 1
        end
        if kind == 9 then
            if coroutine and coroutine.create and Pick(2) == 1 then
                return coroutine.create(function() end)
            end
            if newproxy then
                local ok, proxy = pcall(newproxy, false)
                if ok then return proxy end
            end
            return false
        end
        return G
    end

    -- Keeps what a call handed back, for later arguments and methods.
    local function Keep(name, ...)
        local count = select("#", ...)
        for i = 1, count do
            local v = (select(i, ...))
            local kind = type(v)
            if kind == "userdata" or kind == "table" or kind == "thread" or kind == "function" or Pick(4) == 1 then
                if #returned < kMaxReturned then
                    returned[#returned + 1] = v
                else
                    returned[Pick(kMaxReturned)] = v
                end
                if kind == "userdata" or kind == "table" then AddMethods(v, name .. "()") end
                if kind == "function" then AddFunction(name .. "()", v) end
            end
        end
    end

    -- Describes the value for the trace.
    local function Describe(v)
        local kind = type(v)
        if kind == "string" then return string and string.format and string.format("%q", v) or v end
        if kind == "number" or kind == "boolean" or kind == "nil" then return tostring(v) end
        return kind
    end

    -- One call of a random function with random arguments; calls made from inside calls go one
    -- level deep at most.
    local depth = 0
    local kMaxDepth = 2
    local function CallOne(where)
        if #functions == 0 or depth >= kMaxDepth then return end
        depth = depth + 1
        local chosen = functions[Pick(#functions)]
        local count = Pick(6) - 1
        local args = {}
        for i = 1, count do args[i] = Value() end
        if chosen.object ~= nil and Pick(4) ~= 1 then
            count = count + 1
            insert(args, 1, chosen.object)
        end
        if kTrace and print then
            local described = {}
            for i = 1, count do described[i] = Describe(args[i]) end
            print("script fuzz: " .. where .. ": " .. chosen.name .. "(" .. concat(described, ", ") .. ")")
        end
        local function Call() return chosen.f(unpack(args, 1, count)) end
        Keep(chosen.name, pcall(Call))
        depth = depth - 1
    end
    local function Burst(calls, where)
        for _ = 1, calls do CallOne(where) end
    end

    Burst(kCallsAtLoad, "load")

    -- The functions this file left (those its own chunk made) call a burst before they run; the
    -- tables it left call one on each look-up of a field they lack.
    local ownSource = debug and debug.getinfo and debug.getinfo(1, "S").source
    if not ownSource then return end
    local function MadeHere(f)
        local ok, info = pcall(debug.getinfo, f, "S")
        return ok and type(info) == "table" and info.source == ownSource
    end
    local function HasForeignFunctions(t)
        for _, v in pairs(t) do
            if type(v) == "function" and not MadeHere(v) then return true end
        end
        return false
    end
    local wrapped, decorated = {}, {}
    local function Wrap(t, prefix, depthLeft)
        if decorated[t] or wrapped[t] then return end
        wrapped[t] = true
        local names = {}
        for k, v in pairs(t) do names[#names + 1] = k end
        for _, k in ipairs(names) do
            local v = rawget(t, k)
            if type(v) == "function" and MadeHere(v) then
                local name = prefix .. tostring(k)
                rawset(t, k, function(...)
                    Burst(kCallsPerCallback, name)
                    return v(...)
                end)
            elseif type(v) == "table" and depthLeft > 1 and v ~= G and v ~= env then
                Wrap(v, prefix .. tostring(k) .. ".", depthLeft - 1)
            end
        end
        if t ~= G and t ~= env and setmetatable and not HasForeignFunctions(t) and getmetatable(t) == nil then
            decorated[t] = true
            setmetatable(t, {__index = function(_, k)
                Burst(1, prefix .. "[" .. tostring(k) .. "]")
                return nil
            end})
        end
    end
    pcall(Wrap, env, "", 3)
    if env ~= G then pcall(Wrap, G, "", 3) end
end
ScriptApiFuzz(@SEED@, @CALLS_AT_LOAD@, @CALLS_PER_CALLBACK@, @TRACE@)
end
