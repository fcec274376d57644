// Constants of the exactly rounded functions (exact_math.cpp), as 32-bit limbs, least
// significant first: the lines that scripts/exact_math_constants.py prints, which a test checks
// against MPFR.
#pragma once
#include <cstdint>

namespace tavix::exact_math_detail {

// ln 2, the 480 bits after the binary point.
inline constexpr uint32_t kLn2[15] = {
    0x27573b29u, 0xc1382144u, 0xed2eae35u, 0x4afa1b10u, 0x559552fbu, 0x6debac98u,
    0xe7b87620u, 0x8baafa2bu, 0x8a0d175bu, 0x7298b62du, 0x40f34326u, 0x03f2f6afu,
    0xc9e3b398u, 0xd1cf79abu, 0xb17217f7u,
};
// pi/2 with 480 bits after the binary point (the last limb is its integer part, 1).
inline constexpr uint32_t kHalfPi[16] = {
    0x9fc26adau, 0xe4be286eu, 0x605614dbu, 0x9a748636u, 0xdf2a3367u, 0x1c6809bbu,
    0xa29410f3u, 0x76273644u, 0x04177d4cu, 0x14cf98e8u, 0x52049c11u, 0x01b839a2u,
    0x898cc517u, 0x42d18469u, 0x921fb544u, 0x00000001u,
};
// 2/pi, the 1600 bits after the binary point.
inline constexpr uint32_t kTwoOverPi[50] = {
    0x8c6b47c4u, 0x60e27bc0u, 0xca73a8c9u, 0x06061556u, 0x4d732731u, 0x8dffd880u,
    0x14a06840u, 0x6599855fu, 0x5ee61b08u, 0xa9e39161u, 0x9af4361du, 0xf0cfbc20u,
    0xfc7b6babu, 0x56033046u, 0x1f8d5d08u, 0x6bfb5fb1u, 0x8a5292eau, 0x3d0739f7u,
    0xebe5f17bu, 0x7527bac7u, 0x9e5fea2du, 0x4f463f66u, 0x27cb09b7u, 0x6d367ecfu,
    0x5a0a6d1fu, 0xef2f118bu, 0xde05980fu, 0x1ff897ffu, 0xbdf9283bu, 0x9c845f8bu,
    0x835339f4u, 0x3991d639u, 0xb45f7e41u, 0xe99c7026u, 0x2ebb4484u, 0xe88235f5u,
    0xb129a73eu, 0xfe1deb1cu, 0x09d1921cu, 0x06492eeau, 0x424dd2e0u, 0xb7246e3au,
    0xdebbc561u, 0xfe5163abu, 0x3c439041u, 0xdb629599u, 0xf534ddc0u, 0xfc2757d1u,
    0x4e441529u, 0xa2f9836eu,
};

}  // namespace tavix::exact_math_detail
