// SHA-256 of text, in lowercase hex: the checksum of term files and the signature of a score.
#pragma once

#include <string>
#include <string_view>

namespace pairpot {

// Throws std::runtime_error when the digest is not available.
std::string Sha256Hex(std::string_view text);

}  // namespace pairpot
