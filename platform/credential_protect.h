// Protection of the stored credential for the current user: authenticated encryption under a
// per-user key kept in a file of mode 0600 outside the working directory.
#pragma once
#include <cstddef>
#include <string>

// Nonce, authentication tag and up to 32 bytes of credential.
constexpr size_t CREDENTIAL_PROTECTED_MAX = 24 + 16 + 32;
constexpr size_t CREDENTIAL_PLAIN_MAX = 32;

// Where the key lives; empty means $XDG_CONFIG_HOME/granulon/credential.key, or
// $HOME/.config/granulon/credential.key when XDG_CONFIG_HOME is unset.
extern std::string credential_key_path;

// Seals plain (at most CREDENTIAL_PLAIN_MAX bytes) into out, creating the key on first use.
// 0 on success, -1 when there is no key to be had.
int protect_credential(const std::string& plain, std::string* out);

// Opens what protect_credential sealed; -1 when the key is missing or the data was not sealed
// with it.
int unprotect_credential(const std::string& sealed, std::string* out);
