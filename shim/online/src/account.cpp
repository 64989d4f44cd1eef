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

namespace shim::online {
namespace fs = std::filesystem;
namespace {

constexpr const char* kIdentityFile = "account.txt";
constexpr const char* kIdentityHeader = "gravnor-account 1";
constexpr size_t kSigningKeyHexChars = 2 * crypto_sign_SECRETKEYBYTES;
// How many damaged identity files are kept side by side before no more are set aside.
constexpr int kMaxKeptIdentities = 100;

bool IsLowerHex(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Writes a new file next to `path` and renames it into place; mode 0600.
bool WriteTextAtomically(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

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
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool Account::open(const fs::path& data_root, const std::string& name, std::string* error,
                   std::vector<std::string>* warnings) {
    if (!valid_name(name)) {
        *error = "account name '" + name + "' must be 1 to 31 letters, digits, '_' or '-'";
        return false;
    }
    if (sodium_init() < 0) {
        *error = "account: the crypto library cannot start";
        return false;
    }
    name_ = name;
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
    if (!fs::is_directory(folder, found)) {
        saving_ = false;
        create_identity(/*keep_in_memory=*/true);
        warnings->push_back("the account folder " + folder.string() + " cannot be made (" +
                            (made ? made : found).message() + "), so the game runs without saving.");
        return true;
    }
    folder_ = folder;
    saving_ = ::access(folder_.c_str(), W_OK) == 0;
    const std::string unwritable = saving_ ? std::string() : std::strerror(errno);
    if (saving_ && ::chmod(folder_.c_str(), 0700) != 0) {
        *error = "account folder " + folder_.string() + " cannot be used: " + std::strerror(errno);
        return false;
    }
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
    if (type != fs::file_type::regular) {
        return use_temporary_identity(identity.string() + " is not a regular file",
                                      "move it away and a new account is made at the next start");
    }
    if (!std::ifstream(identity)) {
        const std::string why = std::strerror(errno);
        return use_temporary_identity(identity.string() + " cannot be read (" + why + ")",
                                      "make it readable again to get the account back");
    }
    std::string damage;
    if (read_identity(&damage)) return {};
    return set_damaged_identity_aside(identity.string() + " is damaged (" + damage + ")");
}

// The damaged file is renamed to the first free "account.txt.damaged[-N]" and a new identity
// is written in its place.
std::string Account::set_damaged_identity_aside(const std::string& problem) {
    const fs::path identity = folder_ / kIdentityFile;
    const char* const remedy = "repair it or move it away, and a new account is made at the next start";
    if (!saving_) return use_temporary_identity(problem, remedy);
    for (int n = 1; n <= kMaxKeptIdentities; ++n) {
        const fs::path kept = identity.string() + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(kept, ec))) continue;
        if (::rename(identity.c_str(), kept.c_str()) != 0 || !create_identity(/*keep_in_memory=*/false)) break;
        return problem + ". It is kept as " + kept.string() +
               " and a new account was made beside it, so this game plays offline under a new identity; saved "
               "files are not touched. To return to the old account, quit, repair " + kept.filename().string() +
               " and rename it back to " + kIdentityFile + ".";
    }
    return use_temporary_identity(problem, remedy);
}

// An identity for this run only; the file is left as it is.
std::string Account::use_temporary_identity(const std::string& problem, const std::string& remedy) {
    create_identity(/*keep_in_memory=*/true);
    return problem + ". This run uses a temporary account (" + remedy + ").";
}

bool Account::take_lock(std::string* error) {
    // A folder that cannot be written may still hold the lock file: a lock taken on it for
    // reading keeps a second game off all the same.
    const int flags = saving_ ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    lockFd_ = ::open((folder_ / "lock").c_str(), flags, 0600);
    if (lockFd_ < 0) {
        if (!saving_) return true;
        *error = "account folder " + folder_.string() + " cannot be used: " + std::strerror(errno);
        return false;
    }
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
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    char hex[kSigningKeyHexChars + 1];
    sodium_bin2hex(hex, sizeof hex, secret_key, sizeof secret_key);
    sodium_memzero(secret_key, sizeof secret_key);

    id_ = make_user_id(serial);
    signingKeyHex_ = hex;
    sodium_memzero(hex, sizeof hex);
    if (keep_in_memory) return true;
    std::ostringstream text;
    text << kIdentityHeader << "\nid " << id_ << "\nname " << name_ << "\nsigning-key " << signingKeyHex_ << "\n";
    return WriteTextAtomically(folder_ / kIdentityFile, text.str());
}

bool Account::read_identity(std::string* error) {
    std::ifstream file(folder_ / kIdentityFile);
    std::string line;
    int number = 0;
    bool has_id = false, has_name = false, has_key = false;
    const auto fail = [&](const std::string& why) {
        *error = "account.txt:" + std::to_string(number) + ": " + why;
        return false;
    };
    if (!file) return fail("cannot be read");
    while (std::getline(file, line)) {
        ++number;
        if (number == 1) {
            if (line != kIdentityHeader) return fail("expected '" + std::string(kIdentityHeader) + "'");
            continue;
        }
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "id" && !has_id) {
            char* end = nullptr;
            errno = 0;
            id_ = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end || errno || !is_user_id(id_)) return fail("id is not a user id");
            has_id = true;
        } else if (key == "name" && !has_name) {
            if (value != name_) return fail("name differs from the folder name");
            has_name = true;
        } else if (key == "signing-key" && !has_key) {
            if (value.size() != kSigningKeyHexChars || !IsLowerHex(value)) return fail("bad signing key");
            signingKeyHex_ = value;
            has_key = true;
        } else {
            return fail("unexpected line");
        }
    }
    if (number == 0) return fail("empty file");
    if (!has_id || !has_name || !has_key) return fail("id, name and signing-key are each needed once");
    return true;
}

}  // namespace shim::online
