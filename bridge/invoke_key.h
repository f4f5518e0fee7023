// The per-run invoke key that proves a request comes from a document the shell prepared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ground/result.h"

namespace hlasivo {

class Shell;

// Z85 (ZeroMQ base-85) encoding; the input length must be a multiple of 4.
std::string z85Encode(std::span<const uint8_t> bytes);

// 16 bytes from the OS's cryptographic generator, Z85-encoded to 20 printable characters.
Result<std::string> makeInvokeKey(const Shell& shell);

// Compares in time that depends only on the lengths, never on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace hlasivo
