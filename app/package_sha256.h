#pragma once
// A package's SHA-256, as sha256sum prints it: the sum an administrator
// approves a package by (app/signature_policy.h) and the user is shown.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// 64 lower-case hex digits; nullopt when OpenSSL cannot compute it (no memory).
std::optional<std::string> PackageSha256(std::span<const std::uint8_t> bytes);
