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
    -- The screens' texts: the menus and their pages, the character select, the colour edit, the
    -- heads-up display, the result screen and the training page (movies show an "@" + id text
    -- translated; the scripts put theirs together with Translated).
    SCREEN = {
        FontFlug = 0,
        Contents = {
            UI_1P_WINS = { en = "1P WINS", fr = "1P GAGNE" },
            UI_2P_PRESS_START = { en = "2P: PRESS START", fr = "2P : APPUYEZ SUR START" },
            UI_2P_WINS = { en = "2P WINS", fr = "2P GAGNE" },
            UI_ACCOUNT = { en = "ACCOUNT", fr = "COMPTE" },
            UI_ACTION = { en = "ACTION", fr = "ACTION" },
            UI_ACTIVE_RATE = { en = "ACTIVE RATE", fr = "TAUX D'ACTIVITÉ" },
            UI_ALL_GUARD = { en = "ALL GUARD", fr = "GARDE TOTALE" },
            UI_AVERAGE_PLAY_TIME = { en = "AVERAGE PLAY TIME", fr = "TEMPS DE JEU MOYEN" },
            UI_BACK = { en = "BACK", fr = "RECULER" },
            UI_BEST_FIGHTER = { en = "BEST FIGHTER", fr = "MEILLEUR COMBATTANT" },
            UI_BEST_FIGHTER_POINTS = { en = "BEST FIGHTER POINTS", fr = "POINTS DU MEILLEUR" },
            UI_BEST_WIN_STREAK = { en = "BEST WIN STREAK", fr = "MEILLEURE SÉRIE" },
            UI_B_STEP = { en = "B STEP", fr = "PAS ARRIÈRE" },
            UI_CHARACTER_SELECT = { en = "CHARACTER SELECT", fr = "CHOIX DES COMBATTANTS" },
            UI_COINS = { en = "COINS", fr = "PIÈCES" },
            UI_COLOR = { en = "COLOR", fr = "COULEUR" },
            UI_COLOR_1 = { en = "COLOR 1", fr = "COULEUR 1" },
            UI_COLOR_2 = { en = "COLOR 2", fr = "COULEUR 2" },
            UI_COLOR_EDIT = { en = "COLOR EDIT", fr = "ÉDITION DES COULEURS" },
            UI_COMING_ONLINE = {
                en = "Matches against players online.",
                fr = "Des matchs contre des joueurs en ligne.",
            },
            UI_COMING_RANKINGS = { en = "The leaderboards.", fr = "Les classements." },
            UI_COMING_TRAINING = {
                en = "Training against a dummy: set its action, guard, counter hits and recovery.",
                fr = "Entraînement contre un mannequin : réglez son action, sa garde, les contres et la récupération.",
            },
            UI_CONTINUES = { en = "CONTINUES", fr = "CONTINUES" },
            UI_COUNTER_HIT = { en = "COUNTER HIT", fr = "CONTRE" },
            UI_CPU = { en = "CPU", fr = "ORDI" },
            UI_CRASH = { en = "CRASH", fr = "BRISE-GARDE" },
            UI_CREATE_PRIVATE_ROOM = { en = "CREATE PRIVATE ROOM", fr = "CRÉER UN SALON PRIVÉ" },
            UI_CREATE_RANKED_ROOM = { en = "CREATE RANKED ROOM", fr = "CRÉER UN SALON CLASSÉ" },
            UI_CREATE_STANDARD_ROOM = { en = "CREATE STANDARD ROOM", fr = "CRÉER UN SALON STANDARD" },
            UI_CROUCH = { en = "CROUCH", fr = "ACCROUPI" },
            UI_CUSTOM = { en = "CUSTOM", fr = "PERSO" },
            UI_DASH = { en = "DASH", fr = "RUÉE" },
            UI_DELETE = { en = "DELETE", fr = "SUPPRIMER" },
            UI_DELETE_KEYS = {
                en = "LP / START: DELETE   HP: KEEP",
                fr = "LP / START : SUPPRIMER   HP : GARDER",
            },
            UI_DELETE_REPLAY = { en = "Delete this replay?", fr = "Supprimer ce replay ?" },
            UI_DISPLAY = { en = "DISPLAY", fr = "AFFICHAGE" },
            UI_DOWNLOADING = {
                en = "DOWNLOADING THE REPLAY...   HP: STOP",
                fr = "TÉLÉCHARGEMENT DU REPLAY...   HP : ARRÊTER",
            },
            UI_DOWNLOAD_FAILED = {
                en = "The replay could not be downloaded.",
                fr = "Le replay n'a pas pu être téléchargé.",
            },
            UI_DOWNLOAD_LATE = {
                en = "The replay could not be downloaded: the service did not answer.",
                fr = "Le replay n'a pas pu être téléchargé : le service n'a pas répondu.",
            },
            UI_DOWNLOAD_STOPPED = {
                en = "The download was stopped.",
                fr = "Le téléchargement a été arrêté.",
            },
            UI_DRAW_GAME = { en = "DRAW GAME", fr = "MATCH NUL" },
            UI_EFFECTS = { en = "EFFECTS", fr = "EFFETS" },
            UI_EVERYBODY = { en = "EVERYBODY", fr = "TOUT LE MONDE" },
            UI_EXIT = { en = "EXIT", fr = "QUITTER" },
            UI_FIGHT = { en = "FIGHT", fr = "COMBAT" },
            UI_FIGHTING_DEMO = { en = "FIGHTING DEMO", fr = "DÉMO DE COMBAT" },
            UI_FIND_RANKED_ROOMS = { en = "FIND RANKED ROOMS", fr = "CHERCHER DES SALONS CLASSÉS" },
            UI_FIND_ROOMS = { en = "FIND ROOMS", fr = "CHERCHER DES SALONS" },
            UI_FORWARD = { en = "FORWARD", fr = "AVANCER" },
            UI_FRIENDS = { en = "FRIENDS", fr = "AMIS" },
            UI_FULL_SCREEN = { en = "FULL SCREEN", fr = "PLEIN ÉCRAN" },
            UI_GUARD = { en = "GUARD", fr = "GARDE" },
            UI_GUARD_CANCEL_ATTACK = { en = "GUARD CANCEL ATTACK", fr = "CONTRE-ATTAQUE EN GARDE" },
            UI_GUARD_CANCEL_SHIFT = { en = "GUARD CANCEL SHIFT", fr = "ESQUIVE EN GARDE" },
            UI_HITS = { en = "HITS", fr = "COUPS" },
            UI_HP_BACK = { en = "HP: BACK", fr = "HP : RETOUR" },
            UI_HUMAN = { en = "HUMAN", fr = "JOUEUR" },
            UI_ICON = { en = "ICON", fr = "ICÔNE" },
            UI_KO = { en = "K.O.", fr = "K.O." },
            UI_LANGUAGE = { en = "LANGUAGE", fr = "LANGUE" },
            UI_LAST_TEN_NEWEST_FIRST = {
                en = "LAST TEN, NEWEST FIRST",
                fr = "DIX DERNIERS MATCHS",
            },
            UI_LEFT_RIGHT_BOARD_UP_DOWN_ROW_START_SELECT_PAGE_LK_FRIENDS_HK_MY_ROW_LP_REPLAY_HP_BACK = {
                en = "LEFT / RIGHT: BOARD   UP / DOWN: ROW   START / SELECT: PAGE   LK: FRIENDS   HK: MY ROW   LP: REPLAY   HP: BACK",
                fr = "GAUCHE / DROITE : TABLEAU   HAUT / BAS : LIGNE   START / SELECT : PAGE   LK : AMIS   HK : MA LIGNE   LP : REPLAY   HP : RETOUR",
            },
            UI_LEFT_RIGHT_FIGHTER_UP_DOWN_COLOR_LP_START_DECIDE_HP_CANCEL_SELECT_EDIT_COLOR = {
                en = "LEFT / RIGHT: FIGHTER   UP / DOWN: COLOR   LP / START: DECIDE   HP: CANCEL   SELECT: EDIT COLOR",
                fr = "GAUCHE / DROITE : COMBATTANT   HAUT / BAS : COULEUR   LP / START : VALIDER   HP : ANNULER   SELECT : COULEURS",
            },
            UI_LIFE_BONUS = { en = "LIFE BONUS", fr = "BONUS DE VIE" },
            UI_LOADING = { en = "LOADING...", fr = "CHARGEMENT..." },
            UI_LP_READY_HP_LEAVE_LK_SEND_THE_GUEST_AWAY_HOST_HK_VOICE_CHAT_ON_OFF = {
                en = "LP: READY   HP: LEAVE   LK: SEND THE GUEST AWAY (HOST)   HK: VOICE CHAT ON / OFF",
                fr = "LP : PRÊT   HP : QUITTER   LK : RENVOYER L'INVITÉ (HÔTE)   HK : CHAT VOCAL OUI / NON",
            },
            UI_MAIN_MENU = { en = "MAIN MENU", fr = "MENU PRINCIPAL" },
            UI_MAX_COMBO = { en = "MAX COMBO", fr = "COMBO MAX" },
            UI_MENU = { en = "MENU", fr = "MENU" },
            UI_MONTHLY_WINS = { en = "MONTHLY WINS", fr = "VICTOIRES DU MOIS" },
            UI_MOST_USED = { en = "MOST USED", fr = "LES PLUS JOUÉS" },
            UI_MUSIC = { en = "MUSIC", fr = "MUSIQUE" },
            UI_NET_LEVEL = { en = "NET LEVEL", fr = "NIVEAU RÉSEAU" },
            UI_NONE = { en = "NONE", fr = "AUCUNE" },
            UI_NOT_YET = { en = "NOT YET", fr = "PAS ENCORE" },
            UI_NO_ENTRIES = { en = "NO ENTRIES", fr = "AUCUNE ENTRÉE" },
            UI_NO_OWN_ROW = {
                en = "Your entry is not among the rows read.",
                fr = "Votre ligne n'est pas parmi celles lues.",
            },
            UI_NO_REPLAYS = {
                en = "No replays saved yet.\nOnly online matches are recorded, not the matches played offline.",
                fr = "Aucun replay enregistré pour l'instant.\nSeuls les matchs en ligne sont enregistrés, pas ceux joués hors ligne.",
            },
            UI_NO_REPLAY_ON_ROW = {
                en = "No replay is shared on this row.",
                fr = "Aucun replay n'est partagé sur cette ligne.",
            },
            UI_OFF = { en = "OFF", fr = "NON" },
            UI_ON = { en = "ON", fr = "OUI" },
            UI_ONE_ATTACK = { en = "ONE ATTACK", fr = "PREMIER COUP" },
            UI_ONE_GUARD_JUMP = { en = "ONE GUARD JUMP", fr = "GARDE PUIS SAUT" },
            UI_ONE_HIT_GUARD = { en = "ONE HIT GUARD", fr = "GARDE APRÈS UN COUP" },
            UI_ONLINE = { en = "ONLINE", fr = "EN LIGNE" },
            UI_ONLINE_SIGNED_OUT = { en = "ONLINE: signed out", fr = "EN LIGNE : déconnecté" },
            UI_ONLINE_WAITING = {
                en = "ONLINE: waiting for the statistics",
                fr = "EN LIGNE : en attente des statistiques",
            },
            UI_OPERATOR = { en = "OPERATOR", fr = "EXPLOITANT" },
            UI_OPTIONS = { en = "OPTIONS", fr = "OPTIONS" },
            UI_PART = { en = "PART", fr = "PARTIE" },
            UI_PART_1_5 = { en = "PART 1 / 5", fr = "PARTIE 1 / 5" },
            UI_PART_BOTTOM = { en = "BOTTOM", fr = "BAS" },
            UI_PART_HAIR = { en = "HAIR", fr = "CHEVEUX" },
            UI_PART_SKIN = { en = "SKIN", fr = "PEAU" },
            UI_PART_TOP = { en = "TOP", fr = "HAUT" },
            UI_PART_TRIM = { en = "TRIM", fr = "BORDURES" },
            UI_PERFECT_BONUS = { en = "PERFECT BONUS", fr = "BONUS PARFAIT" },
            UI_PLAY = { en = "PLAY", fr = "LIRE" },
            UI_PLAYER = { en = "PLAYER", fr = "JOUEUR" },
            UI_PLAYER_LEVEL = { en = "PLAYER LEVEL", fr = "NIVEAU DU JOUEUR" },
            UI_PLAYER_MATCH_WIN_LOSS = { en = "PLAYER MATCH WIN / LOSS", fr = "MATCHS LIBRES V / D" },
            UI_PLAYER_POINTS = { en = "PLAYER POINTS", fr = "POINTS DU JOUEUR" },
            UI_PLAYER_RANK = { en = "PLAYER RANK", fr = "RANG DES JOUEURS" },
            UI_PLAYS = { en = "PLAYS", fr = "PARTIES" },
            UI_PLAY_TIME = { en = "PLAY TIME", fr = "TEMPS DE JEU" },
            UI_POSE = { en = "POSE", fr = "POSE" },
            UI_POSE_1_3 = { en = "POSE 1 / 3", fr = "POSE 1 / 3" },
            UI_PROGRESS = { en = "PROGRESS", fr = "PROGRESSION" },
            UI_RANDOM = { en = "RANDOM", fr = "ALÉATOIRE" },
            UI_RANDOM_GUARD = { en = "RANDOM GUARD", fr = "GARDE ALÉATOIRE" },
            UI_RANK = { en = "RANK", fr = "RANG" },
            UI_RANKED_COMPLETED = { en = "RANKED COMPLETED", fr = "CLASSÉES TERMINÉES" },
            UI_RANKED_WIN_LOSS = { en = "RANKED WIN / LOSS", fr = "CLASSÉ V / D" },
            UI_RANKINGS = { en = "RANKINGS", fr = "CLASSEMENTS" },
            UI_RANKINGS_SIGNED_OUT = {
                en = "Rankings need a signed-in account and the online service.",
                fr = "Les classements demandent un compte connecté et le service en ligne.",
            },
            UI_RANKINGS_UNREAD = {
                en = "The rankings could not be read.",
                fr = "Les classements n'ont pas pu être lus.",
            },
            UI_RECORDS = { en = "RECORDS", fr = "STATISTIQUES" },
            UI_RECOVERY = { en = "RECOVERY", fr = "RÉCUPÉRATION" },
            UI_REPLAY = { en = "REPLAY", fr = "REPLAY" },
            UI_REPLAYS = { en = "REPLAYS", fr = "REPLAYS" },
            UI_REPLAYS_KEPT = {
                en = "Only online matches are recorded.",
                fr = "Seuls les matchs en ligne sont enregistrés.",
            },
            UI_REPLAY_DAMAGED = {
                en = "This replay cannot be played: it is damaged.",
                fr = "Ce replay ne peut pas être lu : il est endommagé.",
            },
            UI_REPLAY_UNPLAYABLE = {
                en = "This replay cannot be played: its fighters or stage are missing.",
                fr = "Ce replay ne peut pas être lu : il manque ses combattants ou son décor.",
            },
            UI_RESTART = { en = "RESTART", fr = "RECOMMENCER" },
            UI_ROOM = { en = "ROOM", fr = "SALON" },
            UI_ROUND = { en = "ROUND", fr = "ROUND" },
            UI_ROUNDS = { en = "ROUNDS", fr = "ROUNDS" },
            UI_ROUND_ENDS_CPU = {
                en = "ROUND ENDS CPU (ROUNDS 1-5)",
                fr = "FINS DE ROUND ORDI (ROUNDS 1-5)",
            },
            UI_ROUND_ENDS_HUMAN = {
                en = "ROUND ENDS HUMAN (ROUNDS 3-5)",
                fr = "FINS DE ROUND JOUEUR (ROUNDS 3-5)",
            },
            UI_ROUND_TIME = { en = "ROUND TIME", fr = "CHRONO" },
            UI_SCORE = { en = "SCORE", fr = "SCORE" },
            UI_STAND = { en = "STAND", fr = "DEBOUT" },
            UI_START_NEXT = { en = "START: NEXT", fr = "START : SUITE" },
            UI_START_HP_LEAVE_REPLAY = { en = "START / HP: LEAVE THE REPLAY", fr = "START / HP : QUITTER LE REPLAY" },
            UI_SUCCESSIVE_VICTORIES = { en = "SUCCESSIVE VICTORIES", fr = "VICTOIRES D'AFFILÉE" },
            UI_THE_DISPLAY_MODE_TAKES_EFFECT_AT_THE_NEXT_START = {
                en = "THE DISPLAY MODE TAKES EFFECT AT THE NEXT START",
                fr = "LE MODE D'AFFICHAGE S'APPLIQUE AU PROCHAIN LANCEMENT",
            },
            UI_TIME = { en = "TIME", fr = "TEMPS" },
            UI_TIME_BONUS = { en = "TIME BONUS", fr = "BONUS DE TEMPS" },
            UI_TIME_UPS = { en = "TIME-UPS", fr = "TEMPS ÉCOULÉS" },
            UI_TOTAL = { en = "TOTAL", fr = "TOTAL" },
            UI_TOTAL_PLAY_TIME = { en = "TOTAL PLAY TIME", fr = "TEMPS DE JEU TOTAL" },
            UI_TOTAL_WINS = { en = "TOTAL WINS", fr = "VICTOIRES TOTALES" },
            UI_TRAINING = { en = "TRAINING", fr = "ENTRAÎNEMENT" },
            UI_UP_DOWN_CHOOSE_LEFT_RIGHT_CHANGE_HP_BACK = {
                en = "UP / DOWN: CHOOSE   LEFT / RIGHT: CHANGE   HP: BACK",
                fr = "HAUT / BAS : CHOISIR   GAUCHE / DROITE : CHANGER   HP : RETOUR",
            },
            UI_UP_DOWN_CHOOSE_LEFT_RIGHT_CHANGE_LP_START_DECIDE_HP_BACK = {
                en = "UP / DOWN: CHOOSE   LEFT / RIGHT: CHANGE   LP / START: DECIDE   HP: BACK",
                fr = "HAUT / BAS : CHOISIR   GAUCHE / DROITE : CHANGER   LP / START : VALIDER   HP : RETOUR",
            },
            UI_UP_DOWN_CHOOSE_LP_START_DECIDE_HP_BACK = {
                en = "UP / DOWN: CHOOSE   LP / START: DECIDE   HP: BACK",
                fr = "HAUT / BAS : CHOISIR   LP / START : VALIDER   HP : RETOUR",
            },
            UI_UP_DOWN_LINE_LEFT_RIGHT_VALUE_LP_DECIDE_START_CLOSE_HP_MENU = {
                en = "UP / DOWN: LINE   LEFT / RIGHT: VALUE   LP: DECIDE   START: CLOSE   HP: MENU",
                fr = "HAUT / BAS : LIGNE   GAUCHE / DROITE : VALEUR   LP : VALIDER   START : FERMER   HP : MENU",
            },
            UI_UP_DOWN_PART_LEFT_RIGHT_COLOR_LP_CUSTOM_LK_POSE_HK_FIRST_POSE_HP_BACK = {
                en = "UP / DOWN: PART   LEFT / RIGHT: COLOR   LP: CUSTOM   LK: POSE   HK: FIRST POSE   HP: BACK",
                fr = "HAUT / BAS : PARTIE   GAUCHE / DROITE : COULEUR   LP : PERSO   LK : POSE   HK : PREMIÈRE POSE   HP : RETOUR",
            },
            UI_USES = { en = "USES", fr = "PARTIES" },
            UI_VERSUS = { en = "VERSUS", fr = "VERSUS" },
            UI_VERSUS_COMPUTER = { en = "VERSUS COMPUTER", fr = "CONTRE L'ORDINATEUR" },
            UI_VOICE = { en = "VOICE", fr = "VOIX" },
            UI_VOICE_CHAT = { en = "VOICE CHAT", fr = "CHAT VOCAL" },
            UI_WAITING_FOR_A_CHALLENGER = {
                en = "WAITING FOR A CHALLENGER",
                fr = "EN ATTENTE D'UN ADVERSAIRE",
            },
            UI_WINDOWED = { en = "WINDOWED", fr = "FENÊTRE" },
            UI_DUMMY_PLAYING = { en = "DUMMY: PLAYING THE RECORD", fr = "MANNEQUIN : LECTURE DE L'ENREGISTREMENT" },
            UI_DUMMY_PLAYING_LOOP = { en = "DUMMY: PLAYING THE RECORD IN A LOOP", fr = "MANNEQUIN : LECTURE EN BOUCLE" },
            UI_DUMMY_RECORD = { en = "DUMMY RECORD", fr = "ENREG. MANNEQUIN" },
            UI_DUMMY_RECORDING = { en = "DUMMY: RECORDING YOUR MOVES", fr = "MANNEQUIN : ENREGISTREMENT DE VOS COUPS" },
            UI_MOVES = { en = "MOVES", fr = "COUPS" },
            UI_MOVE_BACK_STEP = { en = "BACK STEP", fr = "PAS ARRIÈRE" },
            UI_HOLD = { en = "HOLD", fr = "MAINTENIR" },
            UI_MOVE_CHARGED_RUSH = { en = "CHARGED RUSH", fr = "CHARGE" },
            UI_MOVE_DASH = { en = "DASH", fr = "RUÉE" },
            UI_MOVE_FIRE_ORB = { en = "FIRE ORB", fr = "ORBE DE FEU" },
            UI_MOVE_FLIP_KICK = { en = "FLIP KICK", fr = "SALTO FOUETTÉ" },
            UI_MOVE_QUAKE = { en = "QUAKE (1 STOCK)", fr = "SÉISME (1 JAUGE)" },
            UI_MOVE_RECOVERY = { en = "RECOVERY ROLL (AS YOU LAND)", fr = "ROULADE (À LA RÉCEPTION)" },
            UI_MOVE_RISING_BARRAGE = { en = "RISING BARRAGE (1 STOCK)", fr = "RAFALE MONTANTE (1 JAUGE)" },
            UI_MOVE_RISING_UPPERCUT = { en = "RISING UPPERCUT", fr = "UPPERCUT ASCENDANT" },
            UI_MOVE_SHOCK_WAVE = { en = "SHOCK WAVE", fr = "ONDE DE CHOC" },
            UI_MOVE_SPINNING_STAR = { en = "SPINNING STAR", fr = "ÉTOILE TOURNOYANTE" },
            UI_MOVE_STAR_STORM = { en = "STAR STORM (1 STOCK)", fr = "PLUIE D'ÉTOILES (1 JAUGE)" },
            UI_MOVE_THROW = { en = "THROW (CLOSE)", fr = "PROJECTION (DE PRÈS)" },
            UI_PLAY_LOOP = { en = "PLAY IN A LOOP", fr = "REJOUER EN BOUCLE" },
            UI_PLAY_ONCE = { en = "PLAY ONCE", fr = "REJOUER UNE FOIS" },
            UI_PRESS_START = { en = "PRESS START", fr = "APPUYEZ SUR START" },
            UI_RECORD = { en = "RECORD", fr = "ENREGISTRER" },
            UI_START_TRAINING_SETTINGS = { en = "START: TRAINING SETTINGS", fr = "START : RÉGLAGES DE L'ENTRAÎNEMENT" },
            UI_TALKING = { en = "TALKING", fr = "PARLE" },
            UI_READY = { en = "READY", fr = "PRÊT" },
            UI_A_CHALLENGER_HAS_ARRIVED = { en = "A CHALLENGER HAS ARRIVED", fr = "UN ADVERSAIRE EST ARRIVÉ" },
        },
    },
    -- The Online page, its notes and the room screen: the scripts' lines and the room's figures
    -- ("%s" marks the values the texts are filled with).
    ONLINE = {
        FontFlug = 0,
        Contents = {
            UI_ANY = { en = "ANY", fr = "TOUS" },
            UI_NET_EXCELLENT = { en = "EXCELLENT", fr = "EXCELLENT" },
            UI_NET_GOOD = { en = "GOOD", fr = "BON" },
            UI_NET_FAIR = { en = "FAIR", fr = "MOYEN" },
            UI_NET_POOR = { en = "POOR", fr = "FAIBLE" },
            UI_NET_NOT_MEASURED = { en = "NOT MEASURED", fr = "NON MESURÉ" },
            UI_NET_MEASURING = { en = "MEASURING", fr = "MESURE EN COURS" },
            UI_NET_GOOD_OR_BETTER = { en = "GOOD OR BETTER", fr = "BON OU MIEUX" },
            UI_NET_FAIR_OR_BETTER = { en = "FAIR OR BETTER", fr = "MOYEN OU MIEUX" },
            UI_ONLINE_REQUEST_REFUSED = { en = "The request was refused.", fr = "La demande a été refusée." },
            UI_ONLINE_NO_NETWORK = { en = "The network is not available.", fr = "Le réseau n'est pas disponible." },
            UI_ONLINE_SIGNED_OUT_ERROR = { en = "You are signed out.", fr = "Vous êtes déconnecté." },
            UI_ONLINE_NOT_PLAYABLE = { en = "This account cannot play online.", fr = "Ce compte ne peut pas jouer en ligne." },
            UI_ONLINE_SERVICE_LOST = {
                en = "The connection to the online service was lost.",
                fr = "La connexion au service en ligne a été perdue.",
            },
            UI_ONLINE_SERVICE_BUSY = {
                en = "The service is busy. Try again later.",
                fr = "Le service est occupé. Réessayez plus tard.",
            },
            UI_ONLINE_NO_ROOM = { en = "No room was found.", fr = "Aucun salon n'a été trouvé." },
            UI_ONLINE_ROOM_FULL = { en = "The room is full.", fr = "Le salon est complet." },
            UI_ONLINE_ROOM_RESTRICTED = { en = "The room cannot be joined.", fr = "Impossible de rejoindre ce salon." },
            UI_ONLINE_MEMBER_LEFT = { en = "The other player left the room.", fr = "L'autre joueur a quitté le salon." },
            UI_ONLINE_KICKED = { en = "You were sent away from the room.", fr = "Vous avez été renvoyé du salon." },
            UI_ONLINE_UNKNOWN_ERROR = { en = "Something went wrong.", fr = "Une erreur s'est produite." },
            UI_ONLINE_ROOM_CLOSED = { en = "The room was closed.", fr = "Le salon a été fermé." },
            UI_ONLINE_CANCELLED = { en = "Cancelled.", fr = "Annulé." },
            UI_ONLINE_NO_SERVICE = { en = "The online service did not answer.", fr = "Le service en ligne n'a pas répondu." },
            UI_ONLINE_NO_ANSWER = { en = "The other player did not answer.", fr = "L'autre joueur n'a pas répondu." },
            UI_ONLINE_NO_TEAM = {
                en = "The teams for the match could not be read.",
                fr = "Les équipes du combat n'ont pas pu être lues.",
            },
            UI_ONLINE_NEED_ACCOUNT = {
                en = "You need a signed-in account to play online.",
                fr = "Il faut un compte connecté pour jouer en ligne.",
            },
            UI_ONLINE_CREATING = { en = "Creating the room...", fr = "Création du salon..." },
            UI_ONLINE_FINDING = { en = "Finding rooms...", fr = "Recherche de salons..." },
            UI_ONLINE_JOINING = { en = "Joining the room...", fr = "Connexion au salon..." },
            UI_ONLINE_JOINING_INVITED = {
                en = "Joining the room you were invited to...",
                fr = "Connexion au salon où vous êtes invité...",
            },
            UI_ONLINE_NO_ROOMS = { en = "No rooms found.   HP: BACK", fr = "Aucun salon trouvé.   HP : RETOUR" },
            UI_ONLINE_ROOM_LINE = { en = "%s%s  TIME %s  DELAY %s", fr = "%s%s  TEMPS %s  LATENCE %s" },
            UI_ONLINE_SIGNED_OUT = { en = "Signed out.", fr = "Déconnecté." },
            UI_ONLINE_SIGNING_IN = { en = "Signing in...", fr = "Connexion..." },
            UI_ONLINE_SIGNED_IN_NOT_PLAYABLE = {
                en = "Signed in, but this account cannot play online.",
                fr = "Connecté, mais ce compte ne peut pas jouer en ligne.",
            },
            UI_ONLINE_SIGNED_IN = { en = "Signed in.", fr = "Connecté." },
            UI_ONLINE_SIGNED_OUT_NO_SERVICE = {
                en = "Signed out: the online service does not answer. The game keeps trying.",
                fr = "Déconnecté : le service en ligne ne répond pas. Le jeu réessaie.",
            },
            UI_ROOM_WAITING_ALONE = { en = "Waiting for a challenger.", fr = "En attente d'un adversaire." },
            UI_ROOM_WAITING_FRIEND = {
                en = "Waiting for a friend. START: invite your friends.",
                fr = "En attente d'un ami. START : invitez vos amis.",
            },
            UI_ROOM_FRIENDS_INVITED = {
                en = "Your friends are invited. START: invite them again.",
                fr = "Vos amis sont invités. START : invitez-les à nouveau.",
            },
            UI_ROOM_CONNECTING = { en = "Connecting to the other player...", fr = "Connexion à l'autre joueur..." },
            UI_ROOM_LP_WHEN_READY = { en = "LP when you are ready.", fr = "LP quand vous êtes prêt." },
            UI_ROOM_READY_WAITING = {
                en = "Ready. Waiting for the other player.",
                fr = "Prêt. En attente de l'autre joueur.",
            },
            UI_ROOM_EXCHANGING = { en = "Exchanging player data...", fr = "Échange des données des joueurs..." },
            UI_ROOM_GETTING_READY = { en = "Getting ready to fight...", fr = "Préparation du combat..." },
            UI_ROOM_STARTING = { en = "Starting the match...", fr = "Début du combat..." },
            UI_ROOM_WAITING_RANK = { en = "Waiting for the monthly rank...", fr = "En attente du classement du mois..." },
            UI_ROOM_REPLAY_OFFER = {
                en = "UPLOAD THE REPLAY?   LP: YES   HP: NO   (%d)",
                fr = "ENVOYER LE REPLAY ?   LP : OUI   HP : NON   (%d)",
            },
            UI_ROOM_SHARING = { en = "Sharing the replay...", fr = "Partage du replay..." },
            UI_ROOM_REPLAY_SHARED = { en = "REPLAY SHARED", fr = "REPLAY PARTAGÉ" },
            UI_REPLAY_NOT_SHARED = { en = "The replay was not shared.", fr = "Le replay n'a pas été partagé." },
            UI_REPLAY_NOT_SHARED_UNANSWERED = {
                en = "No answer: the replay was not shared.",
                fr = "Pas de réponse : le replay n'a pas été partagé.",
            },
            UI_REPLAY_NOT_SHARED_INCOMPLETE = {
                en = "The replay was not shared: the recording is incomplete.",
                fr = "Le replay n'a pas été partagé : l'enregistrement est incomplet.",
            },
            UI_REPLAY_NOT_SHARED_FILE = {
                en = "The replay was not shared: its file could not be written.",
                fr = "Le replay n'a pas été partagé : son fichier n'a pas pu être écrit.",
            },
            UI_REPLAY_NOT_SHARED_REFUSED = {
                en = "The replay was not shared: the service refused it.",
                fr = "Le replay n'a pas été partagé : le service l'a refusé.",
            },
            UI_REPLAY_NOT_SHARED_LATE = {
                en = "The replay was not shared: the service did not answer.",
                fr = "Le replay n'a pas été partagé : le service n'a pas répondu.",
            },
            UI_HOST = { en = "HOST", fr = "HÔTE" },
            UI_GUEST = { en = "GUEST", fr = "INVITÉ" },
            UI_ROOM_SETTINGS = { en = "%s   TIME %s   NET LEVEL %s", fr = "%s   TEMPS %s   RÉSEAU %s" },
            UI_MEMBER_RANK_ICON = { en = "RANK %s   ICON %s", fr = "RANG %s   ICÔNE %s" },
            UI_MEMBER_NET_LEVEL = { en = "NET LEVEL %s", fr = "RÉSEAU %s" },
            UI_MEMBER_WINS_LOSSES = { en = "WINS %s   LOSSES %s", fr = "VICTOIRES %s   DÉFAITES %s" },
            UI_MEMBER_TEAM = { en = "TEAM %s", fr = "ÉQUIPE %s" },
            UI_MEMBER_MESSAGE = { en = "MESSAGE %s", fr = "MESSAGE %s" },
            UI_VOICE_CHAT_OFF = { en = "VOICE CHAT OFF", fr = "CHAT VOCAL COUPÉ" },
            UI_VOICE_CHAT_ON = { en = "VOICE CHAT ON", fr = "CHAT VOCAL ACTIF" },
            UI_VOICE_FORBIDDEN = { en = "voice off", fr = "voix coupée" },
            UI_RESULT_WIN_LETTER = { en = "W", fr = "V" },
            UI_RESULT_LOSS_LETTER = { en = "L", fr = "D" },
            UI_RESULT_DRAW_LETTER = { en = "D", fr = "N" },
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
