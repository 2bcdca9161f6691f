// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RIPEMD-128 message digest, used to derive the key of the key-index cipher of MDX packs.
#include <array>
#include <cstddef>
#include <cstdint>

namespace lumi::mdx {

using Digest128 = std::array<uint8_t, 16>;

Digest128 ripemd128(const void* data, size_t size);

} // namespace lumi::mdx
