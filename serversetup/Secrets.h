#pragma once
// The passwords kavenor-server-setup makes, and telling whether a password is the one a
// role's stored verifier was made from (the server keeps only the verifier).

#include <QString>

// 32 letters and digits drawn with libsodium's randombytes_uniform (about 190 bits).
QString NewPassword();

// True when password is the one verifier (pg_authid.rolpassword of role) was made from:
// a SCRAM-SHA-256 verifier or an MD5 one. False for anything else, an empty verifier included.
bool PasswordMatchesVerifier(const QString& password, const QString& verifier, const QString& role);
