#pragma once

#include <cstddef>
#include <cstdint>

// Failures of the formula conversion (the .xls reader's codes).
inline constexpr std::int32_t kXlsFormulaBufferTooSmall = -221;  // the token list does not fit
inline constexpr std::int32_t kXlsFormulaTruncated = -222;       // a token runs past the formula's bytes
inline constexpr std::int32_t kXlsFormulaUnknownToken = -223;    // a token the token list cannot express
inline constexpr std::int32_t kXlsFormulaUnknownFunction = -224; // a function missing from the function table

// Turns a FORMULA record's BIFF8 tokens (`tokens`, `length` bytes, without
// the leading size) back into the token list the .xls writer takes: a
// big-endian 16-bit token count, then per token a kind byte, a big-endian
// 16-bit payload length and the payload. Integers are written "%d", numbers
// "%f"; functions are named through the writer's function table. Tokens
// that only steer evaluation (jumps, spaces, volatility) carry no meaning
// for the list and are left out.
//
// Returns 0 with the list in `out` (at most `outLength` bytes), or one of the
// codes above.
[[nodiscard]] std::int32_t readXlsFormulaTokens(const unsigned char* tokens, std::size_t length,
                                                unsigned char* out, std::size_t outLength);
