#pragma once
// The reporting service's accounts, read from a JSON file; passwords are kept only as salted
// PBKDF2-HMAC-SHA256 hashes.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::devserver {

struct Account {
  std::string userName;  // UTF-8
  int adminId = 0;
  std::string company;
  std::string mainWords;  // "keywords.keyword" of the login answer
  std::string suffixes;   // "keywords.ciwei"
  std::string salt;       // raw bytes
  int iterations = 0;
  std::string passwordHash;  // raw bytes
};

class AccountBook {
 public:
  // Reads the accounts file; false with a reason in error when it is missing or malformed.
  bool load(const std::filesystem::path& file, std::string& error);
  // The account whose user name and password match, compared in constant time; nothing otherwise.
  std::optional<Account> authenticate(const std::string& userName, const std::string& password) const;
  const std::vector<Account>& accounts() const { return accounts_; }

 private:
  std::vector<Account> accounts_;
};

// The JSON members "salt", "iterations" and "hash" of an account entry for this password.
std::string passwordEntryJson(const std::string& password);

}  // namespace zv::devserver
