#pragma once

#include <QString>

#include <cstdint>

// The quality of a password from 0 to 99, shown by the new-password dialog's
// quality bar. Blanks are ignored. The raw score rewards length, mixed upper
// case, lower case, digits and symbols, digits and symbols inside the
// password and meeting four or five of the requirements (length 8, upper,
// lower, digit, symbol); it penalises letters only or digits only, repeated
// characters, characters of the same class next to each other (the first
// character of the password never counts as following one), and three-
// character runs of the alphabet, of the digits and of the symbol row
// "!@#$%^&+-/*=?()[]{}~", forwards or backwards. The raw score, clamped to 0
// to 500, is mapped to (1 - e^(-raw/100) / 0.993) * 100, rounded half to
// even, negative results giving 0.
std::int32_t PasswordQuality(const QString& Pwd);
