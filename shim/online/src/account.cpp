// The local account's folder, its identity file made once, the one-game lock and the temporary
// fallback.
#include "account.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "text_file.h"

namespace shim::online {
namespace fs = std::filesystem;
namespace {

constexpr const char* kIdentityFile = "account.txt";
constexpr const char* kIdentityHeader = "gravnor-account 1";
// Each byte takes two hex digits, so the 64-byte Ed25519 secret key of libsodium is written as 128
// characters.
constexpr size_t kSigningKeyHexChars = 2 * crypto_sign_SECRETKEYBYTES;
// An identity file is a few hundred bytes; a larger one is damaged and is not read further.
constexpr size_t kMaxIdentityFileBytes = 4096;

// Uppercase is refused although sodium_hex2bin would take it, so a key has one spelling, the one
// sodium_bin2hex writes. Empty text passes; the caller checks the length.
bool IsLowerHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Decodes a signing key written as lowercase hex; false unless it is a whole Ed25519 secret key
// whose public half belongs to its seed.
bool DecodeSigningKey(std::string_view hex, SecretKey* key) {
    if (hex.size() != kSigningKeyHexChars || !IsLowerHex(hex)) return false;
    size_t decoded = 0;
    // With no characters to ignore and no end pointer, sodium_hex2bin fails on anything that is
    // not a hex digit instead of skipping it or stopping early.
    if (sodium_hex2bin(key->data(), key->size(), hex.data(), hex.size(), nullptr, &decoded, nullptr) != 0 ||
        decoded != key->size())
        return false;
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    SecretKey expected{};
    // libsodium keeps a secret key as the 32-byte seed followed by the 32-byte public key. Making
    // the pair again from the seed shows damage in either half: a changed seed gives another
    // public key, and a changed public half no longer matches the one made here.
    crypto_sign_ed25519_sk_to_seed(seed, key->data());
    crypto_sign_seed_keypair(public_key, expected.data(), seed);
    const bool whole = sodium_memcmp(expected.data(), key->data(), key->size()) == 0;
    // The seed alone is enough to rebuild the key, so both copies are wiped whether or not the key
    // was whole.
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(expected.data(), expected.size());
    return whole;
}

// Reads at most `limit` + 1 bytes of the file; false when it cannot be read.
bool ReadTextFile(const fs::path& path, size_t limit, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // The extra byte lets the parser tell a file that is too large from one that just fits: 5000
    // bytes on disk arrive as 4097 and are refused, while 4096 pass the size check.
    text->assign(limit + 1, '\0');
    file.read(text->data(), static_cast<std::streamsize>(text->size()));
    // A file shorter than the buffer sets the end and fail bits, which is the usual case here;
    // only the bad bit means a read error. gcount then gives the true length.
    if (file.bad()) return false;
    text->resize(static_cast<size_t>(file.gcount()));
    return true;
}

}  // namespace

// After the header the three fields may come in any order. On false, `file` may be partly filled,
// so its contents count only when the result is true.
bool parse_account_file(std::string_view text, const std::string& name, AccountFile* file, std::string* error) {
    int number = 0;
    bool has_id = false, has_name = false, has_key = false;
    const auto fail = [&](const std::string& why) {
        *error = "account.txt:" + std::to_string(number) + ": " + why;
        return false;
    };
    // No line has been counted yet, so faults of the file as a whole are reported as
    // "account.txt:0".
    if (text.size() > kMaxIdentityFileBytes)
        return fail("larger than " + std::to_string(kMaxIdentityFileBytes) + " bytes");
    if (text.empty()) return fail("empty file");
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A newline at the very end leaves nothing to read, so it does not count as another line.
        // A blank line in the middle does count, and is refused as unexpected.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (number == 1) {
            if (line != kIdentityHeader) return fail("expected '" + std::string(kIdentityHeader) + "'");
            continue;
        }
        // The split is at the first space: "id 42" gives the key "id" and the value "42". A line
        // without a space is all key, with an empty value.
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string value(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
        // The has_ flags are part of the conditions, so a second line with the same key falls
        // through to "unexpected line".
        if (key == "id" && !has_id) {
            char* end_of_number = nullptr;
            errno = 0;
            file->id = std::strtoull(value.c_str(), &end_of_number, 10);
            // strtoull by itself would accept leading blanks and signs, and would turn "-1" into a
            // huge number, hence the test for digits only. A number too large for it is caught
            // through errno, which is why errno is cleared first.
            const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || *end_of_number || errno || !is_user_id(file->id)) return fail("id is not a user id");
            has_id = true;
        } else if (key == "name" && !has_name) {
            // An identity file copied into the folder of another account is refused here.
            if (value != name) return fail("name differs from the folder name");
            has_name = true;
        } else if (key == "signing-key" && !has_key) {
            if (!DecodeSigningKey(value, &file->signing_key)) return fail("bad signing key");
            has_key = true;
        } else {
            return fail("unexpected line");
        }
    }
    if (!has_id || !has_name || !has_key) return fail("id, name and signing-key are each needed once");
    return true;
}

// The name becomes a folder name and a value in a file split at spaces and newlines. The allowed
// characters include no slash, dot, space or newline, so it can neither lead out of the accounts
// folder nor break a line.
bool Account::valid_name(const std::string& name) {
    if (name.empty() || name.size() > 31) return false;
    for (char c : name) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

Account::~Account() {
    sodium_memzero(signingKey_.data(), signingKey_.size());
    // Closing the descriptor gives up the lock, so the account stays taken for as long as this
    // object lives.
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool Account::open(const fs::path& data_root, const std::string& name, std::string* error,
                   std::vector<std::string>* warnings) {
    if (!valid_name(name)) {
        *error = "account name '" + name + "' must be 1 to 31 letters, digits, '_' or '-'";
        return false;
    }
    // sodium_init returns 1 when the library was already started, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        *error = "account: the crypto library cannot start";
        return false;
    }
    name_ = name;
    // Without a data root folder_ stays empty and no lock is taken, yet the call succeeds with an
    // identity held in memory.
    if (data_root.empty()) {
        saving_ = false;
        create_identity(/*keep_in_memory=*/true);
        warnings->push_back(
            "no home folder: HOME is unset and the password database names none, so the game runs without saving. "
            "Set HOME or XDG_DATA_HOME to save.");
        return true;
    }
    const fs::path folder = data_root / "accounts" / name;
    std::error_code made, found;
    fs::create_directories(folder, made);
    // Whether the folder is there decides, not the result of creating it, so one that already
    // existed is fine. The warning prefers the error from creating it.
    if (!fs::is_directory(folder, found)) {
        saving_ = false;
        create_identity(/*keep_in_memory=*/true);
        warnings->push_back("the account folder " + folder.string() + " cannot be made (" +
                            (made ? made : found).message() + "), so the game runs without saving.");
        return true;
    }
    folder_ = folder;
    saving_ = ::access(folder_.c_str(), W_OK) == 0;
    // The reason is copied at once, because later system calls may overwrite errno before the
    // warning is put together.
    const std::string unwritable = saving_ ? std::string() : std::strerror(errno);
    if (saving_ && ::chmod(folder_.c_str(), 0700) != 0) {
        *error = "account folder " + folder_.string() + " cannot be used: " + std::strerror(errno);
        return false;
    }
    // The lock comes before the identity is touched. Otherwise two games starting together could
    // both find no account.txt and each make a different one, or both move a damaged one.
    if (!take_lock(error)) return false;
    if (!saving_) {
        warnings->push_back("the account folder " + folder_.string() + " cannot be written (" + unwritable +
                            "), so the game runs without saving. Make it writable to save again.");
    }
    if (std::string warning = open_identity(); !warning.empty()) warnings->push_back(std::move(warning));
    return true;
}

std::string Account::open_identity() {
    const fs::path identity = folder_ / kIdentityFile;
    std::error_code ec;
    const fs::file_type type = fs::status(identity, ec).type();
    if (type == fs::file_type::not_found) {
        // Without saving, the warning about the folder says it all.
        if (!saving_ || create_identity(/*keep_in_memory=*/false)) return {};
        return use_temporary_identity(identity.string() + " cannot be written",
                                      "once the folder takes files again, the account is made at the next start");
    }
    if (type == fs::file_type::directory) {
        return use_temporary_identity(identity.string() + " is a folder, not the account file",
                                      "move the folder away and a new account is made at the next start");
    }
    // This is tested before the file is opened, since opening a pipe, for instance, could wait
    // without end for a writer.
    if (type != fs::file_type::regular) {
        return use_temporary_identity(identity.string() + " is not a regular file",
                                      "move it away and a new account is made at the next start");
    }
    // A file that cannot be opened may still be intact, so it stays in place and is not handled as
    // damaged.
    if (!std::ifstream(identity)) {
        const std::string why = std::strerror(errno);
        return use_temporary_identity(identity.string() + " cannot be read (" + why + ")",
                                      "make it readable again to get the account back");
    }
    std::string damage;
    if (read_identity(&damage)) return {};
    return set_damaged_identity_aside(identity.string() + " is damaged (" + damage + ")");
}

std::filesystem::path Account::damaged_identity() const {
    const std::string kept_prefix = std::string(kIdentityFile) + kDamagedSuffix;
    std::error_code error;
    if (folder_.empty()) return {};
    // With the error code given, a folder that cannot be listed yields no entries, and the answer
    // is empty. Directory order is unspecified, so with several kept copies it may be whichever
    // comes up first.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        if (entry.path().filename().string().starts_with(kept_prefix)) return entry.path();
    }
    return {};
}

// The damaged file is renamed to the first free "account.txt.damaged[-N]" and a new identity
// is written in its place.
std::string Account::set_damaged_identity_aside(const std::string& problem) {
    const fs::path identity = folder_ / kIdentityFile;
    const char* const remedy = "repair it or move it away, and a new account is made at the next start";
    if (!saving_) return use_temporary_identity(problem, remedy);
    // The rename must succeed before a new identity is written: if it fails, create_identity is
    // not called and the damaged file is not overwritten.
    if (const fs::path kept = keep_damaged_aside(identity);
        !kept.empty() && create_identity(/*keep_in_memory=*/false)) {
        return problem + ". It is kept as " + kept.string() +
               " and a new account was made beside it, so this game plays offline under a new identity; saved "
               "files are not touched. To return to the old account, quit, repair " +
               kept.filename().string() + " and rename it back to " + kIdentityFile + ".";
    }
    return use_temporary_identity(problem, remedy);
}

// An identity for this run only; the file is left as it is.
std::string Account::use_temporary_identity(const std::string& problem, const std::string& remedy) {
    // The result can be ignored, as create_identity returns true whenever it keeps the identity in
    // memory.
    create_identity(/*keep_in_memory=*/true);
    return problem + ". This run uses a temporary account (" + remedy + ").";
}

bool Account::take_lock(std::string* error) {
    // A folder that cannot be written may still hold the lock file: a lock taken on it for
    // reading keeps a second game off all the same.
    const int flags = saving_ ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    lockFd_ = ::open((folder_ / "lock").c_str(), flags, 0600);
    if (lockFd_ < 0) {
        // A read-only folder without a lock file that can be opened is used unlocked; lockFd_
        // stays negative, and the destructor has nothing to close.
        if (!saving_) return true;
        *error = "account folder " + folder_.string() + " cannot be used: " + std::strerror(errno);
        return false;
    }
    // What counts is the kernel's lock, not that the file exists, so a lock file left by a game
    // that crashed blocks nobody. LOCK_NB makes the call fail at once instead of waiting for the
    // other game to end.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *error = "account '" + name_ +
                 "' is in use by another running game; start this one with GRAVNOR_ACCOUNT=<other name>";
        return false;
    }
    return true;
}

// A random non-zero serial and a fresh signing key pair; false when it could not be written.
bool Account::create_identity(bool keep_in_memory) {
    uint32_t serial = 0;
    while (serial == 0) serial = randombytes_random();
    // The public key is not stored, because the secret key contains it and public_key() gets it
    // from there.
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(public_key, signingKey_.data());
    id_ = make_user_id(serial);
    if (keep_in_memory) return true;

    char hex[kSigningKeyHexChars + 1];
    sodium_bin2hex(hex, sizeof hex, signingKey_.data(), signingKey_.size());
    std::ostringstream text;
    // This must match what parse_account_file demands: the header on the first line, then one
    // space between each key and its value.
    text << kIdentityHeader << "\nid " << id_ << "\nname " << name_ << "\nsigning-key " << hex << "\n";
    sodium_memzero(hex, sizeof hex);
    return write_text_atomically(folder_ / kIdentityFile, text.str());
}

bool Account::read_identity(std::string* error) {
    std::string text;
    if (!ReadTextFile(folder_ / kIdentityFile, kMaxIdentityFileBytes, &text)) {
        *error = "account.txt:0: cannot be read";
        return false;
    }
    AccountFile file;
    const bool read = parse_account_file(text, name_, &file, error);
    // The text holds the key in hex, so it is wiped before the result is looked at, for a damaged
    // file too.
    sodium_memzero(text.data(), text.size());
    if (!read) return false;
    // The members change only after the whole file has parsed, so a failed read leaves the
    // identity as it was.
    id_ = file.id;
    signingKey_ = file.signing_key;
    sodium_memzero(file.signing_key.data(), file.signing_key.size());
    return true;
}

}  // namespace shim::online
