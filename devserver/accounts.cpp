/*
 * Reads the account list from JSON and checks logins against salted PBKDF2 hashes. Loading decodes
 * the hex salt and hash of each entry into raw bytes and rejects the whole file at the first bad
 * entry. A login derives a hash from the given password with the stored salt and iteration count
 * and compares it with the stored one. The same derivation produces the entry for a new password,
 * so what it writes can be read back by the loader.
 */
#include "accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace zv::devserver {
namespace {

// Written into each new entry, so changing it leaves existing entries valid: they are checked with
// their own count.
constexpr int kNewIterations = 100000;
// Bounds the work one login can cost, since the count comes from the file.
constexpr int kMaxIterations = 10000000;
// The output size of SHA-256; load refuses a stored hash of any other length.
constexpr size_t kHashBytes = 32;

// The loop variable is unsigned so that the shift yields 0 to 15; a negative char would index
// before the table. Byte 0xAF gives "af".
std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Accepts either letter case. An empty string decodes to no bytes and succeeds, so load checks the
// lengths itself.
bool fromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      char c = hex[j];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      // For "a3" the value goes 0, 10, then 10 * 16 + 3 = 163.
      value = value * 16 + digit;
    }
    bytes += static_cast<char>(value);
  }
  return true;
}

std::string derive(const std::string& password, const std::string& salt, int iterations) {
  std::string out(kHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    // An empty result differs in length from a stored hash, so authenticate turns a failed
    // derivation into a failed login.
    return {};
  }
  return out;
}

}  // namespace

bool AccountBook::load(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read the accounts file " + file.string();
    return false;
  }
  // The last argument turns parse exceptions off; bad JSON comes back as a discarded value
  // instead.
  nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
  if (document.is_discarded() || !document.contains("accounts") || !document["accounts"].is_array()) {
    error = "the accounts file " + file.string() + " is not a JSON object with an \"accounts\" array";
    return false;
  }
  accounts_.clear();
  for (const auto& entry : document["accounts"]) {
    Account account;
    // at() throws for a missing member and get() for a wrong type; bad hex is thrown as well, to
    // share the one error path.
    try {
      account.userName = entry.at("username").get<std::string>();
      account.adminId = entry.at("admin_id").get<int>();
      account.company = entry.at("company").get<std::string>();
      account.mainWords = entry.at("keywords").at("keyword").get<std::string>();
      account.suffixes = entry.at("keywords").at("ciwei").get<std::string>();
      account.iterations = entry.at("iterations").get<int>();
      if (!fromHex(entry.at("salt").get<std::string>(), account.salt) ||
          !fromHex(entry.at("hash").get<std::string>(), account.passwordHash)) {
        throw std::invalid_argument("hex");
      }
    } catch (const std::exception&) {
      // Earlier entries have all been stored by now, so the size plus one is this entry's position
      // counted from 1.
      error = "account " + std::to_string(accounts_.size() + 1) + " in " + file.string() +
              " lacks a member or has one of the wrong type";
      return false;
    }
    if (account.adminId < 1 || account.iterations < 1 || account.iterations > kMaxIterations ||
        account.passwordHash.size() != kHashBytes || account.salt.empty()) {
      error = "account \"" + account.userName + "\" in " + file.string() + " has an invalid value";
      return false;
    }
    accounts_.push_back(std::move(account));
  }
  if (accounts_.empty()) {
    error = "the accounts file " + file.string() + " holds no account";
    return false;
  }
  return true;
}

// Needs a successful load first, because an unknown name falls back on the first account. If a
// user name occurs twice, the last entry wins.
std::optional<Account> AccountBook::authenticate(const std::string& userName,
                                                 const std::string& password) const {
  const Account* match = nullptr;
  for (const Account& account : accounts_) {
    if (account.userName == userName) match = &account;
  }
  // An unknown user name costs as much as a known one, so timing does not tell which names exist.
  const Account& subject = match != nullptr ? *match : accounts_.front();
  std::string hash = derive(password, subject.salt, subject.iterations);
  bool equal = hash.size() == subject.passwordHash.size() &&
               CRYPTO_memcmp(hash.data(), subject.passwordHash.data(), hash.size()) == 0;
  // The match is tested as well as the hash: an unknown name with the first account's password
  // would otherwise compare equal.
  if (match == nullptr || !equal) return std::nullopt;
  return *match;
}

// The 16 salt bytes become 32 hex digits and the hash 64. The result is an empty string when no
// random bytes can be had.
std::string passwordEntryJson(const std::string& password) {
  std::string salt(16, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
    return {};
  nlohmann::json entry = {{"salt", toHex(salt)},
                          {"iterations", kNewIterations},
                          {"hash", toHex(derive(password, salt, kNewIterations))}};
  return entry.dump();
}

}  // namespace zv::devserver
