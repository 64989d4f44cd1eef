-- The UI texts in every language the game offers, and the lookups the program asks for. The
-- program runs this file with its table "Translator" as the environment: what is defined here at
-- the top level becomes a field of that table, the globals are reached through _G, and the
-- program's selectors ("selectorLanguage" and the others) are already there.
--
-- The texts: trans_table holds the categories; each category has the font flags of its texts
-- ("FontFlug") and its messages ("Contents"), each message its text by language code. A category
-- may nest scenes that hold messages of their own the same way (the video subtitles read
-- "Translator.trans_table.MOVIE.Contents.<scene>.Contents.<id>"). A text missing in the current
-- language reads in English; an id or a path without a text reads as itself.
local _G = _G
local pairs, type, tostring = _G.pairs, _G.type, _G.tostring
local gmatch, sort = _G.string.gmatch, _G.table.sort

local kFallbackLanguage = "en"

trans_table = {
    -- The credit and status line.
    CREDIT = {
        FontFlug = 0,
        Contents = {
            PRESS_START = { en = "PRESS START", fr = "APPUYEZ SUR START" },
            UZA_DEMONSTRATION = { en = "DEMONSTRATION", fr = "DÉMONSTRATION" },
            UZA_TOTAL_TIME = { en = "TOTAL TIME", fr = "TEMPS TOTAL" },
            UZA_BEAT_BY = { en = "BEAT BY", fr = "VICTOIRES" },
            UZA_RECORDING = { en = "RECORDING", fr = "ENREGISTREMENT" },
            UZA_REPLAY = { en = "REPLAY", fr = "RELECTURE" },
        },
    },
    -- The battle's messages.
    BATTLE = {
        FontFlug = 0,
        Contents = {
            WIN_MES = { en = "WINNER", fr = "VAINQUEUR" },
            PVP_BATTLE_LIMIT_MESSAGE = {
                en = "THE VERSUS LIMIT IS REACHED",
                fr = "LA LIMITE DE COMBATS EST ATTEINTE",
            },
        },
    },
    -- The menus; the platform's own texts carry its suffix.
    MENU = {
        FontFlug = 0,
        Contents = {
            CONTROLLER_XBOX = { en = "CONTROLLER", fr = "MANETTE" },
            VIBRATION_XBOX = { en = "VIBRATION", fr = "VIBRATIONS" },
        },
    },
    -- The videos' subtitles, by scene, in the movie font.
    MOVIE = {
        FontFlug = 1,
        Contents = {
            -- The opening video.
            OPENING = {
                Contents = {
                    TEXT_01 = {
                        en = "EVERY FIGHTER HAS A REASON TO WIN",
                        fr = "CHAQUE COMBATTANT A UNE RAISON DE GAGNER",
                    },
                },
            },
        },
    },
}

-- The text of an entry in the current language.
local function TextOf(entry)
    if type(entry) ~= "table" then
        return entry
    end
    return entry[selectorLanguage()] or entry[kFallbackLanguage]
end

-- An entry holds texts when it has the fallback language's.
local function IsMessage(entry)
    return type(entry) == "table" and type(entry[kFallbackLanguage]) == "string"
end

-- Every category's messages by id, and the categories and their ids in a fixed order for the
-- index lookups.
local messages, categories, items = {}, {}, {}
for name, category in pairs(trans_table) do
    categories[#categories + 1] = name
    local ids = {}
    for id, entry in pairs(category.Contents) do
        if IsMessage(entry) then
            messages[id] = entry
            ids[#ids + 1] = id
        end
    end
    sort(ids)
    items[name] = ids
end
sort(categories)

-- The value at a dotted path from the table `root`, or nil.
local function Walk(root, path)
    local node = root
    for part in gmatch(path, "[^.]+") do
        if type(node) ~= "table" then
            return nil
        end
        node = node[part]
    end
    return node
end

-- The text of the message id; the id itself when there is none.
function convertMessageId(id)
    return TextOf(messages[id]) or id
end

-- The text of a message named by its category and id ("CREDIT.PRESS_START"); the path itself
-- when there is none.
function convertMessageIdFromPath(path)
    local category, id = path:match("^([^.]+)%.([^.]+)$")
    local entry = category and Walk(trans_table, category .. ".Contents." .. id)
    return IsMessage(entry) and TextOf(entry) or path
end

-- The text at a dotted path from the globals ("Translator.trans_table.CREDIT.Contents.UZA_REPLAY");
-- the path itself when there is none.
function TranslatedStringFromPath(path)
    local entry = Walk(_G, path)
    return IsMessage(entry) and TextOf(entry) or path
end

-- The number of categories.
function GetCategoryLength()
    return #categories
end

-- The number of messages of the category (counted from 0).
function GetItemLength(category)
    local ids = items[categories[category + 1]]
    return ids and #ids or 0
end

-- The path of a message by category and item (both counted from 0), nil when there is none.
function IndexToPath(category, item)
    local name = categories[category + 1]
    local id = name and items[name][item + 1]
    if not id then
        return nil
    end
    return "Translator.trans_table." .. name .. ".Contents." .. tostring(id)
end

-- The font flags of the text at a dotted path from the globals: those of the nearest table on
-- the path that has them, 0 when none has.
function MessageFontFlugFromPath(path)
    local node, flags = _G, 0
    for part in gmatch(path, "[^.]+") do
        if type(node) ~= "table" then
            break
        end
        node = node[part]
        if type(node) == "table" and type(node.FontFlug) == "number" then
            flags = node.FontFlug
        end
    end
    return flags
end
