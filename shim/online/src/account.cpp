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
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool Account::open(const fs::path& data_root, const std::string& name, std::string* error) {
    if (!valid_name(name)) {
        *error = "account name '" + name + "' must be 1 to 31 letters, digits, '_' or '-'";
        return false;
    }
    if (sodium_init() < 0) {
        *error = "account: the crypto library cannot start";
        return false;
    }
    name_ = name;
    folder_ = data_root / "accounts" / name;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec || ::chmod(folder_.c_str(), 0700) != 0) {
        *error =
            "account folder " + folder_.string() + " cannot be used: " + (ec ? ec.message() : std::strerror(errno));
        return false;
    }
    lock_fd_ = ::open((folder_ / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        *error = "account '" + name +
                 "' is in use by another running game; start this one with GRAVNOR_ACCOUNT=<other name>";
        return false;
    }
    if (!fs::exists(folder_ / kIdentityFile, ec)) return create_identity(error);
    return read_identity(error);
}

// A random non-zero serial and a fresh signing key pair.
bool Account::create_identity(std::string* error) {
    uint32_t serial = 0;
    while (serial == 0) serial = randombytes_random();
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    char hex[kSigningKeyHexChars + 1];
    sodium_bin2hex(hex, sizeof hex, secret_key, sizeof secret_key);
    sodium_memzero(secret_key, sizeof secret_key);

    id_ = make_user_id(serial);
    signing_key_hex_ = hex;
    sodium_memzero(hex, sizeof hex);
    std::ostringstream text;
    text << kIdentityHeader << "\nid " << id_ << "\nname " << name_ << "\nsigning-key " << signing_key_hex_ << "\n";
    if (!WriteTextAtomically(folder_ / kIdentityFile, text.str())) {
        *error = "account.txt cannot be written in " + folder_.string();
        return false;
    }
    return true;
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
            signing_key_hex_ = value;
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
